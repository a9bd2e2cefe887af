/*
 * Holds the settings of the diarization engine as one nested value, a group per stage, with
 * defaults written as member initializers. The same fields can be reached in three ways: directly,
 * through the flat accessors, or all at once from FlatSettings by way of fromFlat(). Neither the
 * fields nor the setters check anything, so a bad value stays unnoticed until validate() runs.
 * Equality is member by member throughout.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmarin {

// Tunes every stage of the offline diarization engine. A plain value: copy it
// freely. validate() is run before every preparation.
struct OfflineDiarizerConfig {
    struct Segmentation {
        double windowDurationSeconds = 10.0;  // seconds
        // Also turns sample counts back into seconds when turns are cut to the audio's length, so
        // samples handed in directly must already be at this rate: 200000 samples at 16000 Hz
        // count as 12.5 s.
        std::int64_t sampleRate = 16000;      // Hz
        double minDurationOn = 0.0;           // seconds
        double minDurationOff = 0.0;          // seconds
        // With 10 s windows, 0.2 means a new window every 2 s, so neighbours share 8 s of audio.
        double stepRatio = 0.2;               // fraction of a window
        float speechOnsetThreshold = 0.5f;    // probability
        // May not be above speechOnsetThreshold; validate() compares the two.
        float speechOffsetThreshold = 0.5f;   // probability

        static Segmentation community() { return {}; }
        bool operator==(const Segmentation&) const = default;
    };

    // Whether an embedding may be reused for a similar mask.
    struct EmbeddingSkipStrategy {
        enum class Kind { maskSimilarity, none };
        Kind kind = Kind::none;
        // Equality compares this field even when the kind is none, so a none strategy with a
        // leftover threshold differs from none().
        float threshold = 0.0f;  // cosine similarity; only for maskSimilarity

        static EmbeddingSkipStrategy maskSimilarity(float threshold) { return {Kind::maskSimilarity, threshold}; }
        static EmbeddingSkipStrategy none() { return {}; }
        bool operator==(const EmbeddingSkipStrategy&) const = default;
    };

    struct Embedding {
        int batchSize = 32;  // embeddings per PLDA batch, windows per batch where embeddings are reused; 1…32
        bool excludeOverlap = true;
        double minSegmentDurationSeconds = 1.0;  // seconds
        EmbeddingSkipStrategy skipStrategy = EmbeddingSkipStrategy::none();

        static Embedding community() { return {}; }
        bool operator==(const Embedding&) const = default;
    };

    struct Clustering {
        double threshold = 0.6;  // merge distance of agglomerative clustering, (0, 2]
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;
        // Setting one of these three count fields is enough to make clustering resolve count
        // constraints; with all of them empty, the number of speakers is left to the clustering.
        // validate() does not look at them.
        std::optional<int> minSpeakers;
        std::optional<int> maxSpeakers;
        std::optional<int> numSpeakers;
        // Takes effect only with at least two centroids and when the count constraints did not
        // adjust the clusters; otherwise the plain assignment is used.
        bool constrainedAssignment = true;

        static Clustering community() { return {}; }
        bool operator==(const Clustering&) const = default;
    };

    struct VBx {
        int maxIterations = 20;
        double convergenceTolerance = 0.0001;

        static VBx community() { return {}; }
        bool operator==(const VBx&) const = default;
    };

    struct PostProcessing {
        double minGapDurationSeconds = 0.1;  // seconds
        bool exclusiveSegments = true;

        static PostProcessing community() { return {}; }
        bool operator==(const PostProcessing&) const = default;
    };

    struct ZeroVoteReembed {
        // When off, no span embedder is built and reconstruction receives an empty one. The
        // minimum duration is validated either way.
        bool enabled = false;
        double minDurationSeconds = 0.4;  // seconds

        static ZeroVoteReembed disabled() { return {}; }
        bool operator==(const ZeroVoteReembed&) const = default;
    };

    struct Export {
        // Empty means that no embeddings are written.
        std::optional<std::string> embeddingsPath;

        static Export none() { return {}; }
        bool operator==(const Export&) const = default;
    };

    // The flat form of the configuration; fields without a parameter here
    // take fixed values (no count constraints, constrained assignment on,
    // re-embedding off, no window embeddings in the result).
    struct FlatSettings {
        // These defaults repeat those of the nested groups, so fromFlat() on an untouched
        // FlatSettings equals defaults(). A default changed in one place must be changed in the
        // other to keep that true.
        double clusteringThreshold = 0.6;
        double Fa = 0.07;
        double Fb = 0.8;
        double windowDuration = 10.0;
        std::int64_t sampleRate = 16000;
        double segmentationStepRatio = 0.2;
        int embeddingBatchSize = 32;
        bool embeddingExcludeOverlap = true;
        EmbeddingSkipStrategy embeddingSkipStrategy = EmbeddingSkipStrategy::none();
        double minSegmentDuration = 1.0;
        double minGapDuration = 0.1;
        bool exclusiveSegments = true;
        float speechOnsetThreshold = 0.5f;
        float speechOffsetThreshold = 0.5f;
        double segmentationMinDurationOn = 0.0;
        double segmentationMinDurationOff = 0.0;
        int maxVBxIterations = 20;
        double convergenceTolerance = 0.0001;
        std::optional<std::string> embeddingExportPath;
    };

    Segmentation segmentation = Segmentation::community();
    Embedding embedding = Embedding::community();
    Clustering clustering = Clustering::community();
    VBx vbx = VBx::community();
    PostProcessing postProcessing = PostProcessing::community();
    ZeroVoteReembed zeroVoteReembed = ZeroVoteReembed::disabled();
    Export exportSettings = Export::none();
    // When on, the result also carries the window embeddings with their assigned speakers.
    bool exposeChunkEmbeddings = false;

    // The seven presets with exposeChunkEmbeddings off: what the application uses.
    static OfflineDiarizerConfig defaults() { return {}; }
    // Does not validate; out-of-range input is carried over as it is.
    static OfflineDiarizerConfig fromFlat(const FlatSettings& flat);

    // Throws OfflineDiarizationError (invalidConfiguration or invalidBatchSize)
    // for the first failing check; NaN fails every check it meets.
    void validate() const;

    // Both return a copy and leave this object unchanged. A range and an exact count replace each
    // other, so the last call in a chain decides.
    OfflineDiarizerConfig withSpeakers(std::optional<int> min, std::optional<int> max) const;
    OfflineDiarizerConfig withSpeakersExactly(int count) const;

    // Window length and hop in samples; saturate instead of overflowing for
    // values validate() lets through but no integer can hold.
    std::int64_t samplesPerWindow() const;
    // At least 1, even where the window comes to 0 samples.
    std::int64_t samplesPerStep() const;

    // Flat accessors forwarding to the nested fields.
    double clusteringThreshold() const { return clustering.threshold; }
    // The setters below store without checking, and the order of calls doesn't matter because
    // related values are only compared in validate().
    void setClusteringThreshold(double v) { clustering.threshold = v; }
    double Fa() const { return clustering.warmStartFa; }
    void setFa(double v) { clustering.warmStartFa = v; }
    double Fb() const { return clustering.warmStartFb; }
    void setFb(double v) { clustering.warmStartFb = v; }
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    void setWindowDuration(double v) { segmentation.windowDurationSeconds = v; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    void setSampleRate(std::int64_t v) { segmentation.sampleRate = v; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    void setSegmentationStepRatio(double v) { segmentation.stepRatio = v; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    void setSegmentationMinDurationOn(double v) { segmentation.minDurationOn = v; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    void setSegmentationMinDurationOff(double v) { segmentation.minDurationOff = v; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    // Lowering only the onset can break the pair: 0.4 here with the default offset of 0.5 makes
    // validate() throw about the offset.
    void setSpeechOnsetThreshold(float v) { segmentation.speechOnsetThreshold = v; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    void setSpeechOffsetThreshold(float v) { segmentation.speechOffsetThreshold = v; }
    int embeddingBatchSize() const { return embedding.batchSize; }
    void setEmbeddingBatchSize(int v) { embedding.batchSize = v; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    void setEmbeddingExcludeOverlap(bool v) { embedding.excludeOverlap = v; }
    EmbeddingSkipStrategy embeddingSkipStrategy() const { return embedding.skipStrategy; }
    void setEmbeddingSkipStrategy(EmbeddingSkipStrategy v) { embedding.skipStrategy = v; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    void setMinSegmentDuration(double v) { embedding.minSegmentDurationSeconds = v; }
    int maxVBxIterations() const { return vbx.maxIterations; }
    void setMaxVBxIterations(int v) { vbx.maxIterations = v; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    void setConvergenceTolerance(double v) { vbx.convergenceTolerance = v; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    void setMinGapDuration(double v) { postProcessing.minGapDurationSeconds = v; }
    bool exclusiveSegments() const { return postProcessing.exclusiveSegments; }
    void setExclusiveSegments(bool v) { postProcessing.exclusiveSegments = v; }
    // Returns a reference into this object, so it must not outlive the configuration, and a later
    // setEmbeddingExportPath() changes what it shows.
    const std::optional<std::string>& embeddingExportPath() const { return exportSettings.embeddingsPath; }
    void setEmbeddingExportPath(std::optional<std::string> v) { exportSettings.embeddingsPath = std::move(v); }

    // Floating-point fields are compared exactly, and a NaN in one of them makes a configuration
    // unequal even to its own copy.
    bool operator==(const OfflineDiarizerConfig&) const = default;
};

}  // namespace velmarin
