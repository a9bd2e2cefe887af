/*
 * Pins down the offline diarizer's settings: their default values, the checks that refuse bad
 * ones, the sample counts worked out from them, and the texts of the errors. The validation test
 * is driven by a table: each row alters a fresh default configuration, calls validate(), and
 * compares the error's kind and full text with the row. Rows with several faults at once fix the
 * order of the checks, because only the first fault is reported. The texts are compared character
 * for character, so rewording a message means changing it here too.
 */
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineDiarizerConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmarin {
namespace {

// Ordered comparisons with NaN are false, so a check written as "value <= 0" would let it through.
// The NaN rows make sure the range checks are phrased so that it is refused.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
using DiarizationKind = OfflineDiarizationError::Kind;

// The literals are compared with exact equality, which holds for doubles such as 0.07 because the
// same literal gives the same bits when nothing is computed in between.
TEST(OfflineDiarizerConfig, DefaultIsTheCommunityPresetsAndValidates) {
    const OfflineDiarizerConfig config = OfflineDiarizerConfig::defaults();
    EXPECT_NO_THROW(config.validate());
    EXPECT_EQ(config.segmentation.windowDurationSeconds, 10.0);
    EXPECT_EQ(config.segmentation.sampleRate, 16000);
    EXPECT_EQ(config.segmentation.stepRatio, 0.2);
    EXPECT_EQ(config.embedding.batchSize, 32);
    EXPECT_TRUE(config.embedding.excludeOverlap);
    EXPECT_EQ(config.embedding.minSegmentDurationSeconds, 1.0);
    EXPECT_EQ(config.embedding.skipStrategy.kind, OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::none);
    EXPECT_EQ(config.clustering.threshold, 0.6);
    EXPECT_EQ(config.clustering.warmStartFa, 0.07);
    EXPECT_EQ(config.clustering.warmStartFb, 0.8);
    // Here an optional counts as true once it holds a value, so this fails if even one of the
    // speaker limits is set by default.
    EXPECT_FALSE(config.clustering.numSpeakers || config.clustering.minSpeakers || config.clustering.maxSpeakers);
    EXPECT_TRUE(config.clustering.constrainedAssignment);
    EXPECT_EQ(config.vbx.maxIterations, 20);
    EXPECT_EQ(config.vbx.convergenceTolerance, 0.0001);
    EXPECT_EQ(config.postProcessing.minGapDurationSeconds, 0.1);
    EXPECT_TRUE(config.postProcessing.exclusiveSegments);
    // Re-embedding is off by default but its minimum duration still has a value, and validate()
    // checks that value even while the feature is off, as a row below shows.
    EXPECT_FALSE(config.zeroVoteReembed.enabled);
    EXPECT_EQ(config.zeroVoteReembed.minDurationSeconds, 0.4);
    EXPECT_FALSE(config.exportSettings.embeddingsPath);
    EXPECT_FALSE(config.exposeChunkEmbeddings);
    // 10.0 s at 16000 samples per second gives 160000, and a step ratio of 0.2 of that window
    // gives 32000 samples, or 2 s.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);
    // The flat form with its own defaults builds the same value.
    EXPECT_EQ(OfflineDiarizerConfig::fromFlat({}), config);
}

// One row of the table. The change is applied in place to a default configuration, so a row states
// only what differs from the defaults. The kind is not looked at when the description is empty.
struct ValidationCase {
    const char* name;
    std::function<void(OfflineDiarizerConfig&)> change;
    DiarizationKind kind;
    const char* description;  // empty: must pass
};

// Range ends are tested from both sides: 2.0 passes as a threshold while 0.0 and 2.5 fail, and
// batch size 32 passes while 33 and 0 fail. The number in a text is part of the contract: whole
// values keep one decimal ("3.0"), and the float 0.6f must appear as "0.6", not with the extra
// digits it would show when widened to double.
TEST(OfflineDiarizerConfig, ValidateChecksInOrderWithExactTexts) {
    using C = OfflineDiarizerConfig;
    const std::vector<ValidationCase> cases = {
        {"threshold exactly 2", [](C& c) { c.clustering.threshold = 2.0; }, DiarizationKind::invalidConfiguration, ""},
        {"threshold 0", [](C& c) { c.clustering.threshold = 0.0; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got 0.0"},
        {"threshold negative", [](C& c) { c.clustering.threshold = -0.5; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got -0.5"},
        {"threshold above 2", [](C& c) { c.clustering.threshold = 2.5; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got 2.5"},
        {"threshold NaN", [](C& c) { c.clustering.threshold = notANumber; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got nan"},
        {"Fa zero", [](C& c) { c.clustering.warmStartFa = 0.0; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)"},
        {"Fb NaN", [](C& c) { c.clustering.warmStartFb = notANumber; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=nan)"},
        {"window zero", [](C& c) { c.segmentation.windowDurationSeconds = 0.0; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds must be positive, got 0.0"},
        {"window NaN", [](C& c) { c.segmentation.windowDurationSeconds = notANumber; },
         DiarizationKind::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds must be positive, got nan"},
        {"sample rate zero", [](C& c) { c.segmentation.sampleRate = 0; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: sampleRate must be positive"},
        {"step ratio exactly 1", [](C& c) { c.segmentation.stepRatio = 1.0; }, DiarizationKind::invalidConfiguration,
         ""},
        {"step ratio 0", [](C& c) { c.segmentation.stepRatio = 0.0; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: segmentation.stepRatio must be within (0, 1], got 0.0"},
        {"batch 32", [](C& c) { c.embedding.batchSize = 32; }, DiarizationKind::invalidBatchSize, ""},
        {"batch 33", [](C& c) { c.embedding.batchSize = 33; }, DiarizationKind::invalidBatchSize,
         "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
        {"batch 0", [](C& c) { c.embedding.batchSize = 0; }, DiarizationKind::invalidBatchSize,
         "Invalid batch size: embeddingBatchSize must be > 0"},
        {"iterations 0", [](C& c) { c.vbx.maxIterations = 0; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: maxVBxIterations must be > 0, got 0"},
        {"tolerance NaN", [](C& c) { c.vbx.convergenceTolerance = notANumber; }, DiarizationKind::invalidConfiguration,
         "Invalid configuration: convergenceTolerance must be positive"},
        {"min segment negative", [](C& c) { c.embedding.minSegmentDurationSeconds = -1.0; },
         DiarizationKind::invalidConfiguration, "Invalid configuration: embedding.minSegmentDuration must be >= 0"},
        {"min gap NaN", [](C& c) { c.postProcessing.minGapDurationSeconds = notANumber; },
         DiarizationKind::invalidConfiguration, "Invalid configuration: minGapDuration must be >= 0"},
        {"re-embed minimum negative while disabled", [](C& c) { c.zeroVoteReembed.minDurationSeconds = -0.1; },
         DiarizationKind::invalidConfiguration,
         "Invalid configuration: zeroVoteReembed.minDurationSeconds must be >= 0, got -0.1"},
        {"min duration on negative", [](C& c) { c.segmentation.minDurationOn = -1.0; },
         DiarizationKind::invalidConfiguration, "Invalid configuration: segmentation.minDurationOn must be >= 0"},
        {"min duration off NaN", [](C& c) { c.segmentation.minDurationOff = notANumber; },
         DiarizationKind::invalidConfiguration, "Invalid configuration: segmentation.minDurationOff must be >= 0"},
        {"onset equals offset", [](C& c) { c.segmentation.speechOffsetThreshold = 0.5f; },
         DiarizationKind::invalidConfiguration, ""},
        {"both zero",
         [](C& c) {
             // The offset must lie within [0, onset], so an onset of 0 leaves 0 as the sole legal
             // offset. The row keeps both ends of that range closed.
             c.segmentation.speechOnsetThreshold = 0.0f;
             c.segmentation.speechOffsetThreshold = 0.0f;
         },
         DiarizationKind::invalidConfiguration, ""},
        {"offset above onset", [](C& c) { c.segmentation.speechOffsetThreshold = 0.6f; },
         DiarizationKind::invalidConfiguration,
         "Invalid configuration: speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.6"},
        {"onset above 1 reported before a bad offset",
         [](C& c) {
             // Both values are out of range: 1.5 is above 1 and -1 is below 0. The onset has to be
             // judged first because it is the upper bound used for the offset.
             c.segmentation.speechOnsetThreshold = 1.5f;
             c.segmentation.speechOffsetThreshold = -1.0f;
         },
         DiarizationKind::invalidConfiguration,
         "Invalid configuration: speechOnsetThreshold must be within [0, 1], got 1.5"},
        {"window length reported before batch size",
         [](C& c) {
             // The two faults carry different kinds, invalidConfiguration for the window and
             // invalidBatchSize for 99, so the kind as well as the text shows which check came
             // first.
             c.segmentation.windowDurationSeconds = -1.0;
             c.embedding.batchSize = 99;
         },
         DiarizationKind::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds must be positive, got -1.0"},
        {"threshold reported first of all",
         [](C& c) {
             // Three separate faults, each enough to be refused alone. Only the threshold may be
             // named, which places its check ahead of those for the sample rate and the onset.
             c.clustering.threshold = 3.0;
             c.segmentation.sampleRate = 0;
             c.segmentation.speechOnsetThreshold = notANumber;
         },
         DiarizationKind::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got 3.0"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so that one row's change cannot leak into the next and trigger
        // an earlier check there.
        OfflineDiarizerConfig config = OfflineDiarizerConfig::defaults();
        row.change(config);
        // The description is a C string, so it is wrapped in std::string to test its contents and
        // not its pointer.
        if (std::string(row.description).empty()) {
            EXPECT_NO_THROW(config.validate());
            continue;
        }
        // Caught by hand instead of with EXPECT_THROW because both the kind and the text are
        // needed. An exception of another type is not caught here and fails the test.
        try {
            config.validate();
            // A non-fatal failure: the loop goes on, and SCOPED_TRACE puts the row's name in the
            // report.
            ADD_FAILURE() << "validate() accepted the configuration";
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), row.kind);
            EXPECT_EQ(error.errorDescription(), row.description);
        }
    }
}

// The counts must stay usable as loop steps and buffer sizes even at extreme settings: at least 1
// for the step, cut down to whole samples for the window, and capped at the largest 64-bit value.
TEST(OfflineDiarizerConfig, DerivedSampleCounts) {
    OfflineDiarizerConfig config;
    // With the default window, 160000 * 1e-6 = 0.16, which would truncate to 0. A step of 0 would
    // never move on to the next window, so 1 is the lowest result.
    config.segmentation.stepRatio = 1e-6;  // 0.16 samples
    EXPECT_EQ(config.samplesPerStep(), 1);
    // 0.99999 * 16000 = 15999.84, where rounding would give 16000 and truncation gives 15999.
    config.segmentation.windowDurationSeconds = 0.99999;
    config.segmentation.stepRatio = 1.0;
    EXPECT_EQ(config.samplesPerWindow(), 15999);  // truncated, not rounded
    // Converting an infinite double to an integer is undefined behaviour in C++, so the limit has
    // to be applied before the cast.
    config.segmentation.windowDurationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(config.samplesPerWindow(), std::numeric_limits<std::int64_t>::max());
}

// An exact speaker count and a minimum/maximum pair exclude each other, so setting one form has to
// clear the other. The test goes from range to exact and back to range, to cover both directions.
TEST(OfflineDiarizerConfig, WithSpeakersReplacesTheOtherForm) {
    OfflineDiarizerConfig config = OfflineDiarizerConfig::defaults().withSpeakers(2, 5);
    const OfflineDiarizerConfig exact = config.withSpeakersExactly(3);
    EXPECT_FALSE(exact.clustering.minSpeakers);
    EXPECT_FALSE(exact.clustering.maxSpeakers);
    // Comparing an optional with a plain number is true only if it holds a value and that value is
    // equal, so this also shows that the count is set.
    EXPECT_EQ(exact.clustering.numSpeakers, 3);
    const OfflineDiarizerConfig ranged = exact.withSpeakers(2, 5);
    EXPECT_EQ(ranged.clustering.minSpeakers, 2);
    EXPECT_EQ(ranged.clustering.maxSpeakers, 5);
    EXPECT_FALSE(ranged.clustering.numSpeakers);
}

// Each factory fixes the kind and with it the leading text. The argument, where there is one,
// follows the colon unchanged.
TEST(OfflineDiarizationError, Descriptions) {
    EXPECT_EQ(OfflineDiarizationError::noSpeechDetected().errorDescription(), "No speech detected in audio");
    EXPECT_EQ(OfflineDiarizationError::modelNotLoaded("FBank").errorDescription(), "Model not loaded: FBank");
    EXPECT_EQ(OfflineDiarizationError::processingFailed("x").errorDescription(), "Processing failed: x");
    EXPECT_EQ(OfflineDiarizationError::exportFailed("y").errorDescription(), "Failed to export data: y");
}

}  // namespace
}  // namespace velmarin
