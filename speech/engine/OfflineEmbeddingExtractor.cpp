/*
 * Readies two models for speaker embedding and runs them in sequence. Construction checks that the
 * models declare the inputs and outputs used here, then settles concrete input shapes, sample and
 * frame counts and a batch limit, which the const methods below only read. Audio goes through
 * prepareFbankInput into runFbankBatch or runFbankModel; the resulting features, paired with a
 * tensor from prepareWeightsInput, go to runEmbeddingModel, which returns plain floats. Model
 * results with a missing or empty expected output end in processingFailed instead of a partial
 * answer.
 */
#include "speech/engine/OfflineEmbeddingExtractor.h"

#include "speech/engine/OfflineDiarizationError.h"

#include <algorithm>
#include <cstring>

namespace velmarin {
namespace {

// The returned pointer refers into the vector passed in, so callers must keep that vector alive
// and unchanged while they use it. This is why the constructor stores each description list in a
// local first.
const FeatureDescription* find(const std::vector<FeatureDescription>& descriptions, const std::string& name) {
    for (const auto& description : descriptions)
        if (description.name == name) return &description;
    return nullptr;
}

std::string joinedShape(const std::vector<std::int64_t>& shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "\u00d7" : "") + std::to_string(shape[i]);
    return text;
}

// An empty shape yields 1, the empty product. A dimension of 0 or below would spoil the result, so
// callers pass shapes that have been through sanitizedShape.
std::int64_t elementCountOf(const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (auto d : shape) count *= d;
    return count;
}

// Copies the first `count` values in row-major order through the tensor's strides.
void fillFirst(const Tensor& tensor, const float* values, std::int64_t count) {
    tensor.zero();
    // Sized by the tensor and filled with zeros, so positions past `count` end up as 0. The copy
    // below has no bounds check: `count` must lie between 0 and the tensor's element count, which
    // both callers ensure with their minimum.
    std::vector<float> all(static_cast<std::size_t>(tensor.elementCount()), 0.0f);
    std::copy(values, values + count, all.begin());
    tensor.assignFloats(all);
}

}  // namespace

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<const Model> fbankModel,
                                                     std::shared_ptr<const Model> embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)), embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)), config_(std::move(config)),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {
    // Logs and returns the error without throwing it, so each check keeps a visible `throw` at its
    // own call site.
    auto refuse = [&](const std::string& message) {
        logger_.error(message);
        return OfflineDiarizationError::processingFailed(message);
    };
    if (!fbankModel_ || !embeddingModel_)
        throw refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    const auto fbankInputs = fbankModel_->inputDescriptions();
    const auto* audio = find(fbankInputs, fbankInputName);
    if (!audio || !audio->isMultiArray || !audio->constraint)
        throw refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    // The product is truncated to whole samples: 10 s at 16000 Hz gives 160000.
    const auto window = static_cast<std::int64_t>(config_.segmentation.windowDurationSeconds *
                                                  static_cast<double>(config_.segmentation.sampleRate));
    // The declared size can shorten the configured window but not lengthen it. With a window of
    // 160000, a declared 80000 gives 80000, and a declared 240000 gives 160000. The outer maximum
    // keeps at least one sample.
    audioSampleCount_ = std::max<std::int64_t>(1, std::min(resolveElementCount(audio->constraint, window), window));
    // The fallback has at least as many dimensions as the model declares, all 1 except the last,
    // which carries the samples: 1×1×160000 for a three-dimensional input.
    std::vector<std::int64_t> audioFallback(std::max<std::size_t>(3, dimensionHint(audio->constraint)), 1);
    audioFallback.back() = audioSampleCount_;
    fbankInputShape_ = sanitizedShape(audio->constraint, audioFallback);

    const auto fbankOutputs = fbankModel_->outputDescriptions();
    const auto* features = find(fbankOutputs, fbankOutputName);
    if (!features || !features->isMultiArray) throw refuse("FBANK model missing `fbank_features` multiarray output");
    const auto embeddingInputs = embeddingModel_->inputDescriptions();
    const auto* consumed = find(embeddingInputs, fbankFeatureName);
    // No constraint is demanded here, unlike for the audio and weights inputs, because no shape is
    // derived for this input: it receives the first model's output tensor directly.
    if (!consumed || !consumed->isMultiArray) throw refuse("Embedding model missing `fbank_features` multiarray input");
    const auto* weights = find(embeddingInputs, weightInputName);
    if (!weights || !weights->isMultiArray || !weights->constraint)
        throw refuse("Embedding model missing `weights` multiarray input");
    // 589 applies only when the constraint gives no usable dimension.
    weightFrameCount_ = std::max<std::int64_t>(1, resolveElementCount(weights->constraint, 589));
    std::vector<std::int64_t> weightFallback(std::max<std::size_t>(2, dimensionHint(weights->constraint)), 1);
    weightFallback.back() = weightFrameCount_;
    weightInputShape_ = sanitizedShape(weights->constraint, weightFallback);
    // Clamped to 1..32, so a configured 0 becomes 1 and 64 becomes 32.
    modelBatchLimit_ = std::min(32, std::max(1, config_.embedding.batchSize));
    const auto embeddingOutputs = embeddingModel_->outputDescriptions();
    if (!find(embeddingOutputs, embeddingOutputName))
        throw refuse("Embedding model missing `embedding` multiarray output");
    logger_.debug("Offline embedding configured with FBANK input " + fbankInputName + "[" +
                  joinedShape(fbankInputShape_) + "] \u2192 " + fbankOutputName + "; embedding consumes " +
                  fbankFeatureName + " + " + weightInputName + "[" + joinedShape(weightInputShape_) +
                  "] (frames=" + std::to_string(weightFrameCount_) + "), maxBatch=" + std::to_string(modelBatchLimit_) +
                  ", output=" + embeddingOutputName);
}

