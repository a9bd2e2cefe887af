/*
 * Groups feature vectors by hierarchical clustering. It scales each row to unit length, has the
 * linkage function fill a flat table of merges, cuts the resulting tree at the clamped threshold
 * and renumbers the groups by first appearance. Labels come back in input order, one per row; if
 * the linkage fails, each row becomes its own cluster.
 */
#include "speech/engine/AHCClustering.h"

#include "speech/engine/CentroidLinkage.h"
#include "speech/engine/DecimalText.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace velmarin {

AHCClustering::AHCClustering() : AHCClustering(speechLogger("OfflineAHC")) {}

AHCClustering::AHCClustering(Logger logger, LinkageFunction linkage)
    : logger_(std::move(logger)), linkage_(linkage ? std::move(linkage) : LinkageFunction(computeCentroidLinkage)) {}

std::vector<int> AHCClustering::cluster(const std::vector<std::vector<double>>& features, double threshold) const {
    const std::size_t n = features.size();
    if (n == 0) return {};
    // The first row sets the dimension for all. With no dimensions nothing tells the rows apart,
    // so they share cluster 0.
    const std::size_t d = features.front().size();
    if (d == 0) return std::vector<int>(n, 0);
    if (n == 1) return {0};

    const std::vector<double> normalized = normalizeFeatures(features, d);
    // Joining n rows takes n - 1 merges of four values each, so three rows need 8. In each merge
    // the first two values are the child nodes and the third is the height.
    std::vector<double> linkage(4 * (n - 1), 0.0);
    const int status = linkage_(normalized.data(), n, d, linkage.data(), linkage.size());
    if (status != 0) {
        logger_.error("fastcluster failed with status " + std::to_string(status));
        std::vector<int> singletons(n);
        std::iota(singletons.begin(), singletons.end(), 0);
        return singletons;
    }
    const double cut = clampDistanceThreshold(threshold);
    return remapClusterIds(assignmentsFromDendrogram(linkage, n, cut));
}

std::vector<double> AHCClustering::normalizeFeatures(const std::vector<std::vector<double>>& rows,
                                                     std::size_t dimension) {
    std::vector<double> flat(rows.size() * dimension, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row of another length is outside the contract; read only what it has.
        const auto length = static_cast<Eigen::Index>(std::min(dimension, rows[i].size()));
        Eigen::Map<const Eigen::VectorXd> row(rows[i].data(), length);
        const double sumSq = row.squaredNorm();
        // A zero row has no direction, so factor 0 keeps it zero instead of dividing by zero. The
        // row (3, 4) has squared norm 25 and becomes (0.6, 0.8).
        const double factor = sumSq > 0.0 ? 1.0 / std::sqrt(sumSq) : 0.0;
        Eigen::Map<Eigen::VectorXd>(flat.data() + i * dimension, length) = row * factor;
    }
    return flat;
}

double AHCClustering::clampDistanceThreshold(double threshold) const {
    // Tested first because comparisons with NaN are false, so it would pass the range check below.
    if (std::isnan(threshold)) {
        logger_.warning("Clustering threshold is NaN; disabling AHC merging");
        // A cut of 0 still joins rows whose merge height is 0, such as identical ones.
        return 0.0;
    }
    // Unit vectors are at most 2 apart, so a larger cut would say nothing more.
    if (threshold < 0.0 || threshold > 2.0) {
        logger_.warning("Clustering threshold " + decimalText(threshold) + " outside [0, 2]; clamping");
        return std::clamp(threshold, 0.0, 2.0);
    }
    return threshold;
}

std::vector<int> AHCClustering::assignmentsFromDendrogram(const std::vector<double>& linkage, std::size_t count,
                                                          double threshold) {
    if (count < 1) return {};
    if (count == 1) return {0};
    // Leaves are 0 to count - 1 and merge i creates node count + i, so the last node is the root.
    // Three rows give leaves 0 to 2, then nodes 3 and 4.
    const std::size_t nodes = 2 * count - 1;
    std::vector<long> left(nodes, -1);
    std::vector<long> right(nodes, -1);
    std::vector<double> height(nodes, 0.0);
    for (std::size_t i = 0; i + 1 < count && 4 * i + 2 < linkage.size(); ++i) {
        // A child must be older than its parent, which also rules out cycles.
        const auto child = [&](double value) {
            // Checked before the cast, since converting NaN or infinity to an integer is
            // undefined.
            const long node = std::isfinite(value) ? static_cast<long>(value) : -1;
            return node >= 0 && static_cast<std::size_t>(node) < count + i ? node : -1L;
        };
        left[count + i] = child(linkage[4 * i]);
        right[count + i] = child(linkage[4 * i + 1]);
        height[count + i] = linkage[4 * i + 2];
    }
    auto valid = [&](long node) { return node >= 0 && static_cast<std::size_t>(node) < nodes; };
    auto isLeaf = [&](long node) { return static_cast<std::size_t>(node) < count; };

    std::vector<int> labels(count, -1);
    int next = 0;
    // Explicit stacks replace recursion, because a chain-shaped tree can be count - 1 merges deep.
    std::vector<long> stack{static_cast<long>(nodes - 1)};
    std::vector<long> walk;
    while (!stack.empty()) {
        const long node = stack.back();
        stack.pop_back();
        if (!valid(node)) continue;
        if (!isLeaf(node)) {
            // Suppose node 3 joins rows 0 and 1 at 0.2, and node 4 joins left 3 and right 2 at
            // 0.9. With a cut of 0.5 the root splits; row 2 is popped first and gets 0, then rows
            // 0 and 1 get 1.
            if (height[node] <= threshold) {
                // The whole subtree is one cluster, whatever lies beneath.
                walk.assign(1, node);
                while (!walk.empty()) {
                    const long current = walk.back();
                    walk.pop_back();
                    if (!valid(current)) continue;
                    if (isLeaf(current)) {
                        labels[current] = next;
                        continue;
                    }
                    walk.push_back(left[current]);
                    walk.push_back(right[current]);
                }
                ++next;
            } else {
                if (left[node] >= 0) stack.push_back(left[node]);
                if (right[node] >= 0) stack.push_back(right[node]);
            }
        } else if (labels[node] == -1) {
            labels[node] = next++;
        }
    }
    // A row that no accepted link reaches still holds -1 and gets a cluster of its own.
    for (int& label : labels)
        if (label == -1) label = next++;
    return labels;
}

std::vector<int> AHCClustering::remapClusterIds(const std::vector<int>& labels) {
    std::unordered_map<int, int> numbering;
    std::vector<int> result;
    result.reserve(labels.size());
    for (int label : labels) {
        // The map's size before insertion is the next free number, and a label seen before keeps
        // its first one: {1, 1, 0} becomes {0, 0, 1}.
        auto [it, inserted] = numbering.try_emplace(label, static_cast<int>(numbering.size()));
        result.push_back(it->second);
    }
    return result;
}

}  // namespace velmarin
