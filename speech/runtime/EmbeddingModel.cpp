/*
 * Runs a residual convolution network that turns a filter bank and rows of frame weights into one
 * embedding per row. The constructor reads the sizes from the file's metadata, checks them, loads
 * each tensor in the shape derived from them and prepares the Winograd filters. Prediction runs
 * the convolutions once and then pools their output separately for each weight row, so a further
 * speaker costs one more pooling. Weights and prepared filters stay unchanged after construction,
 * while activations live in buffers of the calling thread.
 */
#include "speech/runtime/EmbeddingModel.h"

#include "speech/runtime/Layers.h"
#include "speech/runtime/ScratchBuffer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace velmarin {
namespace {

// Size 80 with kernel 3, stride 2 and padding 1 gives 79 / 2 + 1 = 40. Kernel 1 without padding
// gives the same 40, which is why a shortcut's output matches the block's and can be added to it.
std::int64_t convOut(std::int64_t size, std::int64_t kernel, std::int64_t stride, std::int64_t padding) {
    return (size + 2 * padding - kernel) / stride + 1;
}

// Both numbers count from 0, as in "stage0.block0."; the loading, the Winograd setup and the
// backbone all build their names here and must agree.
std::string blockName(std::size_t stage, std::int64_t block) {
    return "stage" + std::to_string(stage) + ".block" + std::to_string(block) + ".";
}

// Winograd's form for a 3×3 convolution with padding 1 where it pays: its
// transforms cost more than they save over a few input channels.
bool byWinograd(std::int64_t stride, std::int64_t cin) { return stride == 1 && cin >= 16; }

}  // namespace

// With 100 frames, 80 bands, a stem stride of 1 and stage strides 1, 2, 2, 2, time goes 100, 100,
// 50, 25, 13 and frequency 80, 80, 40, 20, 10. A stride of 0 would divide by zero, so the strides
// must be checked beforehand.
void EmbeddingModel::shapesOf(const Parameters& p, std::int64_t& time, std::int64_t& frequency) {
    // Each stage's first block strides; the others keep the size.
    time = convOut(p.frames, 3, p.stemStride, 1);
    frequency = convOut(p.melCount, 3, p.stemStride, 1);
    for (auto stride : p.strides) {
        time = convOut(time, 3, stride, 1);
        frequency = convOut(frequency, 3, stride, 1);
    }
}

// The constructor loads exactly the names listed here, and backbone and pool look them up with
// at(), which throws for a missing one; a renamed tensor must change in all these places. Blocks
// and strides are indexed by stage without a check, so both lists must be as long as the channels.
std::vector<std::pair<std::string, std::vector<std::int64_t>>> EmbeddingModel::tensorShapes(const Parameters& p) {
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> shapes;
    shapes.push_back({"stem.weight", {p.stemChannels, 1, 3, 3}});
    shapes.push_back({"stem.bn.scale", {p.stemChannels}});
    shapes.push_back({"stem.bn.shift", {p.stemChannels}});
    std::int64_t in = p.stemChannels;
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        const std::int64_t c = p.channels[s];
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::string prefix = blockName(s, b);
            // Order of the dimensions: output channels, input channels, kernel height, kernel
            // width.
            shapes.push_back({prefix + "conv1.weight", {c, in, 3, 3}});
            // Each batch norm is held as one scale and one shift per channel.
            shapes.push_back({prefix + "bn1.scale", {c}});
            shapes.push_back({prefix + "bn1.shift", {c}});
            shapes.push_back({prefix + "conv2.weight", {c, c, 3, 3}});
            shapes.push_back({prefix + "bn2.scale", {c}});
            shapes.push_back({prefix + "bn2.shift", {c}});
            // A shortcut is needed only where the first block changes the size or the channel
            // count, for example from 32 to 64; elsewhere the input can be added as it is.
            if (b == 0 && (p.strides[s] != 1 || in != c)) {
                shapes.push_back({prefix + "shortcut.weight", {c, in, 1, 1}});
                shapes.push_back({prefix + "shortcut.bn.scale", {c}});
                shapes.push_back({prefix + "shortcut.bn.shift", {c}});
            }
            in = c;
        }
    }
    std::int64_t time = 0, frequency = 0;
    shapesOf(p, time, frequency);
    // The pooling yields a mean and a deviation for each channel and frequency row: 256 channels
    // with 10 rows make 2 * 256 * 10 = 5120 inputs.
    shapes.push_back({"pool.output.weight", {p.dimension, 2 * in * frequency}});
    shapes.push_back({"pool.output.bias", {p.dimension}});
    return shapes;
}