std::int64_t OfflineEmbeddingExtractor::resolveElementCount(const std::optional<MultiArrayConstraint>& constraint,
                                                            std::int64_t fallback) {
    if (!constraint || constraint->shape.empty()) return fallback;
    const auto& shape = constraint->shape;
    // A dimension below 1 counts as unspecified. The last one is preferred, then the one before
    // it: {589, 0} resolves to 589, while {0, 0} yields the fallback.
    if (shape.back() >= 1) return shape.back();
    if (shape.size() >= 2 && shape[shape.size() - 2] >= 1) return shape[shape.size() - 2];
    return fallback;
}

// Consults the constraint's sources in the same order as sanitizedShape, so the length returned
// matches the shape that function will build. Returns 0 when nothing is declared, leaving the
// caller's own minimum to decide.
std::size_t OfflineEmbeddingExtractor::dimensionHint(const std::optional<MultiArrayConstraint>& constraint) {
    if (!constraint) return 0;
    if (!constraint->enumeratedShapes.empty() && !constraint->enumeratedShapes.front().empty())
        return constraint->enumeratedShapes.front().size();
    if (!constraint->shape.empty()) return constraint->shape.size();
    return constraint->sizeRanges.size();
}

namespace {
// Positions past the end reuse the last fallback value, and an empty fallback gives 1, so a short
// fallback can serve a longer shape.
std::int64_t fallbackAt(const std::vector<std::int64_t>& fallback, std::size_t i) {
    if (fallback.empty()) return 1;
    return i < fallback.size() ? fallback[i] : fallback.back();
}
}  // namespace

// Replaces only the dimensions below 1, by position: {1, 0, 80} with fallback {1, 589, 80} becomes
// {1, 589, 80}. Fallback values are taken as they are, so they should already be positive.
std::vector<std::int64_t> OfflineEmbeddingExtractor::sanitizedShape(const std::vector<std::int64_t>& shape,
                                                                    const std::vector<std::int64_t>& fallback) {
    if (shape.empty()) return fallback;
    std::vector<std::int64_t> result;
    for (std::size_t i = 0; i < shape.size(); ++i) result.push_back(shape[i] >= 1 ? shape[i] : fallbackAt(fallback, i));
    return result;
}

