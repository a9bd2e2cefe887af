/*
 * Runs DiarizationStep with a scripted diarizer and a fake decoder, so no audio is read and the
 * outcome depends on the step alone. The step decodes, runs the diarizer, then names the clusters
 * from the registry, and it reports progress through both long phases. The tests follow that path
 * once to the end and then break it off in each phase.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "StepFakes.h"
#include "pipeline/DiarizationStep.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

using testing::fakeDecoder;
using testing::ReportLog;
using testing::ScriptedDiarizer;

// The two embeddings are at right angles, so a known voice close to one of them is far from the
// other.
Diarization twoVoices() {
    Diarization d;
    d.model = "fake";
    d.segments = {{"S1", 0, 5}, {"S2", 5, 9}};
    d.clusters = {{"S1", {1, 0, 0}, 5, std::nullopt, std::nullopt, false, {}},
                  {"S2", {0, 1, 0}, 4, std::nullopt, std::nullopt, false, {}}};
    return d;
}

TEST(DiarizationStepTest, ProgressTableAndNaming) {
    auto diarizer = ScriptedDiarizer();
    diarizer.result = twoVoices();
    diarizer.progress = {0.5};
    // Ana's print has a cosine of about 0.995 with S1 and about 0.1 with S2, so with a threshold
    // of 0.3 just the first cluster gets her id.
    const GlobalSpeaker ana{Uuid::random(), "Ana", {{{0.99f, 0.1f, 0.0f}, "other", 20}}, {}};
    SpeakerRegistry registry{1, {ana}};
    ReportLog log;

    const auto d = DiarizationStep::run("/a.mp3", "key", DiarizationOptions{.matchThreshold = 0.3}, registry, diarizer,
                                        log.callback(), {}, fakeDecoder(59, {0.5}));

    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].fraction, 0.0);
    EXPECT_EQ(log.entries[0].detail, "Decoding audio…");
    // Decoding fills the first tenth of the bar: half decoded is 0.5 × 0.1 = 0.05. The diarizer
    // fills the rest, so its 0.5 becomes 0.1 + 0.5 × 0.9 = 0.55 below.
    EXPECT_DOUBLE_EQ(*log.entries[1].fraction, 0.05);
    EXPECT_EQ(log.entries[1].detail, "Decoding audio 50%");
    EXPECT_DOUBLE_EQ(*log.entries[2].fraction, 0.1);
    EXPECT_EQ(log.entries[2].detail, "Finding speakers in 0:59");
    EXPECT_DOUBLE_EQ(*log.entries[3].fraction, 0.55);
    EXPECT_EQ(log.entries[3].detail, "Finding speakers in 0:59 · 50%");

    EXPECT_EQ(d.episodeKey, "key");
    EXPECT_EQ(d.clusters[0].globalSpeakerID, ana.id);
    ASSERT_TRUE(d.clusters[0].identityConfidence);
    EXPECT_FALSE(d.clusters[1].globalSpeakerID);
}

TEST(DiarizationStepTest, ErrorsAndCancellationPassThrough) {
    auto diarizer = ScriptedDiarizer();
    diarizer.whileRunning = [] { throw DiarizeError::noSpeech(); };
    ReportLog log;
    EXPECT_THROW(DiarizationStep::run("/a", "k", {}, {}, diarizer, log.callback(), {}, fakeDecoder(1)), DiarizeError);

    std::stop_source stop;
    diarizer.whileRunning = {};
    // The stop is requested from inside the decoder, so the step has to notice it between decoding
    // and diarizing.
    EXPECT_THROW(DiarizationStep::run("/a", "k", {}, {}, diarizer, log.callback(), stop.get_token(),
                                      fakeDecoder(1, {}, [&] { stop.request_stop(); })),
                 CancellationError);
    EXPECT_EQ(diarizer.calls, 1);  // cancelled after decoding: the diarizer never ran again

    std::stop_source second;
    // Here the stop arrives while the diarizer is at work, and the run must still end in
    // CancellationError rather than hand back a result.
    diarizer.whileRunning = [&] { second.request_stop(); };
    EXPECT_THROW(DiarizationStep::run("/a", "k", {}, {}, diarizer, log.callback(), second.get_token(), fakeDecoder(1)),
                 CancellationError);
}

}  // namespace
}  // namespace velmarin
