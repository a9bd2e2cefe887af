/*
 * Brings a speaker count outside the requested bounds back inside them, and matches rows of scores
 * to columns. resolve() turns optional limits into a range; applyConstraints() returns a result
 * within that range unchanged and otherwise clusters the embeddings again with k-means. The
 * k-means helpers share one SeededRNG per run, so the order of their draws affects the result.
 * Separately, ConstrainedClusterAssignment groups rows by chunk index and hands each group to
 * HungarianAssignment, which turns scores into integer costs and solves a square assignment
 * problem.
 */
#include "speech/engine/SpeakerCountConstraints.h"

#include "speech/SpeechLog.h"
#include "speech/engine/VBxClustering.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace velmarin {
namespace {

// Wide enough for a full 64 by 64 bit product; __extension__ stops pedantic builds from warning
// about the non-standard type.
__extension__ typedef unsigned __int128 UInt128;

const Logger& constraintsLogger() {
    static const Logger logger = speechLogger("SpeakerCountConstraints");
    return logger;
}

const Logger& kMeansLogger() {
    static const Logger logger = speechLogger("KMeansClustering");
    return logger;
}

const Logger& vbxConstraintLogger() {
    static const Logger logger = speechLogger("OfflineVBx");
    return logger;
}

double squaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    // DBL_MAX is still below infinity, so assignToCentroids() can pick a centroid of another
    // length when none is nearer.
    if (a.size() != b.size()) return DBL_MAX;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double diff = a[i] - b[i];
        sum += diff * diff;
    }
    return sum;
}

}  // namespace

// An exact count overrides both limits. Each limit is cut to 1..n before the two are compared:
// with n = 5, min 8 and max 3, upper is 3 and lower 5, so lower drops to 3 and numSpeakers becomes
// 3. With n = 0 both limits end at 1.
SpeakerCountConstraints SpeakerCountConstraints::resolve(int n, std::optional<int> numSpeakers,
                                                         std::optional<int> minSpeakers,
                                                         std::optional<int> maxSpeakers) {
    int upper = numSpeakers ? *numSpeakers : maxSpeakers ? *maxSpeakers : n;
    int lower = numSpeakers ? *numSpeakers : minSpeakers ? *minSpeakers : 1;
    upper = std::max(std::min(upper, n), 1);
    lower = std::max(std::min(lower, n), 1);
    if (lower > upper) {
        constraintsLogger().warning("minSpeakers (" + std::to_string(lower) + ") > maxSpeakers (" +
                                    std::to_string(upper) + "); clamping minSpeakers to " + std::to_string(upper));
        lower = upper;
    }
    SpeakerCountConstraints result;
    result.minSpeakers = lower;
    result.maxSpeakers = upper;
    result.numSpeakers = lower == upper ? std::optional<int>(lower) : numSpeakers;
    constraintsLogger().debug("Resolved constraints: numSpeakers=" +
                              (result.numSpeakers ? std::to_string(*result.numSpeakers) : std::string("nil")) +
                              ", min=" + std::to_string(lower) + ", max=" + std::to_string(upper));
    return result;
}

