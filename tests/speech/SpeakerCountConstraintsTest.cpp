/*
 * Covers the chain that turns speaker limits into labels, one stage at a time. Limits are resolved
 * against the number of embeddings, VBx output outside them is clustered again with k-means, and
 * speakers of the same window are then matched to different clusters. Fixed seeds make the input
 * and the k-means draws repeatable. The matching is compared with a brute-force search on small
 * matrices.
 */
#include "speech/engine/SpeakerCountConstraints.h"
#include "speech/engine/VBxClustering.h"

#include "SpeechLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace velmarin {
namespace {

using Rows = std::vector<std::vector<double>>;
using Level = LogLevel;

TEST(SpeakerCountConstraints, Resolve) {
    struct Case {
        const char* name;
        int embeddings;
        // An empty exact count with a range means the number is still open. When both bounds meet,
        // the result carries the exact count too, as in {2, 2, 2}.
        std::optional<int> exact, min, max;
        SpeakerCountConstraints expected;
        // Null means that no warning may be logged.
        const char* warning;
    };
    // An exact count replaces both bounds and is cut to the number of embeddings: 8 of 5 becomes
    // 5. Bounds below 1 are raised to 1, and so is the upper bound when there are no embeddings.
    // When the bounds contradict each other, the upper one stays and the lower one gives way.
    const std::vector<Case> cases = {
        {"exact count above the embeddings", 5, 8, {}, {}, {5, 5, 5}, nullptr},
        {"exact count overrides the bounds", 10, 3, 1, 9, {3, 3, 3}, nullptr},
        {"contradictory bounds",
         6,
         {},
         3,
         2,
         {2, 2, 2},
         "minSpeakers (3) > maxSpeakers (2); clamping minSpeakers to 2"},
        {"nothing set", 4, {}, {}, {}, {std::nullopt, 1, 4}, nullptr},
        {"no embeddings", 0, {}, {}, {}, {1, 1, 1}, nullptr},
        {"zero and negative bounds", 7, {}, -3, 0, {1, 1, 1}, nullptr},
        {"range kept", 9, {}, 2, 4, {std::nullopt, 2, 4}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a warning from one case can't be counted in the next.
        testing::SpeechLogCapture log;
        EXPECT_EQ(SpeakerCountConstraints::resolve(c.embeddings, c.exact, c.min, c.max), c.expected);
        const auto warnings = log.messages(Level::warning);
        if (c.warning)
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(warnings.empty());
    }
    testing::SpeechLogCapture log;
    SpeakerCountConstraints::resolve(4, {}, {}, {});
    EXPECT_EQ(log.messages(Level::debug),
              std::vector<std::string>{"Resolved constraints: numSpeakers=nil, min=1, max=4"});
}

// Ties the generator to exact outputs. A change to it would alter the seeded centroids and with
// them the clusters, without any other sign of failure.
TEST(KMeansClustering, GeneratorGoldenDraws) {
    KMeansClustering::SeededRNG zero{0};
    EXPECT_EQ(zero.next(), 0x14057b7ef767814fULL);
    EXPECT_EQ(zero.next(), 0x1a08ee1184ba6d32ULL);
    EXPECT_EQ(zero.next(), 0x9af678222e728119ULL);
    KMeansClustering::SeededRNG fortyTwo{42};
    EXPECT_EQ(fortyTwo.next(), 0x91778aed87ee5eb1ULL);
    EXPECT_EQ(fortyTwo.next(), 0x39b7f8a5c64cf56cULL);

    // Multiply-high with rejection; the last bound rejects about half of all draws.
    KMeansClustering::SeededRNG rng{0};
    // One generator serves the whole list, so each expected draw depends on the bounds before it,
    // including the draws they rejected. Reordering or adding a bound changes what follows.
    const std::vector<std::uint64_t> bounds = {10, 7, 3, 1000003, (std::uint64_t{1} << 63) + 5};
    const std::vector<std::uint64_t> draws = {0, 0, 1, 401217, 5173017058692594437ULL};
    for (std::size_t i = 0; i < bounds.size(); ++i) EXPECT_EQ(rng.uniform(bounds[i]), draws[i]) << bounds[i];

    // The shuffle that picks the first centroids.
    KMeansClustering::SeededRNG shuffle{0};
    Rows rows;
    // Each row holds its own index, so the centroids show directly which rows the shuffle picked.
    // The value 4 coming back unchanged also shows that the rows are not normalised at this step.
    for (int i = 0; i < 6; ++i) rows.push_back({static_cast<double>(i)});
    EXPECT_EQ(KMeansClustering::initializeCentroids(rows, 3, shuffle), (Rows{{0}, {1}, {4}}));
}

// Gives 24 noisy rows around the three axes, eight per group. Row i belongs to group i % 3, and
// the label checks in several tests rely on that. The exact noise may differ between standard
// libraries, so those tests compare groupings and not values.
Rows threeGroups() {
    std::mt19937_64 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    const Rows centres = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Rows rows;
    for (int i = 0; i < 24; ++i) {
        // A copy, so the noise doesn't build up in the centre itself.
        auto row = centres[static_cast<std::size_t>(i % 3)];
        for (double& x : row) x += noise(random);
        rows.push_back(row);
    }
    return rows;
}

TEST(KMeansClustering, SeparatesGroupsAndRepeatsItself) {
    const Rows rows = threeGroups();
    const auto first = KMeansClustering::clusterWithCentroids(rows, 3, 100, 5);
    const auto again = KMeansClustering::clusterWithCentroids(rows, 3, 100, 5);
    EXPECT_EQ(first.clusters, again.clusters);
    // Exact equality of doubles is intended: the same arguments must repeat each step, not just
    // come close.
    EXPECT_EQ(first.centroids, again.centroids);
    ASSERT_EQ(first.centroids.size(), 3u);
    // Cluster numbers are arbitrary, so each row is compared with the first row of its group
    // rather than with a fixed label.
    for (std::size_t i = 3; i < rows.size(); ++i) EXPECT_EQ(first.clusters[i], first.clusters[i % 3]);
    // Without this, putting all rows into one cluster would pass the loop above.
    EXPECT_EQ(std::set<int>(first.clusters.begin(), first.clusters.end()).size(), 3u);
}

TEST(KMeansClustering, EdgeShapes) {
    // Input that can't be clustered gives an answer rather than an error: no rows give no labels,
    // while rows without columns or a request for zero clusters put each row in cluster 0.
    EXPECT_TRUE(KMeansClustering::clusterWithCentroids({}, 2, 10, 0).clusters.empty());
    const auto emptyRows = KMeansClustering::clusterWithCentroids({{}, {}}, 2, 10, 0);
    EXPECT_EQ(emptyRows.clusters, (std::vector<int>{0, 0}));
    EXPECT_TRUE(emptyRows.centroids.empty());
    EXPECT_EQ(KMeansClustering::clusterWithCentroids({{1}, {2}}, 0, 10, 0).clusters, (std::vector<int>{0, 0}));
    // At least as many clusters as rows: every row alone, rows as they are.
    const Rows raw = {{3, 4}, {0, 2}};
    const auto alone = KMeansClustering::clusterWithCentroids(raw, 5, 10, 0);
    EXPECT_EQ(alone.clusters, (std::vector<int>{0, 1}));
    EXPECT_EQ(alone.centroids, raw);
    // No iterations: zero labels and the shuffled, normalised seeds.
    const auto none = KMeansClustering::clusterWithCentroids(threeGroups(), 2, 0, 0);
    EXPECT_EQ(none.clusters, std::vector<int>(24, 0));
    ASSERT_EQ(none.centroids.size(), 2u);
    // The inner product of a centroid with itself is its squared length, which is 1 after
    // normalising.
    EXPECT_NEAR(std::inner_product(none.centroids[0].begin(), none.centroids[0].end(), none.centroids[0].begin(), 0.0),
                1.0, 1e-12);
    // An empty cluster restarts from a row.
    KMeansClustering::SeededRNG rng{0};
    // Both rows are in cluster 0, whose mean is (0.5, 0.5), not scaled to unit length. Cluster 1
    // has no rows, and which row it restarts from depends on the draw, so either is accepted.
    const auto updated = KMeansClustering::updateCentroids({{1, 0}, {0, 1}}, {0, 0}, 2, 2, rng);
    EXPECT_EQ(updated[0], (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(updated[1] == (std::vector<double>{1, 0}) || updated[1] == (std::vector<double>{0, 1}));
}

// Builds the parts of a VBx result that applyConstraints works from. All rows get label 0 whatever
// gamma says, and the cluster count is the number of weights.
VBxOutput vbxWith(const std::vector<double>& pi, const Rows& gamma) {
    VBxOutput out;
    out.pi = pi;
    out.gamma = gamma;
    out.numClusters = static_cast<int>(pi.size());
    out.hardClusters = {std::vector<int>(gamma.size(), 0)};
    out.elbos = {-1.0, -0.5};
    return out;
}

TEST(ApplyConstraints, LeavesCountsInsideTheRangeAlone) {
    const Rows rows = threeGroups();
    // Cluster 0 wins each row while two weights are active, so the count is 1 by rows and 2 by
    // weights. Both lie inside [1, 3].
    const VBxOutput input = vbxWith({0.5, 0.5}, Rows(24, {0.9, 0.1}));
    EXPECT_FALSE(VBxClustering::applyConstraints(input, rows, std::nullopt).wasAdjusted);
    const auto kept = VBxClustering::applyConstraints(input, rows, SpeakerCountConstraints{{}, 1, 3});
    EXPECT_FALSE(kept.wasAdjusted);
    EXPECT_EQ(kept.hardClusters, input.hardClusters);
}

TEST(ApplyConstraints, ReclustersWhenTheActiveCountIsOutside) {
    // Three rows win (assigned 3, inside [2, 4]) but five weights are active.
    Rows gamma;
    for (int i = 0; i < 24; ++i) {
        std::vector<double> row(5, 0.01);
        // Each row of responsibilities sums to 0.96 + 4 * 0.01 = 1, with clusters 0, 1 and 2
        // winning in turn.
        row[static_cast<std::size_t>(i % 3)] = 0.96;
        gamma.push_back(row);
    }
    testing::SpeechLogCapture log;
    const VBxOutput out = VBxClustering::applyConstraints(vbxWith({0.2, 0.2, 0.2, 0.2, 0.2}, gamma), threeGroups(),
                                                          SpeakerCountConstraints{{}, 2, 4});
    EXPECT_TRUE(out.wasAdjusted);
    EXPECT_EQ(out.originalClusterCount, 5);
    // The target is the bound that was crossed: 5 is above 4, so 4 clusters are made.
    EXPECT_EQ(out.numClusters, 4);
    EXPECT_EQ(out.centroids.size(), 4u);
    ASSERT_EQ(out.hardClusters.size(), 1u);
    EXPECT_EQ(out.hardClusters[0].size(), 24u);
    // After an adjustment pi still describes the five old clusters while numClusters and the
    // centroids describe the four new ones. Code that indexes pi by a new label would mix the two.
    EXPECT_EQ(out.pi.size(), 5u) << "weights, responsibilities and ELBOs are carried over";
    EXPECT_EQ(out.elbos, (std::vector<double>{-1.0, -0.5}));
    EXPECT_EQ(log.messages(Level::info),
              std::vector<std::string>{"Speaker count 5 outside bounds [2, 4]; re-clustering to 4"});
}

// One speaker is below the minimum of 3, so the count is raised.
TEST(ApplyConstraints, RaisesTooFewSpeakersAndKeepsTheBestSeed) {
    const Rows rows = threeGroups();
    const VBxOutput out = VBxClustering::applyConstraints(vbxWith({1.0}, Rows(24, {1.0})), rows,
                                                          SpeakerCountConstraints{3, 3, 3});
    EXPECT_EQ(out.originalClusterCount, 1);
    ASSERT_EQ(out.hardClusters.size(), 1u);
    const auto& labels = out.hardClusters[0];
    // The best of the ten seeds finds the three groups.
    for (std::size_t i = 3; i < labels.size(); ++i) EXPECT_EQ(labels[i], labels[i % 3]);
    EXPECT_EQ(std::set<int>(labels.begin(), labels.end()).size(), 3u);
}

TEST(ApplyConstraints, TargetAtLeastTheEmbeddingsGivesEachItsOwn) {
    const Rows rows = {{3, 4}, {1, 0}};
    const VBxOutput out = VBxClustering::applyConstraints(vbxWith({1.0}, Rows(2, {1.0})), rows,
                                                          SpeakerCountConstraints{2, 2, 2});
    EXPECT_EQ(out.hardClusters[0], (std::vector<int>{0, 1}));
    // The centroids are the rows themselves, with {3, 4} not scaled to length 1.
    EXPECT_EQ(out.centroids, rows);
}

// Tries each way of giving rows different columns and returns the highest total. It needs at least
// one row, and the work grows with the factorial of the longer side, 720 orders for six.
double bestTotalByBruteForce(const Rows& scores) {
    const std::size_t r = scores.size(), c = scores[0].size();
    // Sized by the longer side so that a tall matrix works too. With 3 rows and 2 columns the
    // entries are 0, 1 and 2, and the row that gets 2 stays unmatched.
    std::vector<int> columns(std::max(r, c));
    // next_permutation returns false after the last order, so the search has to start from the
    // sorted one to visit them all.
    std::iota(columns.begin(), columns.end(), 0);
    double best = -std::numeric_limits<double>::infinity();
    do {
        double total = 0;
        for (std::size_t i = 0; i < r; ++i)
            if (static_cast<std::size_t>(columns[i]) < c) total += scores[i][static_cast<std::size_t>(columns[i])];
        best = std::max(best, total);
    } while (std::next_permutation(columns.begin(), columns.end()));
    return best;
}

TEST(HungarianAssignment, EqualsBruteForceUpToSixBySix) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // The draws are scaled by 0.25, giving 0, 0.25, 0.5 or 0.75, which doubles hold exactly. Odd
    // trials use these and even ones the continuous scores.
    std::uniform_int_distribution<int> coarse(0, 3);  // many ties
    int checked = 0;
    for (std::size_t r = 1; r <= 6; ++r)
        for (std::size_t c = 1; c <= 6; ++c)
            for (int trial = 0; trial < 6; ++trial) {
                Rows scores(r, std::vector<double>(c));
                for (auto& row : scores)
                    for (double& x : row) x = trial % 2 ? coarse(random) * 0.25 : uniform(random);
                const auto matched = HungarianAssignment::maxScoreAssignment(scores);
                ASSERT_EQ(matched.size(), r);
                double total = 0;
                std::set<int> used;
                for (std::size_t i = 0; i < r; ++i) {
                    // A negative entry marks a row without a column, as happens when there are
                    // more rows than columns.
                    if (matched[i] < 0) continue;
                    ASSERT_LT(matched[i], static_cast<int>(c));
                    ASSERT_TRUE(used.insert(matched[i]).second) << "column used twice";
                    total += scores[i][static_cast<std::size_t>(matched[i])];
                }
                // Scores can be negative, and a matching must still be complete: a row isn't left
                // out because its score would lower the total.
                EXPECT_EQ(used.size(), std::min(r, c)) << "every row or every column is matched";
                // Totals are compared, not columns, because tied scores allow several best
                // matchings.
                EXPECT_NEAR(total, bestTotalByBruteForce(scores), 1e-5) << r << "x" << c;
                ++checked;
            }
    // 6 row counts times 6 column counts times 6 trials are 216, which shows that no shape was
    // skipped.
    EXPECT_EQ(checked, 216);
}

TEST(HungarianAssignment, ShapesTiesAndNonFiniteScores) {
    EXPECT_TRUE(HungarianAssignment::maxScoreAssignment({}).empty());
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{}, {}}), (std::vector<int>{-1, -1}));
    // Both rows score highest in column 1. Giving it to row 0 totals 0.9 + 0.7 = 1.6, against 0.5
    // + 0.8 = 1.3 the other way round.
    const auto wide = HungarianAssignment::maxScoreAssignment({{0.1, 0.9, 0.5}, {0.2, 0.8, 0.7}});
    EXPECT_EQ(wide, (std::vector<int>{1, 2}));
    // Rows 0 and 2 give 0.9 + 0.7 = 1.6, so row 1 is left with -1 although it likes column 0
    // nearly as much.
    const auto tall = HungarianAssignment::maxScoreAssignment({{0.9, 0.1}, {0.8, 0.2}, {0.1, 0.7}});
    EXPECT_EQ(tall, (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{0.5, 0.5}}), std::vector<int>{0})
        << "ties go to the lower column";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and infinities must not upset the search. Row 0 takes its finite score and leaves column
    // 0 to the positive infinity of row 1.
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{nan, -0.9}, {inf, -inf}}), (std::vector<int>{1, 0}));
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{nan, nan}}), std::vector<int>{0});
    // Here the numbers are costs of a 3 by 3 matrix stored row by row, and the lowest total wins:
    // 1 + 2 + 2 = 5. The function tested above looks for the highest instead.
    EXPECT_EQ(HungarianAssignment::solve({4, 1, 3, 2, 0, 5, 3, 2, 2}, 3), (std::vector<int>{1, 0, 2}));
}

