/*
 * Runs a network that turns a window of audio into one row of class log-probabilities per frame:
 * convolutions, LSTM layers in both directions, linear head layers and a classifier. The
 * constructor checks the sizes before frameCount and tensorShapes use them, then loads the weights
 * under the names forward looks up. predict shapes its output by frameCount and runs forward for
 * each batch item in parallel. forward gets its own length from the layers it runs, so the two
 * calculations must agree.
 */
#include "speech/runtime/SegmentationModel.h"

#include "speech/runtime/Layers.h"

#include <algorithm>
#include <cmath>

namespace velmarin {
namespace {

// Builds the names that both tensorShapes and forward use: layer 0, backward and "bias" give
// "lstm.0.backward.bias".
std::string lstmName(std::int64_t layer, bool backward, const char* part) {
    return "lstm." + std::to_string(layer) + (backward ? ".backward." : ".forward.") + part;
}

// One direction of one LSTM layer over [T × in]; writes h into out[T × 2H] at column offset.
void runDirection(const std::vector<float>& input, std::int64_t steps, std::int64_t inputSize, std::int64_t hidden,
                  const std::vector<float>& wih, const std::vector<float>& whh, const std::vector<float>& bias,
                  bool backward, std::vector<float>& out, std::int64_t column) {
    // Each step has four blocks of hidden values, in this order: input gate, forget gate, cell
    // candidate, output gate. The weight rows must be stored in the same order.
    const std::int64_t gates = 4 * hidden;
    std::vector<float> projected(static_cast<std::size_t>(steps * gates));
    // The input's share does not depend on the state, so it is computed for all steps in one
    // product, bias included. Only the recurrent product has to wait for the step before.
    Layers::linear(input.data(), steps, inputSize, wih, bias, gates, projected.data());
    Layers::ConstMatrixMap recurrent(whh.data(), gates, hidden);
    Eigen::VectorXf h = Eigen::VectorXf::Zero(hidden);
    Eigen::VectorXf c = Eigen::VectorXf::Zero(hidden);
    Eigen::VectorXf g(gates);
    for (std::int64_t s = 0; s < steps; ++s) {
        // The backward pass starts at the last frame but still writes at t, so both directions
        // describe the same frame in a row. With 5 steps, s = 0 handles t = 4.
        const std::int64_t t = backward ? steps - 1 - s : s;
        g.noalias() = recurrent * h;
        g += Eigen::Map<const Eigen::VectorXf>(&projected[static_cast<std::size_t>(t * gates)], gates);
        // Eigen's vector forms of the logistic and tanh, several values at a time, where the
        // library's took one each.
        const auto gate = [&](std::int64_t i) { return g.segment(i * hidden, hidden).array(); };
        // The cell must be updated before h, which reads the new cell. Both lines use g, already
        // computed from the previous h.
        c.array() = gate(1).logistic() * c.array() + gate(0).logistic() * gate(2).tanh();
        h.array() = gate(3).logistic() * c.array().tanh();
        // A row of out is 2H wide: column 0 puts the forward values in its first half, column H
        // the backward values in its second.
        std::copy(h.data(), h.data() + hidden, &out[static_cast<std::size_t>(t * 2 * hidden + column)]);
    }
}

}  // namespace

// Follows the length through each convolution and pooling, rounding down. A window of 1000 with
// kernel 251, stride 10 and pool 3 gives 749 / 10 + 1 = 75, then 25. A kernel longer than what is
// left gives 0, which stays 0 through later layers and is refused by the constructor.
std::int64_t SegmentationModel::frameCount(const Parameters& p) {
    std::int64_t length = p.windowSamples;
    for (std::size_t i = 0; i < p.channels.size(); ++i) {
        length = length >= p.kernels[i] ? (length - p.kernels[i]) / p.strides[i] + 1 : 0;
        length /= p.pool;
    }
    return length;
}

std::vector<std::pair<std::string, std::vector<std::int64_t>>> SegmentationModel::tensorShapes(const Parameters& p) {
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> shapes;
    // The width that feeds the next layer, beginning with one audio channel. Weight shapes put the
    // output size first and this input size second.
    std::int64_t previous = 1;
    for (std::size_t i = 0; i < p.channels.size(); ++i) {
        const std::string prefix = "frontend." + std::to_string(i) + ".";
        shapes.push_back({prefix + "weight", {p.channels[i], previous, p.kernels[i]}});
        shapes.push_back({prefix + "bias", {p.channels[i]}});
        shapes.push_back({prefix + "norm.weight", {p.channels[i]}});
        shapes.push_back({prefix + "norm.bias", {p.channels[i]}});
        previous = p.channels[i];
    }
    for (std::int64_t layer = 0; layer < p.layers; ++layer) {
        // The first LSTM layer reads the front end's channels; later ones read both directions of
        // the layer before, hence twice the hidden size.
        const std::int64_t in = layer == 0 ? previous : 2 * p.hidden;
        for (bool backward : {false, true}) {
            shapes.push_back({lstmName(layer, backward, "weight_ih"), {4 * p.hidden, in}});
            shapes.push_back({lstmName(layer, backward, "weight_hh"), {4 * p.hidden, p.hidden}});
            shapes.push_back({lstmName(layer, backward, "bias"), {4 * p.hidden}});
        }
    }
    // With an empty head list the classifier reads the LSTM output directly, at this width.
    previous = 2 * p.hidden;
    for (std::size_t j = 0; j < p.head.size(); ++j) {
        shapes.push_back({"head." + std::to_string(j) + ".weight", {p.head[j], previous}});
        shapes.push_back({"head." + std::to_string(j) + ".bias", {p.head[j]}});
        previous = p.head[j];
    }
    shapes.push_back({"classifier.weight", {p.classes, previous}});
    shapes.push_back({"classifier.bias", {p.classes}});
    return shapes;
}

void SegmentationModel::describe(GgufWriter& writer, const Parameters& p) {
    writer.set("general.architecture", std::string(architectureName));
    writer.set("segmentation.window_samples", p.windowSamples);
    writer.set("segmentation.frontend.channels", p.channels);
    writer.set("segmentation.frontend.kernels", p.kernels);
    writer.set("segmentation.frontend.strides", p.strides);
    writer.set("segmentation.frontend.pool", p.pool);
    writer.set("segmentation.lstm.hidden", p.hidden);
    writer.set("segmentation.lstm.layers", p.layers);
    writer.set("segmentation.head", p.head);
    writer.set("segmentation.classes", p.classes);
}

SegmentationModel::SegmentationModel(const GgufFile& file) {
    auto bad = [&](const std::string& what) {
        return ModelLoadError(ModelLoadError::Kind::badMetadata, file.path(), what);
    };
    // Filled and checked as a local; parameters_ is set only after the checks have passed.
    Parameters p;
    p.windowSamples = file.integer("segmentation.window_samples", 1, 48000 * 60);
    p.channels = file.integers("segmentation.frontend.channels");
    p.kernels = file.integers("segmentation.frontend.kernels");
    p.strides = file.integers("segmentation.frontend.strides");
    p.pool = file.integer("segmentation.frontend.pool", 1, 64);
    p.hidden = file.integer("segmentation.lstm.hidden", 1, 4096);
    p.layers = file.integer("segmentation.lstm.layers", 1, 16);
    p.head = file.integers("segmentation.head");
    p.classes = file.integer("segmentation.classes", 1, 64);
    // The list lengths must be settled first, because frameCount and tensorShapes index kernels
    // and strides by the position in channels. An empty head is allowed.
    if (p.channels.empty() || p.channels.size() > 8 || p.kernels.size() != p.channels.size() ||
        p.strides.size() != p.channels.size() || p.head.size() > 8)
        throw bad("front-end lists do not match");
    auto inRange = [](const std::vector<std::int64_t>& values, std::int64_t high) {
        return std::all_of(values.begin(), values.end(), [&](std::int64_t v) { return v >= 1 && v <= high; });
    };
    // Must come before frameCount, which divides by the strides; a stride of 0 is stopped here.
    if (!inRange(p.channels, 4096) || !inRange(p.kernels, 4096) || !inRange(p.strides, 1024) || !inRange(p.head, 8192))
        throw bad("front-end or head sizes out of range");
    if (frameCount(p) < 1) throw bad("the window is too short for the front end");
    parameters_ = p;
    for (const auto& [name, shape] : tensorShapes(p)) {
        weights_[name] = file.weights(name, shape);
        parameterCount_ += static_cast<std::int64_t>(weights_[name].size());
    }
}

std::vector<FeatureDescription> SegmentationModel::inputDescriptions() const {
    const auto w = parameters_.windowSamples;
    // Declares exactly one window of samples per item, though predict also takes other lengths,
    // which forward pads or cuts.
    return {{"audio", true, MultiArrayConstraint{{1, 1, w}, ElementType::float32, {}, {{1, 32}, {1, 1}, {w, w}}}}};
}

std::vector<FeatureDescription> SegmentationModel::outputDescriptions() const {
    return {
        {"segments", true, MultiArrayConstraint{{1, frameCount(), parameters_.classes}, ElementType::float32, {}, {}}}};
}

std::vector<float> SegmentationModel::forward(const float* samples, std::int64_t count) const {
    const auto& p = parameters_;
    // Input shorter than the window is followed by zeros, and longer input loses its tail. For a
    // window of 10, 7 samples leave 3 zeros. The normalisation below runs over the whole window,
    // padding included.
    std::vector<float> x(static_cast<std::size_t>(p.windowSamples), 0.0f);
    std::copy(samples, samples + std::min(count, p.windowSamples), x.begin());
    Layers::instanceNorm(x, 1, p.windowSamples, {}, {});

    std::int64_t channels = 1;
    std::int64_t length = p.windowSamples;
    for (std::size_t i = 0; i < p.channels.size(); ++i) {
        const std::string prefix = "frontend." + std::to_string(i) + ".";
        std::int64_t convLength = 0;
        auto y = Layers::conv1d(x, channels, length, weights_.at(prefix + "weight"), weights_.at(prefix + "bias"),
                                p.channels[i], p.kernels[i], p.strides[i], convLength);
        // Only the first convolution's output is replaced by its absolute value, before the
        // pooling picks maxima.
        if (i == 0)
            for (auto& v : y) v = std::abs(v);
        // conv1d reports its output length in convLength and maxPool1d in length, so the
        // normalisation and the next round work with the pooled size.
        x = Layers::maxPool1d(y, p.channels[i], convLength, p.pool, length);
        channels = p.channels[i];
        Layers::instanceNorm(x, channels, length, weights_.at(prefix + "norm.weight"),
                             weights_.at(prefix + "norm.bias"));
        Layers::leakyRelu(x.data(), static_cast<std::int64_t>(x.size()));
    }

    // [channels × T] → [T × channels]
    const std::int64_t steps = length;
    std::vector<float> sequence(static_cast<std::size_t>(steps * channels));
    // Copied into a second buffer, as the layers from here on expect one row per frame.
    Layers::MatrixMap(sequence.data(), steps, channels) = Layers::ConstMatrixMap(x.data(), channels, steps).transpose();
    std::int64_t width = channels;
    for (std::int64_t layer = 0; layer < p.layers; ++layer) {
        std::vector<float> out(static_cast<std::size_t>(steps * 2 * p.hidden));
        // Both directions read the same sequence and fill separate halves of out, so sequence may
        // be replaced only after the two have run.
        for (bool backward : {false, true})
            runDirection(sequence, steps, width, p.hidden, weights_.at(lstmName(layer, backward, "weight_ih")),
                         weights_.at(lstmName(layer, backward, "weight_hh")),
                         weights_.at(lstmName(layer, backward, "bias")), backward, out, backward ? p.hidden : 0);
        sequence = std::move(out);
        width = 2 * p.hidden;
    }
    // Each head layer ends in a leaky ReLU; the classifier after the loop does not, since its raw
    // scores go into the log-softmax.
    for (std::size_t j = 0; j < p.head.size(); ++j) {
        std::vector<float> out(static_cast<std::size_t>(steps * p.head[j]));
        const std::string prefix = "head." + std::to_string(j) + ".";
        Layers::linear(sequence.data(), steps, width, weights_.at(prefix + "weight"), weights_.at(prefix + "bias"),
                       p.head[j], out.data());
        Layers::leakyRelu(out.data(), static_cast<std::int64_t>(out.size()));
        sequence = std::move(out);
        width = p.head[j];
    }
    std::vector<float> scores(static_cast<std::size_t>(steps * p.classes));
    Layers::linear(sequence.data(), steps, width, weights_.at("classifier.weight"), weights_.at("classifier.bias"),
                   p.classes, scores.data());
    for (std::int64_t t = 0; t < steps; ++t) {
        float* row = &scores[static_cast<std::size_t>(t * p.classes)];
        // Log-softmax for one frame. Taking off the largest score first makes the largest exponent
        // 0, so exp does not overflow and the sum is at least 1. For {2, 0} the sum is about 1.135
        // and lse about 2.127, which gives about {-0.127, -2.127}; their exponentials add up to 1.
        const float top = *std::max_element(row, row + p.classes);
        double sum = 0;
        for (std::int64_t c = 0; c < p.classes; ++c) sum += std::exp(static_cast<double>(row[c] - top));
        const auto lse = static_cast<float>(std::log(sum)) + top;
        for (std::int64_t c = 0; c < p.classes; ++c) row[c] -= lse;
    }
    return scores;
}

FeatureMap SegmentationModel::predict(const ZeroCopyDiarizerFeatureProvider& inputs) const {
    const Tensor audio = requireInput(inputs, "audio", 3);
    const auto& shape = audio.shape();
    if (shape[1] != 1 || shape[2] < 1) throw ModelPredictionError("input audio must be [batch, 1, samples]");
    const std::vector<float> samples = audio.toFloats();
    const std::int64_t frames = frameCount();
    const std::int64_t perItem = frames * parameters_.classes;
    Tensor segments = Tensor::make({shape[0], frames, parameters_.classes}, ElementType::float32);
    // Items write to separate ranges of segments, perItem floats apart, so no lock is needed.
    // Under predictBatch the calling thread already holds a slot and runs items on it, so this
    // inner loop advances even when no other slot is free.
    RuntimeThreads::parallelFor(shape[0], [&](std::int64_t b) {
        // The offset uses the input's own sample count, which may differ from the model's window.
        const auto scores = forward(samples.data() + b * shape[2], shape[2]);
        std::copy(scores.begin(), scores.end(), segments.floats() + b * perItem);
    });
    return {{"segments", segments}};
}

}  // namespace velmarin