VBxOutput VBxClustering::applyConstraints(const VBxOutput& output, const std::vector<std::vector<double>>& embeddings,
                                          const std::optional<SpeakerCountConstraints>& constraints) {
    if (!constraints) return output;
    const int low = constraints->minSpeakers;
    const int high = constraints->maxSpeakers;
    const auto inside = [&](int count) { return count >= low && count <= high; };
    const int assigned = output.assignedClusterCount();
    // The active count matters only when the assigned count fits. With bounds 2 to 4, six assigned
    // clusters give target 4, while three assigned but one active give target 2.
    const int observed = inside(assigned) ? output.activeClusterCount() : assigned;
    if (inside(observed)) return output;
    const int target = observed < low ? low : high;
    vbxConstraintLogger().info("Speaker count " + std::to_string(observed) + " outside bounds [" + std::to_string(low) +
                               ", " + std::to_string(high) + "]; re-clustering to " + std::to_string(target));

    KMeansClustering::Result chosen;
    if (static_cast<std::size_t>(target) < embeddings.size()) {
        // clusterWithCentroids() places its centroids among unit-length rows, so inertia has to be
        // measured against normalized rows too.
        const auto normalized = KMeansClustering::normalizeEmbeddings(embeddings);
        std::optional<KMeansClustering::Result> best;
        std::optional<KMeansClustering::Result> first;
        double bestInertia = std::numeric_limits<double>::infinity();
        // Fixed seeds make the choice repeatable, and the strict comparison below keeps the
        // earliest seed on a tie.
        for (std::uint64_t seed = 0; seed < 10; ++seed) {
            auto run = KMeansClustering::clusterWithCentroids(normalized, target, 100, seed);
            double inertia = 0.0;
            for (std::size_t i = 0; i < normalized.size() && i < run.clusters.size(); ++i) {
                const int label = run.clusters[i];
                if (label >= 0 && static_cast<std::size_t>(label) < run.centroids.size())
                    inertia += squaredDistance(normalized[i], run.centroids[static_cast<std::size_t>(label)]);
            }
            // Copied before run can be moved into best. It is the fallback when no inertia is
            // below infinity, as with NaN embeddings.
            if (!first) first = run;
            if (inertia < bestInertia) {
                bestInertia = inertia;
                best = std::move(run);
            }
        }
        chosen = best ? std::move(*best) : std::move(*first);
    } else {
        chosen = KMeansClustering::clusterWithCentroids(embeddings, target, 100, 0);
    }

    VBxOutput adjusted;
    // These three fields still describe the earlier VBx run, not the new labels.
    adjusted.gamma = output.gamma;
    adjusted.pi = output.pi;
    adjusted.elbos = output.elbos;
    adjusted.hardClusters = {std::move(chosen.clusters)};
    adjusted.centroids = std::move(chosen.centroids);
    adjusted.numClusters = target;
    adjusted.wasAdjusted = true;
    adjusted.originalClusterCount = observed;
    return adjusted;
}

// A linear congruential step; unsigned arithmetic wraps modulo 2^64, so a seed gives the same
// sequence on each platform.
std::uint64_t KMeansClustering::SeededRNG::next() {
    state = state * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
    return state;
}

// Maps a draw to 0..bound − 1 through the high half of the product, which favours the generator's
// stronger high bits. Low halves under the threshold are redrawn to remove bias: for bound 3 the
// threshold is 1, so a draw of 0 is rejected and the other 2^64 − 1 draws split evenly in three.
// bound must not be 0.
std::uint64_t KMeansClustering::SeededRNG::uniform(std::uint64_t bound) {
    const std::uint64_t threshold = (0 - bound) % bound;  // (2^64 − bound) mod bound
    for (;;) {
        const UInt128 product = static_cast<UInt128>(next()) * bound;
        if (static_cast<std::uint64_t>(product) >= threshold) return static_cast<std::uint64_t>(product >> 64);
    }
}

std::vector<std::vector<double>> KMeansClustering::normalizeEmbeddings(const std::vector<std::vector<double>>& rows) {
    std::vector<std::vector<double>> out = rows;
    for (auto& row : out) {
        const double norm = std::sqrt(std::inner_product(row.begin(), row.end(), row.begin(), 0.0));
        // {3, 4} becomes {0.6, 0.8}; a near-zero row stays as it is, since dividing by its norm
        // would magnify noise or give NaN.
        if (norm > 1e-10)
            for (double& x : row) x /= norm;
    }
    return out;
}

// A forward Fisher-Yates shuffle picks different row positions, though equal rows can still give
// equal centroids. The shuffle covers all rows, not just the first k; stopping early would leave
// rng in another state and change later restarts for the same seed.
std::vector<std::vector<double>> KMeansClustering::initializeCentroids(const std::vector<std::vector<double>>& rows,
                                                                       int k, SeededRNG& rng) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const std::size_t r = static_cast<std::size_t>(rng.uniform(order.size() - i));
        std::swap(order[i], order[i + r]);
    }
    std::vector<std::vector<double>> centroids;
    for (std::size_t i = 0; i < static_cast<std::size_t>(k) && i < order.size(); ++i)
        centroids.push_back(rows[order[i]]);
    return centroids;
}

