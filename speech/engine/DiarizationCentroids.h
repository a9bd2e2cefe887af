#pragma once

#include "speech/SpeechLog.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/engine/EngineRecords.h"

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmarin {

// One record of the embedding export file.
struct ExportPayload {
    int chunkIndex = 0;
    int speakerIndex = 0;
    int startFrame = 0;
    int endFrame = 0;
    double startTime = 0.0;  // seconds
    double endTime = 0.0;    // seconds
    std::vector<float> embedding256;
    std::vector<double> rho128;
    int cluster = -1;  // assigned centroid, −1 when the assignment list was short

    bool operator==(const ExportPayload&) const = default;
};
void to_json(nlohmann::json& json, const ExportPayload& value);
void from_json(const nlohmann::json& json, ExportPayload& value);

// The steps between clustering and reconstruction: training set, one
// centroid per speaker, assignment of every embedding, the per-window grid,
// and the optional exports. Pure functions except exportEmbeddings.
// Centroid c is speaker "S" + (c + 1).
struct DiarizationCentroids {
    using Vectors = std::vector<std::vector<double>>;

    // Indices of embeddings whose values are all finite; all indices when none is.
    static std::vector<std::size_t> selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings);
    static Vectors computeCentroids(const Vectors& trainingEmbeddings, const VBxOutput& vbxOutput,
                                    const std::vector<int>& initialClusters);
    // In ascending label order; empty when the lengths differ.
    static Vectors computeCentroidsFromClusters(const Vectors& embeddings, const std::vector<int>& clusters);
    // Zero or one centroid: the mean of all vectors.
    static Vectors computeFallbackCentroids(const Vectors& vectors);
    // Cosine similarity of every vector to every centroid (0 for a length mismatch).
    static Vectors centroidScores(const Vectors& embeddingFeatures, const Vectors& centroids);
    // Nearest centroid by cosine; the lowest index wins a tie.
    static std::vector<int> assignEmbeddings(const Vectors& embeddingFeatures, const Vectors& centroids);
    // numChunks × numSpeakers cells of centroid indices, −2 where unassigned.
    static std::vector<std::vector<int>> buildChunkAssignments(const SegmentationOutput& segmentation,
                                                               const std::vector<TimedEmbedding>& timedEmbeddings,
                                                               const std::vector<int>& assignments, int clusterCount);
    // Empty, with a warning, when the two lists differ in length.
    static std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                                  const std::vector<int>& assignments,
                                                                  const Logger& logger);
    // Writes the embeddings with their clusters as one compact JSON array,
    // replacing the file; neither atomic nor creating folders. Throws
    // OfflineDiarizationError::exportFailed for a non-finite value or a file
    // that cannot be written.
    static void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings, const std::vector<int>& assignments,
                                 const std::string& path, const Logger& logger);
};

}  // namespace velmarin
