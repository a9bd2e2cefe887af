#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmarin {

// The speaker-count range for one recording. After resolve():
// 1 ≤ minSpeakers ≤ maxSpeakers ≤ max(number of embeddings, 1).
struct SpeakerCountConstraints {
    std::optional<int> numSpeakers;  // the exact count when the range is one value
    int minSpeakers = 1;
    int maxSpeakers = 1;

    // An exact count overrides both bounds; contradictory bounds are logged
    // and repaired, never refused.
    static SpeakerCountConstraints resolve(int numEmbeddings, std::optional<int> numSpeakers,
                                           std::optional<int> minSpeakers, std::optional<int> maxSpeakers);

    bool operator==(const SpeakerCountConstraints&) const = default;
};

// Seeded k-means on length-normalised rows, for re-clustering to a given
// speaker count. The same rows, count and seed always give the same result.
struct KMeansClustering {
    // A linear congruential generator with the MMIX constants; each draw
    // returns the new state.
    struct SeededRNG {
        std::uint64_t state = 0;
        std::uint64_t next();
        // Uniform in [0, bound) by multiply-high with rejection; bound > 0.
        std::uint64_t uniform(std::uint64_t bound);
    };

    struct Result {
        std::vector<int> clusters;
        std::vector<std::vector<double>> centroids;
    };

    static Result clusterWithCentroids(const std::vector<std::vector<double>>& embeddings, int numClusters,
                                       int maxIterations, std::optional<std::uint64_t> seed);

    // Rows whose norm exceeds 1e-10 divided by it; others unchanged.
    static std::vector<std::vector<double>> normalizeEmbeddings(const std::vector<std::vector<double>>& embeddings);
    static std::vector<std::vector<double>> initializeCentroids(const std::vector<std::vector<double>>& rows, int k,
                                                                SeededRNG& rng);
    static std::vector<int> assignToCentroids(const std::vector<std::vector<double>>& rows,
                                              const std::vector<std::vector<double>>& centroids);
    static std::vector<std::vector<double>> updateCentroids(const std::vector<std::vector<double>>& rows,
                                                            const std::vector<int>& assignments, int k,
                                                            std::size_t dimension, SeededRNG& rng);
};

// Gives the local speakers of each window distinct clusters with the largest
// total score.
struct ConstrainedClusterAssignment {
    // scores: one row per embedding, one column per cluster (higher is
    // better); chunkIndices: the window of each embedding, same length.
    // A row left without a cluster gets −2.
    static std::vector<int> assign(const std::vector<std::vector<double>>& scores,
                                   const std::vector<int>& chunkIndices);
};

struct HungarianAssignment {
    // One column per row, or −1 for a row matched to no real column.
    // Non-finite scores rank below every finite one.
    static std::vector<int> maxScoreAssignment(const std::vector<std::vector<double>>& scores);
    // Minimum-cost perfect matching of a flat n × n row-major cost table:
    // the column of each row. Among equal choices the lowest column wins.
    static std::vector<int> solve(const std::vector<std::int64_t>& costSquare, std::size_t n);
};

}  // namespace velmarin
