#pragma once

#include "speech/SpeechLog.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/engine/EngineRecords.h"
#include "speech/engine/OfflineDiarizerConfig.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmarin {

// Re-embedding of stretches that no cluster claimed.
struct ZeroVoteReembedder {
    struct Assignment {
        int clusterIndex = 0;
        std::vector<double> cosines;  // to every centroid, in order
    };

    // Half-open frame ranges of at least minDurationSeconds in which one
    // speaker talks but no cluster voted.
    static std::vector<std::pair<int, int>> detectRuns(const std::vector<int>& speakerCountPerFrame,
                                                       const std::vector<std::vector<double>>& activationSums,
                                                       double frameDuration, double minDurationSeconds);
    // The centroid with the highest cosine; none for an empty or non-finite
    // embedding, a length mismatch or a zero vector.
    static std::optional<Assignment> assignment(const std::vector<double>& embedding,
                                                const std::vector<std::vector<double>>& centroids);
};

// Rebuilds one timeline from the per-window segmentation and the global
// cluster of every local speaker.
class OfflineReconstruction {
public:
    // Embeds the audio between two times (seconds); none when that fails.
    using SpanEmbedder = std::function<std::optional<std::vector<float>>(double start, double end)>;

    explicit OfflineReconstruction(OfflineDiarizerConfig config);
    OfflineReconstruction(OfflineDiarizerConfig config, Logger logger);

    // hardClusters: per window, the centroid index of each local speaker or
    // a negative value. Segments come back sorted by start. Never throws.
    std::vector<TimedSpeakerSegment> buildSegments(const SegmentationOutput& segmentation,
                                                   const std::vector<std::vector<int>>& hardClusters,
                                                   const std::vector<std::vector<double>>& centroids,
                                                   const SpanEmbedder& spanEmbedder = {}) const;

    // Speaker id → mean embedding of that speaker's segments.
    static std::map<std::string, std::vector<float>> buildSpeakerDatabase(
        const std::vector<TimedSpeakerSegment>& segments);

    std::vector<TimedSpeakerSegment> mergeSegments(std::vector<TimedSpeakerSegment> segments,
                                                   double gapThreshold) const;
    std::vector<TimedSpeakerSegment> sanitize(std::vector<TimedSpeakerSegment> segments) const;
    std::vector<TimedSpeakerSegment> excludeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

private:
    double windowStartFallback(int index) const;
    void applyZeroVoteReembed(std::vector<std::vector<int>>& perFrameClusters,
                              const std::vector<int>& speakerCountPerFrame,
                              const std::vector<std::vector<double>>& activationSums, double frameDuration,
                              const std::vector<std::vector<double>>& centroids,
                              const SpanEmbedder& spanEmbedder) const;

    OfflineDiarizerConfig config_;
    Logger logger_;
};

}  // namespace velmarin