// The "embedding." keys are the ones the constructor reads back, so a key changed here must change
// there too.
void EmbeddingModel::describe(GgufWriter& writer, const Parameters& p) {
    writer.set("general.architecture", std::string(architectureName));
    writer.set("embedding.mel_count", p.melCount);
    writer.set("embedding.frames", p.frames);
    writer.set("embedding.weight_frames", p.weightFrames);
    writer.set("embedding.stem.channels", p.stemChannels);
    writer.set("embedding.stem.stride", p.stemStride);
    writer.set("embedding.stage.channels", p.channels);
    writer.set("embedding.stage.blocks", p.blocks);
    writer.set("embedding.stage.strides", p.strides);
    writer.set("embedding.dimension", p.dimension);
}

EmbeddingModel::EmbeddingModel(const GgufFile& file) {
    Parameters p;
    p.melCount = file.integer("embedding.mel_count", 1, 256);
    p.frames = file.integer("embedding.frames", 1, 100000);
    p.weightFrames = file.integer("embedding.weight_frames", 1, 100000);
    p.stemChannels = file.integer("embedding.stem.channels", 1, 1024);
    p.stemStride = file.integer("embedding.stem.stride", 1, 8);
    p.channels = file.integers("embedding.stage.channels");
    p.blocks = file.integers("embedding.stage.blocks");
    p.strides = file.integers("embedding.stage.strides");
    p.dimension = file.integer("embedding.dimension", 1, 8192);
    // The lists are read without bounds, unlike the single values above, so their elements are
    // checked here.
    auto inRange = [](const std::vector<std::int64_t>& values, std::int64_t high) {
        return std::all_of(values.begin(), values.end(), [&](std::int64_t v) { return v >= 1 && v <= high; });
    };
    // Must come before shapesOf and tensorShapes: the first divides by the strides, and the second
    // uses one index for all three lists. One to eight stages are accepted.
    if (p.channels.empty() || p.channels.size() > 8 || p.blocks.size() != p.channels.size() ||
        p.strides.size() != p.channels.size() || !inRange(p.channels, 2048) || !inRange(p.blocks, 64) ||
        !inRange(p.strides, 8))
        throw ModelLoadError(ModelLoadError::Kind::badMetadata, file.path(), "stage lists do not match");
    std::int64_t time = 0, frequency = 0;
    shapesOf(p, time, frequency);
    if (time < 1 || frequency < 1)
        throw ModelLoadError(ModelLoadError::Kind::badMetadata, file.path(), "the input is too small for the strides");
    parameters_ = p;
    for (const auto& [name, shape] : tensorShapes(p)) {
        weights_[name] = file.weights(name, shape);
        // Counts the elements of all loaded tensors, without the Winograd copies made below.
        parameterCount_ += static_cast<std::int64_t>(weights_[name].size());
    }
    // Filters in Winograd's form once, not in every window; the convolutions
    // that have them here go by that form.
    std::int64_t in = p.stemChannels;
    // Walks the blocks with the same names, strides and input channels as backbone, which uses
    // Winograd wherever it finds an entry. The stem gets none, having a single input channel, nor
    // do the shortcuts, whose kernels are 1×1.
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        const std::int64_t c = p.channels[s];
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::string prefix = blockName(s, b);
            // A first block with stride 2 keeps the plain form for conv1, while its conv2 has
            // stride 1 and is prepared if the stage has at least 16 channels.
            if (byWinograd(b == 0 ? p.strides[s] : 1, in))
                winograd_.try_emplace(prefix + "conv1.weight", weights_.at(prefix + "conv1.weight").data(), in, c);
            if (byWinograd(1, c))
                winograd_.try_emplace(prefix + "conv2.weight", weights_.at(prefix + "conv2.weight").data(), c, c);
            in = c;
        }
    }
}

std::vector<FeatureDescription> EmbeddingModel::inputDescriptions() const {
    const auto& p = parameters_;
    // Rows of weights stand for speakers, 1 to 32 of them by this description; the filter bank is
    // shared by them all and keeps a first dimension of 1.
    return {
        {"fbank_features", true, MultiArrayConstraint{{1, p.frames, p.melCount}, ElementType::float32, {}, {}}},
        {"weights", true,
         MultiArrayConstraint{
             {1, p.weightFrames}, ElementType::float32, {}, {{1, 32}, {p.weightFrames, p.weightFrames}}}},
    };
}

std::vector<FeatureDescription> EmbeddingModel::outputDescriptions() const {
    return {{"embedding", true, MultiArrayConstraint{{1, parameters_.dimension}, ElementType::float32, {}, {}}}};
}

