#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/Uuid.h"

namespace velmarin {

// One speaker turn.
struct TimedSpeakerSegment {
    TimedSpeakerSegment() = default;
    // Draws a new id.
    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                        float endTimeSeconds, float qualityScore);

    Uuid id;                       // new for every segment value made, merged or trimmed; no other meaning
    std::string speakerId;         // "S1", "S2", …
    std::vector<float> embedding;  // the speaker's centroid
    float startTimeSeconds = 0.0f;
    float endTimeSeconds = 0.0f;
    float qualityScore = 0.0f;  // 0…1

    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }
};

// The embedding of one (window, local speaker) pair with its speaker.
struct ChunkEmbedding {
    std::string speakerId;
    int chunkIndex = 0;
    int speakerIndex = 0;
    double startTimeSeconds = 0.0;
    double endTimeSeconds = 0.0;
    std::vector<float> embedding256;
    std::vector<double> rho128;

    bool operator==(const ChunkEmbedding&) const = default;
};
void to_json(nlohmann::json& json, const ChunkEmbedding& value);
// Throws nlohmann::json::exception for a missing key or a wrong type.
void from_json(const nlohmann::json& json, ChunkEmbedding& value);

// Seconds spent in each stage of one run.
struct PipelineTimings {
    PipelineTimings() = default;
    // Computes both totals from the six stage times.
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                    double embeddingExtractionSeconds, double speakerClusteringSeconds, double postProcessingSeconds);

    double modelCompilationSeconds = 0.0;
    double audioLoadingSeconds = 0.0;
    double segmentationSeconds = 0.0;
    double embeddingExtractionSeconds = 0.0;
    double speakerClusteringSeconds = 0.0;
    double postProcessingSeconds = 0.0;
    double totalInferenceSeconds = 0.0;
    double totalProcessingSeconds = 0.0;

    // Stage name → percent of the total; empty when the total is not above 0.
    std::map<std::string, double> stagePercentages() const;
    // The stage with the largest time; ties go to the earlier stage.
    std::string bottleneckStage() const;

    bool operator==(const PipelineTimings&) const = default;
};
void to_json(nlohmann::json& json, const PipelineTimings& value);
// Keeps the stored totals as they are; a missing key throws.
void from_json(const nlohmann::json& json, PipelineTimings& value);

struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;  // ordered by start time
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    std::optional<PipelineTimings> timings;
};

}  // namespace velmarin