std::vector<int> KMeansClustering::assignToCentroids(const std::vector<std::vector<double>>& rows,
                                                     const std::vector<std::vector<double>>& centroids) {
    std::vector<int> labels(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < centroids.size(); ++c) {
            const double distance = squaredDistance(rows[i], centroids[c]);
            // Ties go to the lowest index, and a row whose distances are all NaN keeps label 0.
            if (distance < best) {
                best = distance;
                labels[i] = static_cast<int>(c);
            }
        }
    }
    return labels;
}

// Each centroid becomes the plain mean of its rows and is not scaled back to unit length.
std::vector<std::vector<double>> KMeansClustering::updateCentroids(const std::vector<std::vector<double>>& rows,
                                                                   const std::vector<int>& assignments, int k,
                                                                   std::size_t dimension, SeededRNG& rng) {
    std::vector<std::vector<double>> sums(static_cast<std::size_t>(k), std::vector<double>(dimension, 0.0));
    std::vector<int> counts(static_cast<std::size_t>(k), 0);
    for (std::size_t i = 0; i < rows.size() && i < assignments.size(); ++i) {
        const int label = assignments[i];
        if (label < 0 || label >= k) continue;
        auto& sum = sums[static_cast<std::size_t>(label)];
        for (std::size_t j = 0; j < dimension && j < rows[i].size(); ++j) sum[j] += rows[i][j];
        ++counts[static_cast<std::size_t>(label)];
    }
    for (std::size_t c = 0; c < sums.size(); ++c) {
        if (counts[c] > 0) {
            const double scale = 1.0 / counts[c];
            for (double& x : sums[c]) x *= scale;
        } else if (!rows.empty()) {
            // An empty cluster restarts from a random row.
            sums[c] = rows[static_cast<std::size_t>(rng.uniform(rows.size()))];
        }
    }
    return sums;
}

KMeansClustering::Result KMeansClustering::clusterWithCentroids(const std::vector<std::vector<double>>& embeddings,
                                                                int k, int maxIterations,
                                                                std::optional<std::uint64_t> seed) {
    const std::size_t n = embeddings.size();
    if (n == 0) return {};
    // Without dimensions or a positive k, every row gets label 0 and no centroids are returned.
    if (embeddings.front().empty() || std::min<long long>(static_cast<long long>(n), k) <= 0)
        return {std::vector<int>(n, 0), {}};
    // Each row becomes its own cluster, so there may be fewer than k. The centroids are the rows
    // as given, not normalized.
    if (static_cast<std::size_t>(k) >= n) {
        Result all{std::vector<int>(n), embeddings};
        std::iota(all.clusters.begin(), all.clusters.end(), 0);
        return all;
    }
    SeededRNG rng{seed.value_or(0)};
    const auto rows = normalizeEmbeddings(embeddings);
    auto centroids = initializeCentroids(rows, k, rng);
    std::vector<int> previous(n, 0);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        auto labels = assignToCentroids(rows, centroids);
        // When labels repeat, the centroids returned are the ones those labels were measured
        // against; at the iteration limit they are means recomputed from the labels.
        if (labels == previous) return {std::move(labels), std::move(centroids)};
        centroids = updateCentroids(rows, labels, k, rows.front().size(), rng);
        if (iteration > 80)
            kMeansLogger().warning("K-Means slow convergence at iteration " + std::to_string(iteration + 1));
        if (iteration + 1 == maxIterations) return {std::move(labels), std::move(centroids)};
        previous = std::move(labels);
    }
    // Reached only when maxIterations is zero or less, with all labels 0 and the starting
    // centroids.
    return {std::move(previous), std::move(centroids)};
}