TEST(ConstrainedClusterAssignment, LocalSpeakersOfOneWindowNeverShareACluster) {
    const Rows scores = {
        {0.9, 0.8},               // window 0: both prefer cluster 0
        {0.95, 0.1}, {0.2, 0.3},  // window 1, alone
        {0.7, 0.6},               // window 2: three speakers, two clusters
        {0.1, 0.9},  {0.8, 0.0},
    };
    // In window 0 the labels 1 and 0 total 0.8 + 0.95 = 1.75, against 0.9 + 0.1 = 1.0. In window 2
    // the best pair is 0.9 + 0.8, so the speaker at {0.7, 0.6} gets -2, the label for no cluster.
    const auto labels = ConstrainedClusterAssignment::assign(scores, {0, 0, 1, 2, 2, 2});
    EXPECT_EQ(labels, (std::vector<int>{1, 0, 1, -2, 1, 0}));
    // Two window numbers for six score rows don't fit together, so no row is assigned.
    EXPECT_EQ(ConstrainedClusterAssignment::assign(scores, {0, 1}), std::vector<int>(6, -2));

    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Rows many(90, std::vector<double>(4));
    std::vector<int> windows(90);
    for (std::size_t i = 0; i < many.size(); ++i) {
        for (double& x : many[i]) x = uniform(random);
        // Three rows in a row share a window, giving 30 windows. Four clusters leave room for all
        // three speakers, so three different labels are expected in each.
        windows[i] = static_cast<int>(i / 3);
    }
    const auto assigned = ConstrainedClusterAssignment::assign(many, windows);
    for (std::size_t w = 0; w < 30; ++w) {
        std::set<int> clusters(assigned.begin() + static_cast<long>(3 * w),
                               assigned.begin() + static_cast<long>(3 * w + 3));
        EXPECT_EQ(clusters.size(), 3u) << "window " << w;
    }
}

}  // namespace
}  // namespace velmarin
