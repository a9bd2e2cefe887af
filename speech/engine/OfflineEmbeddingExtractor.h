#pragma once

#include "speech/SpeechLog.h"
#include "speech/engine/EngineRecords.h"
#include "speech/engine/OfflineDiarizerConfig.h"
#include "speech/engine/PLDATransform.h"
#include "speech/runtime/Model.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

class AudioSampleSource;

// The windows of a segmentation run, one per call, in order; none once the
// run is over. May block while the next window is being made, and throws the
// error the run ended with.
using SegmentationChunkSequence = std::function<std::optional<SegmentationChunk>()>;

// The embedding stage's view of the filter-bank and embedding models, fitted
// at construction to the shapes the models declare. Copies share the models,
// the PLDA transform and the buffer pool.
class OfflineEmbeddingExtractor {
public:
    // Throws OfflineDiarizationError::processingFailed (logged) when a model
    // lacks one of the features it must declare.
    OfflineEmbeddingExtractor(std::shared_ptr<const Model> fbankModel, std::shared_ptr<const Model> embeddingModel,
                              PLDATransform pldaTransform, OfflineDiarizerConfig config);

    const std::string fbankInputName = "audio";
    const std::string fbankOutputName = "fbank_features";
    const std::string fbankFeatureName = "fbank_features";
    const std::string weightInputName = "weights";
    const std::string embeddingOutputName = "embedding";

    const std::vector<std::int64_t>& fbankInputShape() const { return fbankInputShape_; }
    const std::vector<std::int64_t>& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    int modelBatchLimit() const { return modelBatchLimit_; }
    const PLDATransform& pldaTransform() const { return pldaTransform_; }
    const OfflineDiarizerConfig& config() const { return config_; }
    ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }
    const Logger& logger() const { return logger_; }

    // New zero-filled inputs holding the first samples or weights that fit.
    Tensor prepareFbankInput(const float* chunk, std::int64_t length) const;
    Tensor prepareWeightsInput(const std::vector<float>& weights) const;

    // Features of each input, in input order, from one batched prediction.
    std::vector<Tensor> runFbankBatch(const std::vector<Tensor>& audioArrays) const;
    Tensor runFbankModel(const Tensor& audioArray) const;
    std::vector<float> runEmbeddingModel(const Tensor& fbankFeatures, const Tensor& weightsArray) const;

    // One embedding per window and local speaker active long enough outside
    // overlap, with its PLDA projection, in window and speaker order. Throws
    // OfflineDiarizationError::processingFailed, the source's, the models' and
    // the sequence's errors, and CancellationError once `stop` is requested
    // (checked as each window arrives).
    std::vector<TimedEmbedding> extractEmbeddings(const AudioSampleSource& audioSource,
                                                  const SegmentationChunkSequence& segmentationStream,
                                                  std::stop_token stop = {}) const;
    // The same over samples in memory and a finished segmentation; windows
    // without frames are not handed on.
    std::vector<TimedEmbedding> extractEmbeddings(const std::vector<float>& audio,
                                                  const SegmentationOutput& segmentation,
                                                  std::stop_token stop = {}) const;

    // The raw embedding of the audio between two times (no PLDA projection),
    // the span placed at the start of an otherwise silent window and cut to
    // one window. Throws processingFailed for a span holding no sample.
    std::vector<float> embedSpan(const AudioSampleSource& audioSource, double startSeconds, double endSeconds) const;

    // Cosine of two masks; 0 for an empty first mask, different lengths or a zero norm.
    static float maskCosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

    // Shape helpers over a declared constraint.
    static std::int64_t resolveElementCount(const std::optional<MultiArrayConstraint>& constraint,
                                            std::int64_t fallback);
    static std::size_t dimensionHint(const std::optional<MultiArrayConstraint>& constraint);
    static std::vector<std::int64_t> sanitizedShape(const std::vector<std::int64_t>& shape,
                                                    const std::vector<std::int64_t>& fallback);
    static std::vector<std::int64_t> sanitizedShape(const std::optional<MultiArrayConstraint>& constraint,
                                                    const std::vector<std::int64_t>& fallback);

private:
    void performEmbeddingWarmup() const;

    std::shared_ptr<const Model> fbankModel_;
    std::shared_ptr<const Model> embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    Logger logger_ = speechLogger("OfflineEmbedding");
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::vector<std::int64_t> fbankInputShape_;
    std::vector<std::int64_t> weightInputShape_;
    std::int64_t audioSampleCount_ = 1;
    std::int64_t weightFrameCount_ = 1;
    int modelBatchLimit_ = 1;
};

}  // namespace velmarin