// Rows of one chunk compete, so no two of them share a column, while other chunks may reuse it. A
// row left without a column gets −2, as one of three rows does when there are two columns. Inputs
// of different lengths give −2 throughout.
std::vector<int> ConstrainedClusterAssignment::assign(const std::vector<std::vector<double>>& scores,
                                                      const std::vector<int>& chunkIndices) {
    std::vector<int> labels(scores.size(), -2);
    if (scores.size() != chunkIndices.size()) return labels;
    std::map<int, std::vector<std::size_t>> windows;
    for (std::size_t i = 0; i < scores.size(); ++i) windows[chunkIndices[i]].push_back(i);
    for (const auto& [window, members] : windows) {
        std::vector<std::vector<double>> table;
        table.reserve(members.size());
        for (std::size_t i : members) table.push_back(scores[i]);
        const auto columns = HungarianAssignment::maxScoreAssignment(table);
        for (std::size_t j = 0; j < members.size(); ++j) labels[members[j]] = columns[j] < 0 ? -2 : columns[j];
    }
    return labels;
}

std::vector<int> HungarianAssignment::maxScoreAssignment(const std::vector<std::vector<double>>& scores) {
    const std::size_t r = scores.size();
    if (r == 0) return {};
    const std::size_t c = scores.front().size();
    if (c == 0) return std::vector<int>(r, -1);
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    for (const auto& row : scores)
        for (double s : row)
            if (std::isfinite(s)) {
                top = std::max(top, s);
                bottom = std::min(bottom, s);
            }
    const bool anyFinite = std::isfinite(top);
    if (!anyFinite) top = 0.0;
    // Non-finite scores, +∞ included, rank one below the worst finite score: least attractive, yet
    // still matchable.
    const double replacement = anyFinite ? bottom - 1.0 : -1.0;

    // Zero-cost padding makes the table square. Surplus rows land in columns past c and are
    // reported as −1.
    const std::size_t n = std::max(r, c);
    std::vector<std::int64_t> cost(n * n, 0);
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < c && j < scores[i].size(); ++j) {
            // Subtracting from top turns the best score into the lowest cost. For {0.9, 0.2} and
            // {0.8, NaN} the costs are 0, 700000 and 100000, 1700000. Crossing over totals 800000
            // against 1700000, so the rows get columns 1 and 0.
            const double score = std::isfinite(scores[i][j]) ? scores[i][j] : replacement;
            // Bounded so that no sum of potentials can overflow.
            const double scaled = std::clamp((top - score) * 1'000'000.0, 0.0, 1e15);
            cost[i * n + j] = std::llround(scaled);
        }
    const auto matched = solve(cost, n);
    std::vector<int> result(r, -1);
    for (std::size_t i = 0; i < r; ++i)
        result[i] = matched[i] >= 0 && static_cast<std::size_t>(matched[i]) < c ? matched[i] : -1;
    return result;
}

// Finds a minimum-cost matching by shortest augmenting paths, adding one row at a time in O(n³)
// overall. Indices count from 1: p[j] is the row holding column j, 0 means free, and column 0 is a
// virtual start for the new row. The potentials keep cost − u − v at zero or above, and at zero
// for matched pairs.
std::vector<int> HungarianAssignment::solve(const std::vector<std::int64_t>& cost, std::size_t n) {
    constexpr std::int64_t INF = (std::int64_t{1} << 61) - 1;
    std::vector<std::int64_t> u(n + 1, 0), v(n + 1, 0);
    std::vector<std::size_t> p(n + 1, 0), way(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::vector<std::int64_t> minv(n + 1, INF);
        std::vector<char> used(n + 1, 0);
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            std::int64_t delta = INF;
            std::size_t j1 = 0;
            // minv[j] is the cheapest known reduced cost from the visited columns' rows to column
            // j, and way[j] the column it came from. The nearest unvisited column is entered next.
            for (std::size_t j = 1; j <= n; ++j) {
                if (used[j]) continue;
                const std::int64_t cur = cost[(i0 - 1) * n + (j - 1)] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            // Shifting by delta brings the edge to j1 down to zero while matched pairs already
            // visited stay at zero.
            for (std::size_t j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // A free column ends the search. Walking back along way gives each column its
        // predecessor's row, so earlier rows stay matched and the new row gains a place.
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> result(n, -1);
    for (std::size_t j = 1; j <= n; ++j)
        if (p[j] != 0) result[p[j] - 1] = static_cast<int>(j - 1);
    return result;
}

}  // namespace velmarin
