#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace velmarin {

class AudioSampleSource;

// The segmentation of one analysis window.
struct SegmentationChunk {
    int chunkIndex = 0;
    double chunkOffsetSeconds = 0.0;                 // seconds from the start of the input
    double frameDuration = 0.0;                      // seconds
    std::vector<std::vector<float>> logProbs;        // frame × class, natural log
    std::vector<std::vector<float>> speakerWeights;  // frame × local speaker, 0 or 1
};

// The segmentation of the whole input. An output with no windows, no frames
// or a frame duration of 0 or less counts as empty.
struct SegmentationOutput {
    std::vector<std::vector<std::vector<float>>> logProbs;        // window × frame × class
    std::vector<std::vector<std::vector<float>>> speakerWeights;  // window × frame × local speaker
    int numChunks = 0;
    int numFrames = 0;                 // frames per window
    int numSpeakers = 0;               // local speakers per window
    std::vector<double> chunkOffsets;  // seconds, one per window
    double frameDuration = 0.0;        // seconds
};

// One speaker embedding of one local speaker in one window. Its position in
// the list is its identity in clustering.
struct TimedEmbedding {
    int chunkIndex = 0;
    int speakerIndex = 0;
    int startFrame = 0;
    int endFrame = 0;
    std::vector<float> frameWeights;
    double startTime = 0.0;  // seconds
    double endTime = 0.0;    // seconds
    std::vector<float> embedding256;
    std::vector<double> rho128;
};

// The outcome of VBx refinement, possibly replaced by the speaker-count
// adjustment.
struct VBxOutput {
    // A cluster whose weight is above this counts as active.
    static constexpr double activeClusterEpsilon = 1e-7;

    std::vector<std::vector<double>> gamma;      // T × S responsibilities; empty without VBx
    std::vector<double> pi;                      // S weights; empty without VBx
    std::vector<std::vector<int>> hardClusters;  // one list of T labels
    std::vector<std::vector<double>> centroids;  // k-means centres after an adjustment
    int numClusters = 0;
    std::vector<double> elbos;
    bool wasAdjusted = false;
    std::optional<int> originalClusterCount;

    // Clusters with non-negligible weight (numClusters when pi is empty).
    int activeClusterCount() const;
    // Clusters that win at least one embedding.
    int assignedClusterCount() const;
};

// What preparation hands to clustering.
struct PreparedDiarization {
    std::shared_ptr<const AudioSampleSource> audioSource;
    SegmentationOutput segmentation;
    std::vector<TimedEmbedding> timedEmbeddings;
    double audioLoadingSeconds = 0.0;
    double segmentationSeconds = 0.0;
    double embeddingExtractionSeconds = 0.0;
    double prepareWallSeconds = 0.0;

    int embeddingCount() const { return static_cast<int>(timedEmbeddings.size()); }
    int segmentationChunkCount() const { return segmentation.numChunks; }
};

}  // namespace velmarin
