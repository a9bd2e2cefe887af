/*
 * Pins down the small rules of the engine's record types: how clusters are counted, how stage
 * timings are summed and ranked, and what their JSON decoding accepts. The VBxOutput tests change
 * one object step by step, so later expectations depend on the weights set earlier in the same
 * test. The JSON tests encode a valid record, alter one key and decode it again, expecting either
 * the same data or a library exception.
 */
#include "speech/engine/DiarizationCentroids.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/engine/EngineRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {
namespace {

TEST(VBxOutput, ActiveClusterCount) {
    VBxOutput out;
    out.pi = {0.5, 0.5, 0.0};
    EXPECT_EQ(out.activeClusterCount(), 2);
    out.pi = {0.5, VBxOutput::activeClusterEpsilon, 0.5};  // equal to the epsilon does not count
    EXPECT_EQ(out.activeClusterCount(), 2);
    // A comparison with NaN is false, so such a weight is not counted as active.
    out.pi = {0.5, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(out.activeClusterCount(), 1);
    out.pi.clear();
    // With no weights to judge by, the stored cluster number is the answer.
    out.numClusters = 4;
    EXPECT_EQ(out.activeClusterCount(), 4);
}

TEST(VBxOutput, AssignedClusterCountCountsWinners) {
    VBxOutput out;
    out.pi = {0.5, 0.5};
    out.numClusters = 2;
    // Each row votes for its largest value. Both rows pick cluster 0, so one cluster counts as
    // assigned although two are active.
    out.gamma = {{0.6, 0.4}, {0.7, 0.3}};
    EXPECT_EQ(out.assignedClusterCount(), 1);
    // A tie yields a single winner, not two.
    out.gamma = {{0.5, 0.5}};
    EXPECT_EQ(out.assignedClusterCount(), 1);
    // The rows pick clusters 1 and 0, and the empty row casts no vote.
    out.gamma = {{0.2, 0.8}, {0.9, 0.1}, {}};
    EXPECT_EQ(out.assignedClusterCount(), 2);
    out.gamma = {{}, {}};
    // When no row yields a winner, the count falls back to the active clusters, here 2.
    EXPECT_EQ(out.assignedClusterCount(), out.activeClusterCount());
    out.gamma.clear();
    EXPECT_EQ(out.assignedClusterCount(), 2);
}

TEST(VBxOutput, AdjustmentFieldsDefaultOff) {
    // Aggregate initialisation stops before the adjustment fields, so they take their default
    // values.
    const VBxOutput out{{{1.0}}, {1.0}, {{0}}, {}, 1, {-3.0}};
    EXPECT_FALSE(out.wasAdjusted);
    EXPECT_FALSE(out.originalClusterCount);
}

TEST(PreparedDiarization, CountsComeFromItsParts) {
    PreparedDiarization prepared;
    prepared.segmentation.numChunks = 7;
    EXPECT_EQ(prepared.segmentationChunkCount(), 7);
    EXPECT_EQ(prepared.embeddingCount(), 0);
}

TEST(TimedSpeakerSegment, DurationAndFreshIds) {
    const TimedSpeakerSegment a("S1", {0.5f}, 1.5f, 4.0f, 0.9f);
    const TimedSpeakerSegment b("S1", {0.5f}, 1.5f, 4.0f, 0.9f);
    EXPECT_FLOAT_EQ(a.durationSeconds(), 2.5f);
    // The id is made anew for each object, so equal contents do not mean equal ids.
    EXPECT_NE(a.id, b.id);
}

TEST(PipelineTimings, TotalsPercentagesAndBottleneck) {
    const PipelineTimings zero(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(zero.totalProcessingSeconds, 0.0);
    EXPECT_EQ(zero.totalInferenceSeconds, 0.0);
    // A total of zero gives an empty map, which avoids dividing by zero.
    EXPECT_TRUE(zero.stagePercentages().empty());
    // With all stages equal, the first stage in pipeline order is reported.
    EXPECT_EQ(zero.bottleneckStage(), "Model Compilation");

    // The arguments follow the pipeline: compilation, loading, segmentation, embedding,
    // clustering, post-processing. Inference is 2 + 2 + 1 = 5 and leaves out the second spent on
    // compilation. Segmentation and embedding tie at 2, and the earlier one is named.
    const PipelineTimings t(1, 0, 2, 2, 1, 0);
    EXPECT_EQ(t.totalInferenceSeconds, 5.0);
    EXPECT_EQ(t.totalProcessingSeconds, 6.0);
    EXPECT_EQ(t.bottleneckStage(), "Segmentation");
    const auto p = t.stagePercentages();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_NEAR(p.at("Model Compilation"), 16.67, 0.005);
    EXPECT_NEAR(p.at("Audio Loading"), 0.0, 0.005);
    EXPECT_NEAR(p.at("Segmentation"), 33.33, 0.005);
    EXPECT_NEAR(p.at("Embedding Extraction"), 33.33, 0.005);
    EXPECT_NEAR(p.at("Speaker Clustering"), 16.67, 0.005);
    EXPECT_NEAR(p.at("Post Processing"), 0.0, 0.005);
}

TEST(PipelineTimings, DecodingKeepsStoredTotals) {
    nlohmann::json json = PipelineTimings(1, 2, 3, 4, 5, 6);
    // The stages 1 to 6 add up to 21, so reading back 99 shows that decoding takes the stored
    // total and does not recompute it.
    json["totalProcessingSeconds"] = 99.0;
    json["totalInferenceSeconds"] = 7.0;
    const auto decoded = json.get<PipelineTimings>();
    EXPECT_EQ(decoded.totalProcessingSeconds, 99.0);
    EXPECT_EQ(decoded.totalInferenceSeconds, 7.0);
    EXPECT_EQ(decoded.segmentationSeconds, 3.0);
    // A stage that is absent makes decoding fail instead of counting as zero seconds.
    json.erase("postProcessingSeconds");
    EXPECT_THROW(json.get<PipelineTimings>(), nlohmann::json::exception);
}

TEST(ChunkEmbedding, RoundTripsAndRefusesMissingKeys) {
    const ChunkEmbedding value{"S2", 4, 1, 8.0, 9.5, {0.25f, -1.5f}, {0.125, 3.0}};
    const nlohmann::json json = value;
    EXPECT_EQ(json.get<ChunkEmbedding>(), value);
    for (const char* key : {"speakerId", "chunkIndex", "rho128"}) {
        // Each round works on its own copy, so exactly one key is absent at a time.
        nlohmann::json broken = json;
        broken.erase(key);
        EXPECT_THROW(broken.get<ChunkEmbedding>(), nlohmann::json::exception) << key;
    }
    nlohmann::json wrongType = json;
    wrongType["chunkIndex"] = "four";
    EXPECT_THROW(wrongType.get<ChunkEmbedding>(), nlohmann::json::exception);
}

// A stored integer written as 1.5 is damage, not 1; whole numbers in any spelling read.
TEST(EngineRecords, IntegerFieldsRefuseFractionsAndOutOfRangeNumbers) {
    const ChunkEmbedding chunk{"S2", 4, 1, 8.0, 9.5, {0.25f}, {0.125}};
    const ExportPayload payload{3, 1, 10, 20, 0.5, 1.0, {0.25f}, {0.125}, 2};
    struct Case {
        const char* name;
        nlohmann::json value;
        std::optional<int> read;  // none: the record fails
    };
    // The last three values fail for different reasons: 3000000000 fits 64 bits but exceeds the
    // int maximum of 2147483647, 1e300 exceeds any 64-bit integer, and infinity has no JSON
    // spelling, so it is built directly. Range must be checked before converting, because an
    // out-of-range floating-point to integer conversion is undefined in C++.
    const std::vector<Case> cases = {
        {"integer", nlohmann::json::parse("7"), 7},
        {"whole number with a fraction", nlohmann::json::parse("7.0"), 7},
        {"whole number with an exponent", nlohmann::json::parse("7e0"), 7},
        {"negative zero", nlohmann::json::parse("-0.0"), 0},
        {"fraction", nlohmann::json::parse("1.5"), std::nullopt},
        {"negative fraction", nlohmann::json::parse("-0.5"), std::nullopt},
        {"beyond an int", nlohmann::json::parse("3000000000"), std::nullopt},
        {"beyond 64 bits", nlohmann::json::parse("1e300"), std::nullopt},
        {"infinite", nlohmann::json(std::numeric_limits<double>::infinity()), std::nullopt},
    };
    for (const auto& c : cases) {
        for (const char* key : {"chunkIndex", "speakerIndex"}) {
            SCOPED_TRACE(std::string(c.name) + " in chunk " + key);
            nlohmann::json json = chunk;
            json[key] = c.value;
            if (!c.read) {
                EXPECT_THROW(json.get<ChunkEmbedding>(), nlohmann::json::exception);
                continue;
            }
            // Encoding the decoded record again lets the check look the field up by its key, so
            // one loop serves all integer members.
            EXPECT_EQ(nlohmann::json(json.get<ChunkEmbedding>()).at(key).get<int>(), *c.read);
        }
        // The same rules apply to the export record, including its frame numbers and its cluster.
        for (const char* key : {"chunkIndex", "speakerIndex", "startFrame", "endFrame", "cluster"}) {
            SCOPED_TRACE(std::string(c.name) + " in payload " + key);
            nlohmann::json json = payload;
            json[key] = c.value;
            if (!c.read) {
                EXPECT_THROW(json.get<ExportPayload>(), nlohmann::json::exception);
                continue;
            }
            EXPECT_EQ(nlohmann::json(json.get<ExportPayload>()).at(key).get<int>(), *c.read);
        }
    }
}

}  // namespace
}  // namespace velmarin