EmbeddingModel::FeatureMapValues EmbeddingModel::backbone(const std::vector<float>& fbank, std::int64_t frames) const {
    const auto& p = parameters_;
    // Kernels run over (frequency, time): the image is the transposed filter bank.
    std::vector<float> image(static_cast<std::size_t>(frames * p.melCount));
    Layers::MatrixMap(image.data(), p.melCount,
                      frames) = Layers::ConstMatrixMap(fbank.data(), frames, p.melCount).transpose();
    // Batch norms, residuals and ReLUs are applied by the convolutions as their values leave the registers.
    const auto normed = [&](const std::string& name, const float* residual, bool relu) {
        // Holds bare pointers into weights_ and into the residual's buffer, so that buffer must
        // stay untouched until the convolution is done.
        return Gemm::Epilogue{weights_.at(name + ".scale").data(), weights_.at(name + ".shift").data(), residual, relu};
    };
    // The activations: the block's input, its first convolution's output, its
    // shortcut and its output, none written while it is read.
    thread_local ScratchBuffer buffers[4];
    // Refers to a buffer by index and owns nothing, so copying an Activation copies no values. As
    // the buffers belong to the thread, predictions on several threads do not overwrite each
    // other's.
    struct Activation {
        int buffer = -1;
        std::int64_t channels = 0, h = 0, w = 0;
        const float* data() const { return buffers[buffer].data(); }
    };
    const auto convolve = [&](const float* in, std::int64_t cin, std::int64_t h, std::int64_t w,
                              const std::string& weight, std::int64_t cout, std::int64_t kernel, std::int64_t stride,
                              std::int64_t padding, int buffer, const Gemm::Epilogue& epilogue) {
        Activation out{buffer, cout, convOut(h, kernel, stride, padding), convOut(w, kernel, stride, padding)};
        float* values = buffers[buffer].reserve(static_cast<std::size_t>(cout * out.h * out.w));
        // An entry implies kernel 3, stride 1 and padding 1, since the constructor prepares no
        // others; the arguments for those are therefore not passed on.
        if (const auto prepared = winograd_.find(weight); prepared != winograd_.end())
            Gemm::convolve3x3(in, h, w, prepared->second, values, epilogue);
        else
            Gemm::convolve(in, cin, h, w, weights_.at(weight).data(), cout, kernel, kernel, stride, padding, out.h,
                           out.w, values, epilogue);
        return out;
    };
    // Ends because at most three of the four buffers are taken. With x in 0, y goes to 1, a
    // shortcut to 2 and the output to 3; in a next block without a shortcut, x is 3, y goes to 0
    // and the output to 1.
    const auto freeBuffer = [](std::initializer_list<int> taken) {
        for (int b = 0;; ++b)
            if (std::find(taken.begin(), taken.end(), b) == taken.end()) return b;
    };
    // The filter bank enters as an image with one channel, frequency as its height and time as its
    // width.
    Activation x = convolve(image.data(), 1, p.melCount, frames, "stem.weight", p.stemChannels, 3, p.stemStride, 1, 0,
                            normed("stem.bn", nullptr, true));
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        const std::int64_t c = p.channels[s];
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::string prefix = blockName(s, b);
            // Only a stage's first block strides, in step with shapesOf and the Winograd setup.
            const std::int64_t stride = b == 0 ? p.strides[s] : 1;
            const Activation y = convolve(x.data(), x.channels, x.h, x.w, prefix + "conv1.weight", c, 3, stride, 1,
                                          freeBuffer({x.buffer}), normed(prefix + "bn1", nullptr, true));
            // The block's own input serves as the residual unless a shortcut was loaded. The
            // shortcut gets no ReLU, because that belongs to the second convolution, which takes
            // the residual in its epilogue.
            Activation residual = x;
            if (weights_.count(prefix + "shortcut.weight"))
                residual = convolve(x.data(), x.channels, x.h, x.w, prefix + "shortcut.weight", c, 1, stride, 0,
                                    freeBuffer({x.buffer, y.buffer}), normed(prefix + "shortcut.bn", nullptr, false));
            x = convolve(y.data(), c, y.h, y.w, prefix + "conv2.weight", c, 3, 1, 1,
                         freeBuffer({x.buffer, y.buffer, residual.buffer}),
                         normed(prefix + "bn2", residual.data(), true));
        }
    }
    FeatureMapValues out;
    // Copied out, because the next call on this thread overwrites the buffers.
    out.values.assign(x.data(), x.data() + x.channels * x.h * x.w);
    out.channels = x.channels;
    out.frequency = x.h;
    out.time = x.w;
    return out;
}

