/*
 * Checks clustering by centroid linkage at two levels: the raw list of merges, and the labels cut
 * from it. The merges are compared with stored SciPy and fastcluster results and with a slow
 * search over a full distance table written here, on inputs large and repetitive enough to reach
 * the fallbacks, threads and both kernel sets. The clustering tests cover scaling to unit length,
 * threshold limits, the cut, label numbering and the result when the linkage fails. Each merge
 * takes four doubles: two cluster ids, their distance and the size of the new cluster.
 */
#include "speech/engine/AHCClustering.h"
#include "speech/engine/CentroidLinkage.h"

#include "SpeechLogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>

namespace velmarin {
namespace {

using Rows = std::vector<std::vector<double>>;
using Level = LogLevel;

// The path comes from a build-time macro, so the working directory doesn't matter. If the file
// can't be read, the parser throws and the test fails instead of comparing nothing.
nlohmann::json linkageReference() {
    std::ifstream in(std::string(VELMARIN_TEST_SOURCE_DIR) + "/speech/fixtures/linkage_reference.json");
    return nlohmann::json::parse(in);
}

// Needs at least one row, and rows of equal length: the width is taken from the first row, and
// size() - 1 would wrap around for an empty set. Merging n rows takes n - 1 steps, so 3 rows give
// 8 values.
std::vector<double> linkageOf(const Rows& rows) {
    std::vector<double> flat;
    for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
    std::vector<double> out(4 * (rows.size() - 1));
    EXPECT_EQ(computeCentroidLinkage(flat.data(), rows.size(), rows[0].size(), out.data(), out.size()), 0);
    return out;
}

// Ids and sizes are whole numbers and have to match exactly; only the distance is given room for
// rounding.
void expectSameLinkage(const std::vector<double>& ours, const nlohmann::json& reference) {
    ASSERT_EQ(ours.size(), 4 * reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        SCOPED_TRACE("merge " + std::to_string(i));
        EXPECT_EQ(ours[4 * i], reference[i][0].get<double>());
        EXPECT_EQ(ours[4 * i + 1], reference[i][1].get<double>());
        EXPECT_NEAR(ours[4 * i + 2], reference[i][2].get<double>(), 1e-9);
        EXPECT_EQ(ours[4 * i + 3], reference[i][3].get<double>());
    }
}

TEST(CentroidLinkage, MatchesScipyAndFastclusterOnRandomSets) {
    const auto reference = linkageReference();
    int inversions = 0;
    for (const auto& c : reference["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const Rows points = c["points"].get<Rows>();
        const auto ours = linkageOf(points);
        expectSameLinkage(ours, c["scipy"]);
        expectSameLinkage(ours, c["fastcluster"]);
        inversions += c["inversions"].get<int>();
    }
    EXPECT_GT(inversions, 0) << "the reference sets should exercise non-monotone merges";
}

TEST(CentroidLinkage, KeepsAnInversionInMergeOrder) {
    // a and b merge first at 1.0; their midpoint is 0.9 from k.
    const auto ours = linkageOf({{0, 0}, {1, 0}, {0.5, 0.9}});
    // The merged pair gets id 3, the first after the three rows, so the second merge is 2 with 3.
    // The computed distance stands in for itself here, which keeps this comparison exact for the
    // other values; the next line checks it with a tolerance.
    EXPECT_EQ(ours, (std::vector<double>{0, 1, 1.0, 2, 2, 3, ours[6], 3}));
    EXPECT_NEAR(ours[6], 0.9, 1e-15);
}

// Status 1 stands for a null pointer or rows without columns, 2 for too many rows, 3 for an output
// shorter than 4 * (rows - 1), and 0 for success.
TEST(CentroidLinkage, StatusForBadArguments) {
    double data[4] = {0, 1, 2, 3};
    double out[8] = {};
    EXPECT_EQ(computeCentroidLinkage(nullptr, 2, 2, out, 4), 1);
    EXPECT_EQ(computeCentroidLinkage(data, 2, 2, nullptr, 4), 1);
    EXPECT_EQ(computeCentroidLinkage(data, 2, 0, out, 4), 1);
    // The count has to be refused before any row is read, because data holds only four values.
    // 2^31 is one more than a 32-bit int can hold.
    EXPECT_EQ(computeCentroidLinkage(data, std::size_t{1} << 31, 2, out, 4), 2);
    EXPECT_EQ(computeCentroidLinkage(data, 2, 2, out, 3), 3);
    EXPECT_EQ(computeCentroidLinkage(data, 2, 2, out, 4), 0);
}

// Rows a linkage can't order (a distance that is no number, or one too large
// to hold) end in a failure status, never in a merge with no partner.
const struct UnorderableRows {
    const char* name;
    // Every set has two columns, a width the linkage test passes as a fixed number. The clustering
    // test reuses the table but takes only the sets with values that aren't finite.
    Rows rows;
} unorderableRows[] = {
    {"every row not a number", {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}},
    {"every row infinite", {{INFINITY, INFINITY}, {-INFINITY, INFINITY}, {INFINITY, -INFINITY}}},
    {"one row not a number among finite ones", {{1, 0}, {0.9, 0.1}, {NAN, 0.5}}},
    {"one value infinite among finite ones", {{1, 0}, {0.9, 0.1}, {0.5, 0.5}, {0, INFINITY}}},
    {"squared distances too large for a double", {{1e200, 0}, {0, 1e200}, {-1e200, 0}}},
    // Each row's own squared norm fits; only the distance between opposite rows, up to four times that, does not.
    {"squared distances just past a double's", {{1e154, 0}, {0, 1e154}, {-1e154, 0}}},
    // The search runs in single precision, where these are infinite.
    {"values beyond single precision", {{1e40, 0}, {0, 1e40}, {-1e40, 0}, {0, -1e40}}},
    {"squared distances just past a float's", {{1.5e19, 0}, {0, 1.5e19}, {-1.5e19, 0}}},
};

// The last set shows how narrow the limit is: 1.5e19 squared is 2.25e38 and fits a float, which
// ends near 3.4e38, but opposite rows are 3e19 apart and 9e38 doesn't fit.
TEST(CentroidLinkage, RowsWithoutAnOrderAreAFailureStatus) {
    for (const auto& c : unorderableRows) {
        SCOPED_TRACE(c.name);
        std::vector<double> flat;
        for (const auto& r : c.rows) flat.insert(flat.end(), r.begin(), r.end());
        std::vector<double> out(4 * (c.rows.size() - 1), -7.0);
        EXPECT_EQ(computeCentroidLinkage(flat.data(), c.rows.size(), 2, out.data(), out.size()), 5);
    }
}

// Checked against the classic search over a full table of squared distances
// updated with the Lance-Williams formula for centroids.
void expectTableDrivenLinkage(const Rows& rows) {
    const std::size_t n = rows.size();
    const std::size_t d = rows[0].size();
    const auto ours = linkageOf(rows);

    // Holds squared distances throughout, as the update formula needs them; the root is taken only
    // for the comparison with the linkage.
    std::vector<std::vector<double>> table(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = 0; k < d; ++k) table[i][j] += (rows[i][k] - rows[j][k]) * (rows[i][k] - rows[j][k]);
            table[j][i] = table[i][j];
        }
    // Both are indexed by table row. A merged cluster lives on in the row of its first half under
    // a new id, while the row of the other half is retired.
    std::vector<int> sizes(n, 1), ids(n);
    // Rows still standing, in order: the search visits the same pairs as over all rows.
    std::vector<std::size_t> alive(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<int>(i);
    for (std::size_t i = 0; i < n; ++i) alive[i] = i;
    for (std::size_t step = 0; step + 1 < n; ++step) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t bi = 0, bj = 0;
        std::pair<int, int> bestIds{0, 0};
        for (std::size_t a = 0; a < alive.size(); ++a)
            for (std::size_t b = a + 1; b < alive.size(); ++b) {
                const std::size_t i = alive[a], j = alive[b];
                const std::pair<int, int> pairIds{std::min(ids[i], ids[j]), std::max(ids[i], ids[j])};
                // Among equal distances the pair with the smaller ids wins, compared by the lower
                // id first. Equal rows make many distances of zero, and without this rule the two
                // searches could pick different pairs and drift apart for good.
                if (table[i][j] < best || (table[i][j] == best && pairIds < bestIds)) {
                    best = table[i][j];
                    bestIds = pairIds;
                    bi = i;
                    bj = j;
                }
            }
        SCOPED_TRACE("merge " + std::to_string(step));
        // Fatal checks, because after one differing merge all later ids would differ too and bury
        // the first cause.
        ASSERT_EQ(ours[4 * step], bestIds.first);
        ASSERT_EQ(ours[4 * step + 1], bestIds.second);
        ASSERT_NEAR(ours[4 * step + 2], std::sqrt(best), 1e-9);
        ASSERT_EQ(ours[4 * step + 3], sizes[bi] + sizes[bj]);
        const double na = sizes[bi], nb = sizes[bj], m = na + nb;
        for (const std::size_t k : alive) {
            if (k == bi || k == bj) continue;
            // Gives the squared distance from k to the new centroid without touching coordinates.
            // Two single rows at squared distance 1, each 1.06 from k, give (1.06 + 1.06) / 2 - 1
            // / 4 = 0.81, so k is 0.9 away, nearer than the two rows were to each other. Both old
            // distances are read before the first is overwritten.
            const double updated = (na * table[bi][k] + nb * table[bj][k]) / m - na * nb * best / (m * m);
            table[bi][k] = table[k][bi] = updated;
        }
        sizes[bi] += sizes[bj];
        // Rows have the ids 0 to n - 1, so the cluster made in step s is n + s, the numbering the
        // linkage uses too.
        ids[bi] = static_cast<int>(n + step);
        alive.erase(std::find(alive.begin(), alive.end(), bj));
    }
}

// A block of 40 equal rows and some equal pairs force the double-precision
// fallbacks.
void expectTableDrivenLinkage(std::size_t n, std::size_t d) {
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    Rows rows(n, std::vector<double>(d));
    for (std::size_t i = 0; i < n; ++i) {
        // Rows 1 to 39 each copy the one before, which makes 40 equal rows with row 0. After that
        // rows 49, 59 and so on repeat their neighbour, so the pairs are spread over the whole
        // set.
        if ((i > 0 && i < 40) || i % 10 == 9) {
            rows[i] = rows[i - 1];
            continue;
        }
        for (double& x : rows[i]) x = normal(random);
    }
    expectTableDrivenLinkage(rows);
}

// Unit rows around a few directions, as speaker embeddings sit: rows of
// different groups are told apart by their leading coordinates, rows of one
// group only by whole ones, and every merge moves many rows' nearest cluster.
Rows groupedUnitRows(std::size_t n, std::size_t d, std::size_t groups) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> normal;
    Rows centres(groups, std::vector<double>(d));
    for (auto& centre : centres)
        for (double& x : centre) x = normal(random);
    Rows rows(n, std::vector<double>(d));
    for (std::size_t i = 0; i < n; ++i) {
        double norm = 0;
        for (std::size_t k = 0; k < d; ++k) {
            // Groups take turns by index, so neighbouring rows belong to different directions and
            // a group's members are spread over all blocks.
            rows[i][k] = centres[i % groups][k] + 0.8 * normal(random);
            norm += rows[i][k] * rows[i][k];
        }
        // norm holds the squared length up to here, hence the root.
        for (double& x : rows[i]) x /= std::sqrt(norm);
    }
    return rows;
}

TEST(CentroidLinkage, LargeSetsWithDuplicatesMatchATableDrivenSearch) {
    // Enough values for the threaded search; the second size also spans
    // several blocks of rows and shares each search among the threads.
    for (const auto& [n, d] : {std::pair<std::size_t, std::size_t>{240, 800}, {600, 480}}) {
        SCOPED_TRACE(std::to_string(n) + " rows");
        expectTableDrivenLinkage(n, d);
        // A fatal failure in the helper returns only from the helper. Without this check the test
        // would go on to the next, larger set.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(CentroidLinkage, WideAndPortableKernelsBothMatchATableDrivenSearch) {
    // The kernel choice outlasts the call that sets it, and the loop ends with the wide kernels
    // off. The destructor turns them on again on the early returns as well, so later tests aren't
    // affected.
    struct Restore {
        ~Restore() { allowWideLinkageKernels(true); }
    } restore;
    const Rows grouped = groupedUnitRows(520, 256, 6);
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide kernels" : "portable kernels");
        allowWideLinkageKernels(wide);
        expectTableDrivenLinkage(grouped);
        if (::testing::Test::HasFatalFailure()) return;
        expectTableDrivenLinkage(240, 800);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(AHCClustering, CutsAgreeWithScipyFlatClusters) {
    const auto reference = linkageReference();
    const AHCClustering ahc;
    int compared = 0;
    for (const auto& c : reference["cases"]) {
        const Rows points = c["points"].get<Rows>();
        // The thresholds are keys of a JSON object and so arrive as text, which is why they go
        // through std::stod.
        for (const auto& [threshold, labels] : c["cuts"].items()) {
            SCOPED_TRACE(c["name"].get<std::string>() + " at " + threshold);
            EXPECT_EQ(ahc.cluster(points, std::stod(threshold)), labels.get<std::vector<int>>());
            ++compared;
        }
    }
    // Without this, a reference file with no cuts would pass without comparing anything.
    EXPECT_GE(compared, 10);
}

TEST(AHCClustering, SmallInputs) {
    const AHCClustering ahc;
    EXPECT_TRUE(ahc.cluster({}, 0.6).empty());
    EXPECT_EQ(ahc.cluster({{0.3, 0.4}}, 0.6), std::vector<int>{0});
    // The linkage refuses rows without columns with status 1, and a failed linkage gives each row
    // its own label. One shared label is expected here, so this input can't take that path.
    EXPECT_EQ(ahc.cluster({{}, {}, {}}, 0.6), (std::vector<int>{0, 0, 0}));
    testing::SpeechLogCapture log;
    // Zero is inside the allowed range and logs nothing. Equal rows are at distance 0, so their
    // merging shows that a distance equal to the threshold is still within it.
    EXPECT_EQ(ahc.cluster({{1, 2}, {1, 2}}, 0.0), (std::vector<int>{0, 0}));
    EXPECT_TRUE(log.messages(Level::warning).empty());
}

TEST(AHCClustering, OrthogonalRowsAtTwoThresholds) {
    const AHCClustering ahc;
    // Unit vectors at a right angle are sqrt(2), about 1.414, apart: more than 0.6, less than 1.5.
    const Rows rows = {{1, 0}, {0, 1}};
    EXPECT_EQ(ahc.cluster(rows, 0.6), (std::vector<int>{0, 1}));
    EXPECT_EQ(ahc.cluster(rows, 1.5), (std::vector<int>{0, 0}));
    // Length does not matter: rows are normalised first.
    EXPECT_EQ(ahc.cluster({{7, 0}, {0, 0.1}}, 1.5), (std::vector<int>{0, 0}));
}

// Two unit vectors are at most 2 apart, so a threshold above 2 can't join more than 2 does.
TEST(AHCClustering, ThresholdClamp) {
    const Rows orthogonal = {{1, 0}, {0, 1}};
    // The first two rows become equal once scaled, so they share a label even at threshold 0. That
    // tells a NaN treated as 0 from one that skips the clustering, which would give 0, 1, 2.
    const Rows sameDirection = {{1, 0}, {2, 0}, {0, 1}};
    struct Case {
        const char* name;
        double threshold;
        Rows rows;
        std::vector<int> labels;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"3 is treated as 2", 3.0, orthogonal, {0, 0}, "Clustering threshold 3.0 outside [0, 2]; clamping"},
        {"-1 is treated as 0", -1.0, orthogonal, {0, 1}, "Clustering threshold -1.0 outside [0, 2]; clamping"},
        {"NaN is treated as 0",
         std::numeric_limits<double>::quiet_NaN(),
         sameDirection,
         {0, 0, 1},
         "Clustering threshold is NaN; disabling AHC merging"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SpeechLogCapture log;
        EXPECT_EQ(AHCClustering().cluster(c.rows, c.threshold), c.labels);
        // Comparing the whole list also shows that the warning is logged exactly once.
        EXPECT_EQ(log.messages(Level::warning), std::vector<std::string>{c.warning});
    }
}

TEST(AHCClustering, LabelsByFirstAppearance) {
    // A, B, A' with A' near A and B far.
    EXPECT_EQ(AHCClustering().cluster({{1, 0, 0}, {0, 0, 1}, {0.99, 0.05, 0}}, 0.6), (std::vector<int>{0, 1, 0}));
    // New labels are handed out in order of first sight: 5 becomes 0, 2 becomes 1 and 9 becomes 2.
    EXPECT_EQ(AHCClustering::remapClusterIds({5, 2, 5, 9, 2}), (std::vector<int>{0, 1, 0, 2, 1}));
}

TEST(AHCClustering, CutTakesTheFirstNodeWithinTheThresholdWholeWithInversions) {
    // Node 3 (a, b) at 1.0, node 4 (3, k) at 0.9: cutting at 0.95 stops at the
    // root, which is within the threshold although its child is not.
    const std::vector<double> linkage = {0, 1, 1.0, 2, 2, 3, 0.9, 3};
    EXPECT_EQ(AHCClustering::assignmentsFromDendrogram(linkage, 3, 0.95), (std::vector<int>{0, 0, 0}));
    // Neither merge is within 0.5, so each leaf ends up alone, and the labels show the order of
    // the walk. From the root, node 3 comes before leaf 2, and inside node 3 leaf 1 comes before
    // leaf 0, so leaf 1 gets label 0. The numbers are raw here; remapClusterIds would turn them
    // into order of appearance.
    EXPECT_EQ(AHCClustering::assignmentsFromDendrogram(linkage, 3, 0.5),
              (std::vector<int>{1, 0, 2}));  // right subtree first
    // A malformed tree still labels every leaf.
    const std::vector<double> broken = {7, 9, 0.1, 2, -1, -1, 0.2, 3};
    // With three leaves the valid ids are 0 to 4, so 7, 9 and -1 name no node. Only the count and
    // the sign of the labels are checked, not which leaves go together.
    const auto labels = AHCClustering::assignmentsFromDendrogram(broken, 3, 1.0);
    EXPECT_EQ(labels.size(), 3u);
    for (int label : labels) EXPECT_GE(label, 0);
}

TEST(AHCClustering, EmbeddingsThatAreNoNumbersGiveSingletons) {
    // Scaled to unit length first, so only values that are not finite stay unorderable.
    for (const auto& c : unorderableRows) {
        // Leaves out the sets that are finite throughout: even rows of 1e200 have ordinary
        // distances once scaled to unit length.
        if (std::all_of(c.rows.begin(), c.rows.end(), [](const auto& row) {
                return std::all_of(row.begin(), row.end(), [](double x) { return std::isfinite(x); });
            }))
            continue;
        SCOPED_TRACE(c.name);
        testing::SpeechLogCapture log;
        std::vector<int> singletons(c.rows.size());
        for (std::size_t i = 0; i < singletons.size(); ++i) singletons[i] = static_cast<int>(i);
        // One bad row costs the whole batch its clusters. {1, 0} and {0.9, 0.1} are only about
        // 0.11 apart after scaling and would merge at 0.6, yet they get separate labels when a NaN
        // row is among them.
        EXPECT_EQ(AHCClustering().cluster(c.rows, 0.6), singletons);
        EXPECT_EQ(log.messages(Level::error), std::vector<std::string>{"fastcluster failed with status 5"});
    }
}

TEST(AHCClustering, FailingLinkageGivesSingletons) {
    testing::SpeechLogCapture log;
    // The linkage function is passed in, so a failure can be forced whatever the input is. The
    // first two rows are equal and would share a label after a successful linkage, which makes 0,
    // 1, 2 proof of the failure path.
    const AHCClustering ahc(speechLogger("OfflineAHC"),
                            [](const double*, std::size_t, std::size_t, double*, std::size_t) { return 4; });
    EXPECT_EQ(ahc.cluster({{1, 0}, {1, 0}, {0, 1}}, std::numeric_limits<double>::quiet_NaN()),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(log.messages(Level::error), std::vector<std::string>{"fastcluster failed with status 4"});
    EXPECT_TRUE(log.messages(Level::warning).empty()) << "threshold warnings only follow a successful linkage";
}

}  // namespace
}  // namespace velmarin