std::vector<std::int64_t> OfflineEmbeddingExtractor::sanitizedShape(
    const std::optional<MultiArrayConstraint>& constraint, const std::vector<std::int64_t>& fallback) {
    if (constraint) {
        // Only the first enumerated shape is considered, and it takes precedence over the general
        // shape and the ranges.
        if (!constraint->enumeratedShapes.empty() && !constraint->enumeratedShapes.front().empty())
            return sanitizedShape(constraint->enumeratedShapes.front(), fallback);
        if (!constraint->shape.empty()) return sanitizedShape(constraint->shape, fallback);
        if (!constraint->sizeRanges.empty()) {
            std::vector<std::int64_t> result;
            for (std::size_t i = 0; i < constraint->sizeRanges.size(); ++i) {
                // The lower bound becomes the size and the upper bound is not consulted. Lower
                // bounds of 1 and 0 with fallback {1, 589} give {1, 589}.
                const auto lower = constraint->sizeRanges[i].first;
                result.push_back(std::max<std::int64_t>(1, lower >= 1 ? lower : fallbackAt(fallback, i)));
            }
            return result;
        }
    }
    std::vector<std::int64_t> result = fallback;
    for (auto& d : result) d = std::max<std::int64_t>(d, 1);
    return result;
}

Tensor OfflineEmbeddingExtractor::prepareFbankInput(const float* chunk, std::int64_t length) const {
    const Tensor array = ANEMemoryUtils::createAlignedArray(fbankInputShape_, ElementType::float32);
    // Bounded by the tensor, the configured window and the samples on hand. With 160000 places and
    // 48000 samples, 48000 are copied and the other 112000 stay zero; a longer chunk loses its
    // tail. A negative length counts as 0.
    const std::int64_t n = std::max<std::int64_t>(
        0, std::min({elementCountOf(fbankInputShape_), audioSampleCount_, length}));
    fillFirst(array, chunk, n);
    return array;
}

Tensor OfflineEmbeddingExtractor::prepareWeightsInput(const std::vector<float>& weights) const {
    const Tensor array = ANEMemoryUtils::createAlignedArray(weightInputShape_, ElementType::float32);
    // Surplus weights are dropped from the end and missing ones stay 0: with 589 frames, 600
    // weights lose their last 11.
    const std::int64_t n = std::min(
        {elementCountOf(weightInputShape_), weightFrameCount_, static_cast<std::int64_t>(weights.size())});
    fillFirst(array, weights.data(), n);
    return array;
}

std::vector<Tensor> OfflineEmbeddingExtractor::runFbankBatch(const std::vector<Tensor>& audioArrays) const {
    if (audioArrays.empty()) return {};
    std::vector<ZeroCopyDiarizerFeatureProvider> providers;
    for (const auto& array : audioArrays)
        providers.emplace_back(std::map<std::string, Tensor>{{fbankInputName, array}});
    const auto results = fbankModel_->predictBatch(providers);
    // Results are matched to inputs purely by index, so a differing count would attach features to
    // the wrong audio. It is rejected before any result is read.
    if (results.size() != audioArrays.size())
        throw OfflineDiarizationError::processingFailed("FBANK batch produced " + std::to_string(results.size()) +
                                                        " outputs for " + std::to_string(audioArrays.size()) +
                                                        " inputs");
    std::vector<Tensor> features;
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto found = results[i].find(fbankOutputName);
        // One bad entry fails the whole batch, which keeps the returned vector the same length as
        // the input.
        if (found == results[i].end() || found->second.empty())
            throw OfflineDiarizationError::processingFailed("FBANK model missing " + fbankOutputName +
                                                            " output at batch index " + std::to_string(i));
        features.push_back(found->second);
    }
    return features;
}

Tensor OfflineEmbeddingExtractor::runFbankModel(const Tensor& audioArray) const {
    // Runs as a batch of one, so single predictions get the same count and output checks as larger
    // batches.
    auto results = runFbankBatch({audioArray});
    if (results.empty()) throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    return results.front();
}

std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(const Tensor& fbankFeatures,
                                                                const Tensor& weightsArray) const {
    // Both tensors must describe the same window, since nothing here can detect features paired
    // with another window's weights.
    const auto result = embeddingModel_->predict(
        ZeroCopyDiarizerFeatureProvider({{fbankFeatureName, fbankFeatures}, {weightInputName, weightsArray}}));
    auto found = result.find(embeddingOutputName);
    if (found == result.end() || found->second.empty())
        throw OfflineDiarizationError::processingFailed("Embedding model missing " + embeddingOutputName + " output");
    // The values leave as the model gave them; neither normalization nor the PLDA transform is
    // applied at this point.
    return found->second.toFloats();
}

}  // namespace velmarin