std::vector<float> EmbeddingModel::pool(const FeatureMapValues& features, const std::vector<float>& weights) const {
    // Nearest resampling of the frame weights, with the source index computed
    // in single precision as the networks were trained with it.
    const auto inLength = static_cast<std::int64_t>(weights.size());
    std::vector<double> w(static_cast<std::size_t>(features.time), 0.0);
    if (inLength > 0) {
        // Ten weights over four output frames give a scale of 2.5 and the source indices 0, 2, 5
        // and 7.
        const float scale = static_cast<float>(inLength) / static_cast<float>(features.time);
        for (std::int64_t i = 0; i < features.time; ++i) {
            // Equal lengths map one to one without going through floats; otherwise the minimum
            // keeps a rounded-up product from reading past the last weight.
            const auto source = inLength == features.time
                                    ? i
                                    : std::min(static_cast<std::int64_t>(std::floor(static_cast<float>(i) * scale)),
                                               inLength - 1);
            w[static_cast<std::size_t>(i)] = weights[static_cast<std::size_t>(source)];
        }
    }
    // v1 is the sum of the weights and v2 the sum of their squares. The small start value keeps
    // the divisions defined when all weights are 0, for a silent speaker or an empty row; means
    // and deviations then come out as 0.
    double v1 = 1e-8, v2 = 0;
    for (double v : w) {
        v1 += v;
        v2 += v * v;
    }
    // The divisor for a weighted unbiased variance: four weights of 1 give 4 - 4 / 4 = 3, the
    // usual n - 1. A single weighted frame would give about 0, which the added term keeps above
    // zero.
    const double unbiased = v1 - v2 / v1 + 1e-8;
    const std::int64_t rows = features.channels * features.frequency;
    std::vector<float> statistics(static_cast<std::size_t>(2 * rows));
    for (std::int64_t row = 0; row < rows; ++row) {
        // Values are ordered by channel, then frequency, then time, so one row is a contiguous run
        // of frames.
        const float* x = &features.values[static_cast<std::size_t>(row * features.time)];
        double mean = 0;
        for (std::int64_t t = 0; t < features.time; ++t) mean += w[static_cast<std::size_t>(t)] * x[t];
        mean /= v1;
        double variance = 0;
        for (std::int64_t t = 0; t < features.time; ++t) {
            const double d = x[t] - mean;
            variance += w[static_cast<std::size_t>(t)] * d * d;
        }
        variance /= unbiased;
        // All means come first and all deviations after them; the columns of pool.output.weight
        // depend on this order.
        statistics[static_cast<std::size_t>(row)] = static_cast<float>(mean);
        // The lower bound keeps the root defined should negative weights make the variance
        // negative.
        statistics[static_cast<std::size_t>(rows + row)] = static_cast<float>(std::sqrt(std::max(variance, 0.0)));
    }
    std::vector<float> embedding(static_cast<std::size_t>(parameters_.dimension));
    Layers::linear(statistics.data(), 1, 2 * rows, weights_.at("pool.output.weight"), weights_.at("pool.output.bias"),
                   parameters_.dimension, embedding.data());
    return embedding;
}

FeatureMap EmbeddingModel::predict(const ZeroCopyDiarizerFeatureProvider& inputs) const {
    const auto& p = parameters_;
    const Tensor fbank = requireInput(inputs, "fbank_features", 3);
    const Tensor weights = requireInput(inputs, "weights", 2);
    // The frame count must match exactly, whereas weights may come with a different number of
    // frames, since pool resamples them.
    if (fbank.shape()[0] != 1 || fbank.shape()[2] != p.melCount || fbank.shape()[1] != p.frames)
        throw ModelPredictionError("input fbank_features must be [1, " + std::to_string(p.frames) + ", " +
                                   std::to_string(p.melCount) + "]");
    const std::int64_t speakers = weights.shape()[0];
    const std::int64_t weightFrames = weights.shape()[1];
    if (speakers < 1 || weightFrames < 1) throw ModelPredictionError("input weights must hold at least one frame");
    // Run once, outside the loop, because the feature maps do not depend on the speaker.
    const auto features = backbone(fbank.toFloats(), p.frames);
    const auto allWeights = weights.toFloats();
    Tensor embedding = Tensor::make({speakers, p.dimension}, ElementType::float32);
    for (std::int64_t s = 0; s < speakers; ++s) {
        // Rows lie one after another: with 589 weight frames, row 2 covers the values 1178 to
        // 1766.
        const std::vector<float> row(allWeights.begin() + s * weightFrames,
                                     allWeights.begin() + (s + 1) * weightFrames);
        const auto values = pool(features, row);
        std::copy(values.begin(), values.end(), embedding.floats() + s * p.dimension);
    }
    return {{"embedding", embedding}};
}

}  // namespace velmarin
