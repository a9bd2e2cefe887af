/*
 * Builds, checks and derives numbers from the diarization settings. fromFlat() spreads a flat
 * parameter set over the nested groups, while withSpeakers() and withSpeakersExactly() return
 * changed copies; none of the three checks a value. That is left to validate(), which throws at
 * the first setting out of range. The sample counts go through one saturating conversion, because
 * a duration that passes validation can still be too large for an integer.
 */
#include "speech/engine/OfflineDiarizerConfig.h"

#include "speech/engine/DecimalText.h"
#include "speech/engine/OfflineDiarizationError.h"

#include <cmath>
#include <limits>

namespace velmarin {
namespace {

// Truncates toward zero, saturating where no 64-bit integer holds the value.
std::int64_t truncatedCount(double value) {
    // NaN needs its own test: it fails both range comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value) || value <= 0.0) return 0;
    // The bound is 2^63, the first double past the 64-bit range, so whatever is left below it can
    // be cast.
    if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

}  // namespace

OfflineDiarizerConfig OfflineDiarizerConfig::fromFlat(const FlatSettings& flat) {
    // Starting from the member defaults gives the settings without a flat counterpart, such as
    // zeroVoteReembed, their fixed values. A new flat field needs its own line below, or it is
    // silently ignored.
    OfflineDiarizerConfig config;
    config.clustering.threshold = flat.clusteringThreshold;
    config.clustering.warmStartFa = flat.Fa;
    config.clustering.warmStartFb = flat.Fb;
    config.segmentation.windowDurationSeconds = flat.windowDuration;
    config.segmentation.sampleRate = flat.sampleRate;
    config.segmentation.stepRatio = flat.segmentationStepRatio;
    config.embedding.batchSize = flat.embeddingBatchSize;
    config.embedding.excludeOverlap = flat.embeddingExcludeOverlap;
    config.embedding.skipStrategy = flat.embeddingSkipStrategy;
    config.embedding.minSegmentDurationSeconds = flat.minSegmentDuration;
    config.postProcessing.minGapDurationSeconds = flat.minGapDuration;
    config.postProcessing.exclusiveSegments = flat.exclusiveSegments;
    config.segmentation.speechOnsetThreshold = flat.speechOnsetThreshold;
    config.segmentation.speechOffsetThreshold = flat.speechOffsetThreshold;
    config.segmentation.minDurationOn = flat.segmentationMinDurationOn;
    config.segmentation.minDurationOff = flat.segmentationMinDurationOff;
    config.vbx.maxIterations = flat.maxVBxIterations;
    config.vbx.convergenceTolerance = flat.convergenceTolerance;
    config.exportSettings.embeddingsPath = flat.embeddingExportPath;
    return config;
}

void OfflineDiarizerConfig::validate() const {
    using Error = OfflineDiarizationError;
    // Every test is written as "accept when", so NaN fails it.
    const auto& c = clustering;
    if (!(c.threshold > 0.0 && c.threshold <= 2.0))
        throw Error::invalidConfiguration("clustering.threshold must be within (0, 2], got " +
                                          decimalText(c.threshold));
    if (!(c.warmStartFa > 0.0) || !(c.warmStartFb > 0.0))
        throw Error::invalidConfiguration("clustering warm-start Fa/Fb must be positive (Fa=" +
                                          decimalText(c.warmStartFa) + ", Fb=" + decimalText(c.warmStartFb) + ")");
    const auto& s = segmentation;
    // Infinity passes this one-sided test, which is why samplesPerWindow() has to saturate.
    if (!(s.windowDurationSeconds > 0.0))
        throw Error::invalidConfiguration("segmentation.windowDurationSeconds must be positive, got " +
                                          decimalText(s.windowDurationSeconds));
    if (!(s.sampleRate >= 1)) throw Error::invalidConfiguration("sampleRate must be positive");
    if (!(s.stepRatio > 0.0 && s.stepRatio <= 1.0))
        throw Error::invalidConfiguration("segmentation.stepRatio must be within (0, 1], got " +
                                          decimalText(s.stepRatio));
    // The batch size is an integer, so plain rejecting tests are enough here; there is no NaN to
    // slip past them.
    if (embedding.batchSize < 1) throw Error::invalidBatchSize("embeddingBatchSize must be > 0");
    if (embedding.batchSize > 32)
        throw Error::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    if (!(vbx.maxIterations >= 1))
        throw Error::invalidConfiguration("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    if (!(vbx.convergenceTolerance > 0.0)) throw Error::invalidConfiguration("convergenceTolerance must be positive");
    if (!(embedding.minSegmentDurationSeconds >= 0.0))
        throw Error::invalidConfiguration("embedding.minSegmentDuration must be >= 0");
    if (!(postProcessing.minGapDurationSeconds >= 0.0))
        throw Error::invalidConfiguration("minGapDuration must be >= 0");
    if (!(zeroVoteReembed.minDurationSeconds >= 0.0))
        throw Error::invalidConfiguration("zeroVoteReembed.minDurationSeconds must be >= 0, got " +
                                          decimalText(zeroVoteReembed.minDurationSeconds));
    if (!(s.minDurationOn >= 0.0)) throw Error::invalidConfiguration("segmentation.minDurationOn must be >= 0");
    if (!(s.minDurationOff >= 0.0)) throw Error::invalidConfiguration("segmentation.minDurationOff must be >= 0");
    if (!(s.speechOnsetThreshold >= 0.0f && s.speechOnsetThreshold <= 1.0f))
        throw Error::invalidConfiguration("speechOnsetThreshold must be within [0, 1], got " +
                                          decimalText(s.speechOnsetThreshold));
    // The upper bound is the onset threshold checked just above, so the offset can't exceed 1
    // either. An onset of 0.4 with an offset of 0.5 is refused, though both lie within [0, 1].
    if (!(s.speechOffsetThreshold >= 0.0f && s.speechOffsetThreshold <= s.speechOnsetThreshold))
        throw Error::invalidConfiguration("speechOffsetThreshold must be within [0, speechOnsetThreshold], got " +
                                          decimalText(s.speechOffsetThreshold));
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::optional<int> min, std::optional<int> max) const {
    OfflineDiarizerConfig copy = *this;
    // Passing nullopt for both leaves the copy with no speaker-count constraint at all.
    copy.clustering.minSpeakers = min;
    copy.clustering.maxSpeakers = max;
    // An exact count is dropped, so the copy doesn't carry it beside a range.
    copy.clustering.numSpeakers.reset();
    return copy;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakersExactly(int count) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.numSpeakers = count;
    // The reverse of withSpeakers(): the range goes when an exact count comes in.
    copy.clustering.minSpeakers.reset();
    copy.clustering.maxSpeakers.reset();
    return copy;
}

std::int64_t OfflineDiarizerConfig::samplesPerWindow() const {
    return truncatedCount(segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate));
}

std::int64_t OfflineDiarizerConfig::samplesPerStep() const {
    // The hop is taken from the window already cut to whole samples: 10 s at 16000 Hz gives
    // 160000, and a ratio of 0.2 gives 32000.
    const std::int64_t step = truncatedCount(static_cast<double>(samplesPerWindow()) * segmentation.stepRatio);
    // A window of 3 samples at ratio 0.2 gives 0.6, cut to 0. The hop is raised to 1 so that
    // windows still advance and callers can divide by it.
    return step < 2 ? 1 : step;
}

}  // namespace velmarin
