#pragma once

#include "speech/SpeechLog.h"
#include "speech/engine/EngineRecords.h"
#include "speech/engine/OfflineDiarizerConfig.h"
#include "speech/engine/Signposter.h"
#include "speech/runtime/ANEMemoryOptimizer.h"
#include "speech/runtime/Model.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace velmarin {

class AudioSampleSource;

// What the window handler answers: keep sending windows, or send no more
// (segmentation itself goes on).
enum class SegmentationChunkContinuation { proceed, stop };

using SegmentationChunkHandler = std::function<SegmentationChunkContinuation(const SegmentationChunk&)>;

// Cuts the samples into overlapping windows, runs the segmentation model on
// batches of them and decodes each frame's powerset scores into
// log-probabilities and 0/1 weights of three local speakers. One processor
// (and buffer pool) per run.
class OfflineSegmentationProcessor {
public:
    static constexpr int maxBatchSize = 32;
    static constexpr int localSpeakerCount = 3;

    OfflineSegmentationProcessor();

    // Model class index → the local speakers active in that class.
    static const std::vector<std::vector<int>>& powerset();

    // Calls `handler` on this thread once per decoded window, in window
    // order, until it answers stop. Throws OfflineDiarizationError
    // (noSpeechDetected for an empty source, processingFailed for an output
    // it cannot read), the source's and the model's errors, and
    // CancellationError once `stop` is requested (checked after the warm-up,
    // before each prediction and after each batch).
    SegmentationOutput process(const AudioSampleSource& audioSource, const Model& segmentationModel,
                               const OfflineDiarizerConfig& config, const SegmentationChunkHandler& handler = {},
                               std::stop_token stop = {});

    // log Σ exp(xᵢ), computed around the largest value; −∞ for no values.
    static float logSumExp(const float* values, std::size_t count);

    ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }

private:
    void performWarmup(const Model& model, std::int64_t windowSamples) const;

    Logger logger_ = speechLogger("OfflineSegmentation");
    Signposter signposter_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace velmarin
