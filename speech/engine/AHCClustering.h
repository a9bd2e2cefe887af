#pragma once

#include "speech/SpeechLog.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace velmarin {

// First, coarse speaker labels: centroid-linkage agglomerative clustering of
// length-normalised embeddings, cut at a distance threshold.
class AHCClustering {
public:
    // Same contract as computeCentroidLinkage; replaceable for tests.
    using LinkageFunction =
        std::function<int(const double* data, std::size_t n, std::size_t d, double* linkage, std::size_t capacity)>;

    AHCClustering();
    explicit AHCClustering(Logger logger, LinkageFunction linkage = {});

    // One label per row, numbered 0, 1, 2 … by first appearance. Rows must
    // all have the first row's length. Never throws for a failing linkage:
    // every row then becomes its own cluster.
    std::vector<int> cluster(const std::vector<std::vector<double>>& embeddingFeatures, double threshold) const;

    // Rows to one flat row-major array of unit rows (a zero row stays zero).
    static std::vector<double> normalizeFeatures(const std::vector<std::vector<double>>& rows, std::size_t dimension);
    // NaN becomes 0 and values outside [0, 2] are clamped, with a warning.
    double clampDistanceThreshold(double threshold) const;
    // Cuts the tree: a cluster is the set of leaves under the highest node on
    // their path from the root whose merge height is at most the threshold.
    static std::vector<int> assignmentsFromDendrogram(const std::vector<double>& linkage, std::size_t count,
                                                      double distanceThreshold);
    // Renumbers labels by first appearance.
    static std::vector<int> remapClusterIds(const std::vector<int>& labels);

private:
    Logger logger_;
    LinkageFunction linkage_;
};

}  // namespace velmarin
