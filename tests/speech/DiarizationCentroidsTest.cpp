/*
 * Exercises the steps that turn embeddings and cluster output into centroids, per-window speaker
 * labels and exported records. Small hand-made rows keep the expected numbers easy to work out,
 * and timed() supplies embeddings whose times follow from the window number. The order of the
 * tests follows the data: choose training rows, compute centroids, score and assign embeddings,
 * fill the window grid, then build public records or write JSON. The export tests share a fixture
 * that gives each test a temporary folder and a logger.
 */
#include "speech/engine/DiarizationCentroids.h"
#include "speech/engine/OfflineDiarizationError.h"

#include "SpeechLogCapture.h"
#include "kit/DecimalCommaLocale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace velmarin {
namespace {

using Rows = std::vector<std::vector<double>>;
using Level = LogLevel;
using C = DiarizationCentroids;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Windows start two seconds apart here, so chunk 0 runs from 0.05 to 2.5 and chunk 1 from 2.05 to
// 4.5. The public record test relies on these values.
TimedEmbedding timed(int chunk, int speaker, std::vector<float> embedding) {
    TimedEmbedding e;
    e.chunkIndex = chunk;
    e.speakerIndex = speaker;
    e.startFrame = 3;
    e.endFrame = 40;
    e.startTime = 2.0 * chunk + 0.05;
    e.endTime = 2.0 * chunk + 2.5;
    e.embedding256 = std::move(embedding);
    e.rho128 = {0.5, -0.25};
    return e;
}

TEST(DiarizationCentroids, TrainingSetSkipsNonFiniteEmbeddings) {
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(C::selectTrainingEmbeddings({timed(0, 0, {1, fnan}), timed(0, 1, {1, 2})}), std::vector<std::size_t>{1});
    // When no embedding is finite, the selection falls back to all indices instead of returning
    // none.
    EXPECT_EQ(C::selectTrainingEmbeddings({timed(0, 0, {1, fnan}), timed(0, 1, {finf, 2})}),
              (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(C::selectTrainingEmbeddings({}).empty());
}

TEST(DiarizationCentroids, CentroidsFromResponsibilities) {
    const Rows training = {{1, 0}, {0, 1}, {1, 1}};
    VBxOutput vbx;
    vbx.pi = {0.6, 0.0, 0.4};
    // Each centroid is the gamma-weighted mean of the training rows. Cluster 0 has weights 1, 0
    // and 0.5, which sum to 1.5, so its centre is (1.5 / 1.5, 0.5 / 1.5) = (1, 1/3). Cluster 2
    // mirrors it with weights 0, 1 and 0.5, giving (1/3, 1).
    vbx.gamma = {{1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.5, 0.0, 0.5}};
    // Cluster 1 is dropped: S1 and S2 come from clusters 0 and 2.
    const Rows centroids = C::computeCentroids(training, vbx, {0, 1, 2});
    ASSERT_EQ(centroids.size(), 2u);
    EXPECT_NEAR(centroids[0][0], 1.0, 1e-15);
    EXPECT_NEAR(centroids[0][1], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(centroids[1][0], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(centroids[1][1], 1.0, 1e-15);

    // A weight of exactly the epsilon is not active; an active cluster that
    // no row supports gets a zero centre.
    vbx.pi = {VBxOutput::activeClusterEpsilon, 0.5, 0.5};
    // Gamma is unchanged, so column 1 still sums to 0. The cluster keeps its place in the result,
    // and its zero centre avoids a division by that sum.
    const Rows withZero = C::computeCentroids(training, vbx, {0, 1, 2});
    ASSERT_EQ(withZero.size(), 2u);
    EXPECT_EQ(withZero[0], (std::vector<double>{0, 0}));
}

TEST(DiarizationCentroids, CentroidRoutes) {
    const Rows training = {{2, 0}, {0, 4}, {4, 0}};
    VBxOutput adjusted;
    adjusted.wasAdjusted = true;
    adjusted.centroids = {{9, 9}};
    adjusted.pi = {1.0};
    adjusted.gamma = {{1}, {1}, {1}};
    // Adjusted output hands back its own centroids untouched; a weighted mean of these rows would
    // have been (2, 4/3).
    EXPECT_EQ(C::computeCentroids(training, adjusted, {0, 0, 0}), (Rows{{9, 9}}));
    // Empty training data wins even over centroids that are already present.
    EXPECT_TRUE(C::computeCentroids({}, adjusted, {}).empty());
    // Without VBx: the labels, in ascending label order.
    EXPECT_EQ(C::computeCentroids(training, VBxOutput{}, {3, 1, 3}), (Rows{{0, 4}, {3, 0}}));
    VBxOutput dead;
    dead.pi = {0.0, 0.0};
    dead.gamma = {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}};
    // With no weight above the epsilon, the labels decide as if there were no VBx output: label 1
    // owns row {0, 4}, and label 3 averages {2, 0} and {4, 0} to {3, 0}.
    EXPECT_EQ(C::computeCentroids(training, dead, {3, 1, 3}), (Rows{{0, 4}, {3, 0}}));
    // Two labels for three rows cannot be matched up, so the result is empty rather than partial.
    EXPECT_TRUE(C::computeCentroidsFromClusters(training, {0, 1}).empty());
    // The fallback is one centre, the mean of all rows: (2 + 0 + 4) / 3 = 2 and (0 + 4 + 0) / 3 =
    // 4/3.
    EXPECT_EQ(C::computeFallbackCentroids(training), (Rows{{2, 4.0 / 3.0}}));
    EXPECT_TRUE(C::computeFallbackCentroids({}).empty());
}

TEST(DiarizationCentroids, ScoresAndPlainAssignment) {
    const Rows centroids = {{2, 0}, {0, 3}};
    const Rows scores = C::centroidScores({{1, 1}, {0, 0}, {5, 0}, {1, 2, 3}}, centroids);
    // Scores are cosine similarities, so the centroid's length cancels out: {1, 1} against {2, 0}
    // gives 2 / (√2 · 2) = √0.5.
    EXPECT_NEAR(scores[0][0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(scores[0][1], std::sqrt(0.5), 1e-15);
    EXPECT_EQ(scores[1], (std::vector<double>{0, 0})) << "a zero vector scores 0";
    EXPECT_EQ(scores[2], (std::vector<double>{1, 0}));
    EXPECT_EQ(scores[3], (std::vector<double>{0, 0})) << "a length mismatch scores 0";

    // The lowest index wins a tie, as for {1, 1} and the zero vector, and a row of NaN also ends
    // at index 0 instead of failing.
    EXPECT_EQ(C::assignEmbeddings({{1, 1}, {0, 0}, {0.1, 5}, {nan, nan}}, centroids), (std::vector<int>{0, 0, 1, 0}));
    // Without centroids each embedding still gets label 0, so the result stays as long as the
    // input.
    EXPECT_EQ(C::assignEmbeddings({{1, 1}, {2, 2}}, {}), (std::vector<int>{0, 0}));
    EXPECT_TRUE(C::assignEmbeddings({}, centroids).empty());
}

TEST(DiarizationCentroids, ChunkAssignmentGrid) {
    SegmentationOutput seg;
    seg.numChunks = 3;
    seg.numSpeakers = 3;
    const std::vector<TimedEmbedding> embeddings = {timed(0, 0, {1}), timed(0, 2, {1}), timed(1, 1, {1}),
                                                    timed(2, 0, {1}), timed(2, 1, {1}), timed(9, 0, {1}),
                                                    timed(1, 1, {1})};
    // The later embedding of window 1, slot 1 overwrites the earlier; an
    // assignment equal to the centroid count, a negative one and a window out
    // of range are ignored.
    const auto grid = C::buildChunkAssignments(seg, embeddings, {1, 0, 0, 2, -1, 1, 1}, 2);
    // Cells are addressed by window, then speaker slot, and -2 marks a cell that no valid
    // assignment reached.
    EXPECT_EQ(grid, (std::vector<std::vector<int>>{{1, -2, 0}, {-2, 1, -2}, {-2, -2, -2}}));
    // A short assignment list covers only its own length.
    EXPECT_EQ(C::buildChunkAssignments(seg, embeddings, {1}, 2),
              (std::vector<std::vector<int>>{{1, -2, -2}, {-2, -2, -2}, {-2, -2, -2}}));
}

TEST(DiarizationCentroids, PublicChunkEmbeddings) {
    const std::vector<TimedEmbedding> embeddings = {timed(0, 0, {0.5f}), timed(1, 2, {0.25f})};
    const Logger logger = speechLogger("OfflineDiarizer");
    const auto chunks = C::buildPublicChunkEmbeddings(embeddings, {1, 0}, logger);
    ASSERT_EQ(chunks.size(), 2u);
    // The speaker name is the assigned cluster plus one, so assignment 1 becomes S2. The speaker
    // index remains the slot within the window and does not follow the cluster.
    EXPECT_EQ(chunks[0], (ChunkEmbedding{"S2", 0, 0, 0.05, 2.5, {0.5f}, {0.5, -0.25}}));
    EXPECT_EQ(chunks[1].speakerId, "S1");
    EXPECT_EQ(chunks[1].speakerIndex, 2);

    testing::SpeechLogCapture log;
    // One assignment for two embeddings empties the whole list and logs a warning, so no embedding
    // is published under a wrong speaker.
    EXPECT_TRUE(C::buildPublicChunkEmbeddings(embeddings, {0}, logger).empty());
    EXPECT_EQ(log.messages(Level::warning),
              std::vector<std::string>{"buildPublicChunkEmbeddings: timedEmbeddings.count (2) != assignments.count "
                                       "(1); chunkEmbeddings will be empty"});
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path() / ("velmarin-export-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
    const Logger logger_ = speechLogger("OfflineDiarizer");
};

TEST_F(ExportTest, WritesEveryEmbeddingWithItsCluster) {
    const auto path = (folder_ / "embeddings.json").string();
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the export. Appending to it would break the start-of-text check below.
    std::ofstream(path) << "old content that is much longer than nothing";
    testing::SpeechLogCapture log;
    const std::vector<TimedEmbedding> embeddings = {timed(0, 0, {0.1f, -2.0f}), timed(0, 1, {1}), timed(1, 0, {3})};
    C::exportEmbeddings(embeddings, {1, 0}, path, logger_);

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test and also pins the key order.
    EXPECT_EQ(text.rfind("[{\"chunkIndex\":0,\"speakerIndex\":0,\"startFrame\":3,\"endFrame\":40,", 0), 0u) << text;
    // Widening 0.1f to double before printing would give 0.10000000149011612 instead of 0.1.
    EXPECT_NE(text.find("\"embedding256\":[0.1,-2.0]"), std::string::npos) << "floats in their own shortest form";
    const auto records = nlohmann::json::parse(text).get<std::vector<ExportPayload>>();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].cluster, 1);
    EXPECT_EQ(records[1].cluster, 0);
    // The third embedding has no assignment. Unlike the public records, the export keeps it and
    // marks it with cluster -1.
    EXPECT_EQ(records[2].cluster, -1);
    EXPECT_EQ(records[2].chunkIndex, 1);
    EXPECT_EQ(records[0].rho128, (std::vector<double>{0.5, -0.25}));
    EXPECT_EQ(log.messages(Level::info), std::vector<std::string>{"Exported 3 embeddings to " + path});
}

TEST_F(ExportTest, FloatsKeepTheirFractionUnderADecimalCommaLocale) {
    // Must be in force before the export runs, since number formatting that follows the C locale
    // would write 0,1 and damage the JSON array.
    testkit::DecimalCommaLocale comma;
    if (comma.name().empty()) GTEST_SKIP() << testkit::DecimalCommaLocale::skipReason;
    const auto path = (folder_ / "embeddings.json").string();
    C::exportEmbeddings({timed(0, 0, {0.1f, -2.5f, 1e-7f})}, {0}, path, logger_);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"embedding256\":[0.1,-2.5,1e-07]"), std::string::npos) << text;
}

TEST_F(ExportTest, FailuresLeaveNoLogLine) {
    testing::SpeechLogCapture log;
    const auto missing = (folder_ / "no-such-folder" / "embeddings.json").string();
    EXPECT_THROW(C::exportEmbeddings({timed(0, 0, {1})}, {0}, missing, logger_), OfflineDiarizationError);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "no-such-folder"));
    const auto path = (folder_ / "embeddings.json").string();
    // JSON has no form for infinity, and the JSON library would write null in its place, so the
    // export has to refuse the value itself.
    EXPECT_THROW(C::exportEmbeddings({timed(0, 0, {std::numeric_limits<float>::infinity()})}, {0}, path, logger_),
                 OfflineDiarizationError);
    // Covers both failures: the "Exported" line may appear only after a successful write.
    EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace velmarin
