/*
 * Checks speaker clustering against stored reference runs and small hand-made edge cases. The
 * tests that go through refine build a VBxClustering from a config and a psi vector, hand over
 * feature rows with one starting label per row, and inspect the returned gamma, pi, elbos and
 * cluster count. Two tests call the static runVBx instead, which takes flat arrays with explicit
 * sizes, to reach a zero iteration count and sizes with no data behind them. Where a problem is
 * reported by log message and not by exception, a log capture is created before the call.
 */
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/VBxClustering.h"

#include "SpeechLogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace velmarin {
namespace {

using Rows = std::vector<std::vector<double>>;
using Level = LogLevel;

nlohmann::json vbxReference() {
    std::ifstream in(std::string(VELMARIN_TEST_SOURCE_DIR) + "/speech/fixtures/vbx_reference.json");
    // Parsing a stream that did not open throws, so an absent fixture fails the test instead of
    // leaving it with no cases to check.
    return nlohmann::json::parse(in);
}

// Just these four settings come from the case. The others keep their defaults, so changing a
// default that refine uses also moves the results away from the stored numbers.
OfflineDiarizerConfig configFor(const nlohmann::json& c) {
    OfflineDiarizerConfig config;
    config.clustering.warmStartFa = c["Fa"].get<double>();
    config.clustering.warmStartFb = c["Fb"].get<double>();
    config.vbx.maxIterations = c["maxIterations"].get<int>();
    config.vbx.convergenceTolerance = c["epsilon"].get<double>();
    return config;
}

TEST(VBxClustering, MatchesTheReferenceIterations) {
    const auto reference = vbxReference();
    for (const auto& c : reference["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const VBxClustering vbx(configFor(c), c["psi"].get<std::vector<double>>());
        const VBxOutput out = vbx.refine(c["rho"].get<Rows>(), c["labels"].get<std::vector<int>>());
        const Rows gamma = c["gamma"].get<Rows>();
        const auto pi = c["pi"].get<std::vector<double>>();
        const auto elbos = c["elbos"].get<std::vector<double>>();

        // Sizes are asserted, not merely expected, because the loops below index both sides and
        // must not run past a shorter result.
        ASSERT_EQ(out.gamma.size(), gamma.size());
        for (std::size_t t = 0; t < gamma.size(); ++t) {
            ASSERT_EQ(out.gamma[t].size(), gamma[t].size());
            for (std::size_t s = 0; s < gamma[t].size(); ++s)
                EXPECT_NEAR(out.gamma[t][s], gamma[t][s], 1e-9) << "row " << t;
        }
        ASSERT_EQ(out.pi.size(), pi.size());
        for (std::size_t s = 0; s < pi.size(); ++s) EXPECT_NEAR(out.pi[s], pi[s], 1e-9);
        ASSERT_EQ(out.elbos.size(), elbos.size());
        // The tolerance grows with the size of the value: a reference of -2500 allows 2.5e-6,
        // while one of 0.3 keeps the plain 1e-9.
        for (std::size_t i = 0; i < elbos.size(); ++i)
            EXPECT_NEAR(out.elbos[i], elbos[i], 1e-9 * std::max(1.0, std::abs(elbos[i])));

        EXPECT_EQ(out.numClusters, static_cast<int>(pi.size()));
        ASSERT_EQ(out.hardClusters.size(), 1u);
        // max_element returns the first maximum, so a tie between speakers goes to the lower
        // index.
        for (std::size_t t = 0; t < gamma.size(); ++t)
            EXPECT_EQ(out.hardClusters[0][t], std::max_element(gamma[t].begin(), gamma[t].end()) - gamma[t].begin());
        EXPECT_TRUE(out.centroids.empty());
        EXPECT_FALSE(out.wasAdjusted);
        EXPECT_FALSE(out.originalClusterCount);
    }
}

TEST(VBxClustering, OneSpeaker) {
    const Rows rho = {{1, 2}, {-1, 0.5}, {3, 3}};
    // An empty label list must act like putting every row in cluster 0. With one speaker each
    // posterior is exactly 1, hence the exact comparisons.
    for (const std::vector<int>& labels : {std::vector<int>{0, 0, 0}, std::vector<int>{}}) {
        const VBxOutput out = VBxClustering({}, {1, 1}).refine(rho, labels);
        EXPECT_EQ(out.numClusters, 1);
        EXPECT_EQ(out.pi, std::vector<double>{1.0});
        EXPECT_EQ(out.gamma, (Rows{{1.0}, {1.0}, {1.0}}));
        EXPECT_EQ(out.hardClusters, (std::vector<std::vector<int>>{{0, 0, 0}}));
    }
}

TEST(VBxClustering, ZeroIterationsGiveTheSmoothedWarmStart) {
    // validate() refuses 0 iterations, but the routine itself must cope.
    const auto gammaOf = [](const std::vector<double>& warm) {
        // The flat arrays are row by row: two rows of two features, then two rows of two starting
        // weights. The 0 after the speaker count is the iteration limit.
        return VBxClustering::runVBx({1, 2, 3, 4}, 2, 2, {1, 1}, warm, 2, 0, 1e-4, 0.07, 0.8, 7.0);
    };
    const auto result = gammaOf({1, 0, 0, 1});
    // The last argument, 7, scales the warm start before a softmax. Row {1, 0} becomes {7, 0}, so
    // the unset speaker gets e^-7 / (1 + e^-7), about 0.00091, and the set one about 0.99909.
    const double other = std::exp(-7.0) / (1.0 + std::exp(-7.0));
    ASSERT_EQ(result.gamma.size(), 4u);
    EXPECT_NEAR(result.gamma[0], 1.0 - other, 1e-15);
    EXPECT_NEAR(result.gamma[1], other, 1e-15);
    EXPECT_EQ(result.pi, (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(result.elbos.empty());
    // Rows with nothing set become uniform.
    EXPECT_EQ(gammaOf({0, 0, 0, 0}).gamma, (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
}

TEST(VBxClustering, StopsWhenTheElboSettles) {
    // Identical rows and one speaker: the second ELBO equals the first.
    OfflineDiarizerConfig config;
    // The limit is far above the two entries expected, so only the convergence check can end the
    // run this early. One entry would not do, as the first ELBO has nothing to be compared with.
    config.vbx.maxIterations = 20;
    const VBxOutput out = VBxClustering(config, {1, 1}).refine({{1, 1}, {1, 1}}, {0, 0});
    ASSERT_EQ(out.elbos.size(), 2u);
    EXPECT_EQ(out.elbos[0], out.elbos[1]);
}

TEST(VBxClustering, WrongPsiLengthFallsBackToIdentity) {
    const Rows rho = {{0.5, 1, -1}, {2, 0, 1}, {-1, -1, 0.5}, {0.3, 0.2, 0.1}};
    const std::vector<int> labels = {0, 1, 0, 1};
    testing::SpeechLogCapture log;
    // Two psi values meet rows of three features. The call logs a warning and carries on, and the
    // run with three explicit ones below must then agree bit for bit.
    const VBxOutput withBadPsi = VBxClustering({}, {2.0, 2.0}).refine(rho, labels);
    EXPECT_EQ(
        log.messages(Level::warning),
        std::vector<std::string>{"PLDA psi dimension (2) mismatches rho dimension (3); falling back to identity"});
    const VBxOutput withOnes = VBxClustering({}, {1, 1, 1}).refine(rho, labels);
    EXPECT_EQ(withBadPsi.gamma, withOnes.gamma);
    EXPECT_EQ(withBadPsi.elbos, withOnes.elbos);
    EXPECT_TRUE(log.contains(Level::debug, "VBx warm start clusters: 2 histogram: ["));
    EXPECT_TRUE(log.contains(Level::debug, "VBx mixture weights \u2013 min: "));
}

TEST(VBxClustering, EmptyInputs) {
    testing::SpeechLogCapture log;
    // No rows at all is a normal case: an empty result and no log record.
    const VBxOutput none = VBxClustering({}, {}).refine({}, {});
    EXPECT_TRUE(none.gamma.empty() && none.pi.empty() && none.hardClusters.empty() && none.elbos.empty());
    EXPECT_EQ(none.numClusters, 0);
    EXPECT_TRUE(log.records().empty());
    // Rows that exist but have no features also give zero clusters, but this time an error is
    // logged. Nothing is thrown.
    const VBxOutput emptyRows = VBxClustering({}, {}).refine({{}, {}}, {0, 0});
    EXPECT_EQ(emptyRows.numClusters, 0);
    EXPECT_EQ(log.messages(Level::error), std::vector<std::string>{"VBx received empty feature vectors"});
}

TEST(VBxClustering, NumClustersKeepsAVanishedSpeaker) {
    // One far-off row labelled as its own speaker among many: its weight ends
    // tiny, yet the cluster stays counted.
    Rows rho(30, std::vector<double>{3.0, 3.0});
    // All 30 rows hold the same {3, 3}, and just the last label differs. The data give speaker 1
    // nothing of its own, so its weight shrinks below 0.001 while its column in pi and gamma
    // stays.
    std::vector<int> labels(30, 0);
    labels[29] = 1;
    OfflineDiarizerConfig config;
    config.clustering.warmStartFa = 1.0;
    config.clustering.warmStartFb = 1.0;
    const VBxOutput out = VBxClustering(config, {1, 1}).refine(rho, labels);
    ASSERT_EQ(out.pi.size(), 2u);
    EXPECT_LT(out.pi[1], 1e-3) << out.pi[1];
    EXPECT_EQ(out.numClusters, 2);
    EXPECT_EQ(out.gamma[0].size(), 2u);
}

TEST(VBxClustering, SizeLimitsFailWithProcessingErrors) {
    // 2^31 is one more than the largest signed 32-bit integer.
    const std::size_t tooBig = std::size_t{1} << 31;
    struct Case {
        std::size_t T, D, S;
        const char* text;
    };
    // Each case oversizes a single dimension and leaves the others at 1, so the message shows
    // which check fired.
    for (const Case& c : {Case{tooBig, 1, 1, "Processing failed: VBx frame count exceeds supported range"},
                          Case{1, 1, tooBig, "Processing failed: VBx speaker count exceeds supported range"},
                          Case{1, tooBig, 1, "Processing failed: VBx feature dimension exceeds supported range"}}) {
        try {
            // The arrays are empty although the sizes are huge, so the range checks have to come
            // before anything is allocated or read by those sizes.
            VBxClustering::runVBx({}, c.T, c.D, {}, {}, c.S, 1, 1e-4, 0.07, 0.8, 7.0);
            ADD_FAILURE() << c.text;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.errorDescription(), c.text);
        }
    }
}

}  // namespace
}  // namespace velmarin
