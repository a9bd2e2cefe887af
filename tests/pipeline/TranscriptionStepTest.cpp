/*
 * Checks the transcription step alone, with no store and no downloads: it decodes, transcribes,
 * optionally finds speakers in the same samples, and returns the results to its caller. Errors
 * from decoding or transcribing end the step, while a diarizer error is returned as text beside
 * the finished transcript. Cancellation ends the step even when the transcript is ready. The
 * fixture supplies a successful input without speakers, and each test changes the scripts or adds
 * a speaker request before it calls run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "StepFakes.h"
#include "pipeline/TranscriptionStep.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

using testing::fakeDecoder;
using testing::ReportLog;
using testing::ScriptedDiarizer;
using testing::ScriptedTranscriber;

class TranscriptionStepTest : public ::testing::Test {
protected:
    ScriptedTranscriber transcriber;
    std::shared_ptr<ScriptedDiarizer> diarizer = std::make_shared<ScriptedDiarizer>();
    ReportLog log;
    TranscriptionStep::Input input;

    void SetUp() override {
        // The last segment ends at 2 seconds whatever length a test decodes, so a duration taken
        // from the segments would show up as wrong.
        transcriber.result.segments = {{0, 2, "Hello"}};
        transcriber.result.words = {{"Hello", 0, 1, 0.9}};
        transcriber.result.language = "en";
        transcriber.result.elapsed = 4.5;
        input.audioPath = "/tmp/episode.mp3";
        input.episodeKey = "https://example.com/1";
        input.episodeTitle = "One";
        input.publishedAt = *parseIsoDate("2026-01-01T00:00:00Z");
        input.modelPath = "/models/ggml-base.en.bin";
        diarizer->result.segments = {{"S1", 0, 2}};
        diarizer->result.clusters = {{"S1", {1, 0}, 2, std::nullopt, std::nullopt, false, {}}};
    }

    // Without this call the step looks for no speakers. Calling it again replaces the earlier
    // request together with its registry.
    void withSpeakers(SpeakerRegistry registry = {}) {
        input.diarization = DiarizationRequest{diarizer, DiarizationOptions{.matchThreshold = 0.3},
                                               std::move(registry)};
    }
};

TEST_F(TranscriptionStepTest, BuildsTheTranscriptFromTheDecodedLengthAndTheModelFileName) {
    // Rounded down to whole seconds, so a creation time kept without fractions does not seem to
    // lie before the start of the test.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto output = TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(5400));
    const auto& t = output.transcript;
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(t.model, "ggml-base.en.bin");
    EXPECT_EQ(t.duration, 5400);  // samples ÷ rate, although the last segment ends at 2 s
    EXPECT_EQ(t.episodeKey, input.episodeKey);
    EXPECT_EQ(t.episodeTitle, "One");
    EXPECT_EQ(t.publishedAt, input.publishedAt);
    EXPECT_EQ(t.language, "en");
    EXPECT_EQ(t.transcribeSeconds, 4.5);
    EXPECT_EQ(t.segments, transcriber.result.segments);
    EXPECT_EQ(t.words, transcriber.result.words);
    EXPECT_GE(t.createdAt, before);
    EXPECT_EQ(transcriber.seenModel, input.modelPath);
    EXPECT_FALSE(output.diarization);
    EXPECT_FALSE(output.diarizationError);
    EXPECT_FALSE(log.anyDetailStartingWith("Finding speakers"));
    // The fake transcriber reports no progress here, so the message that opens transcription is
    // the last one. 5400 seconds are shown as 1:30:00.
    EXPECT_EQ(log.entries[log.entries.size() - 1].detail, "Transcribing 1:30:00 of audio");
}

TEST_F(TranscriptionStepTest, TimesPastTheAudiosEndAreHeldToItsDuration) {
    // The audio ends at 41.6 s. The second segment is cut from 39.5–60.6 to 39.5–41.6, and the
    // third, lying wholly past the end, becomes 41.6–41.6. It is kept with no length and not
    // dropped, and words follow the same rule.
    transcriber.result.segments = {{0, 30, "Inside"}, {39.5, 60.6, "Runs past"}, {45, 50, "After the end"}};
    transcriber.result.words = {{"Inside", 0, 1, 0.9}, {"Runs", 41, 41.9, 0.8}, {"past", 42.0, 42.5, 0.7}};
    const auto output = TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(41.6));
    const auto& t = output.transcript;
    EXPECT_DOUBLE_EQ(t.duration, 41.6);
    const std::vector<TranscriptSegment> segments = {
        {0, 30, "Inside"}, {39.5, t.duration, "Runs past"}, {t.duration, t.duration, "After the end"}};
    EXPECT_EQ(t.segments, segments);
    const std::vector<TranscriptWord> words = {
        {"Inside", 0, 1, 0.9}, {"Runs", 41, 41.6, 0.8}, {"past", t.duration, t.duration, 0.7}};
    EXPECT_EQ(t.words, words);
}

TEST_F(TranscriptionStepTest, ProgressTable) {
    transcriber.progress = {0.5, 0.999, 1.0, std::nan("")};
    diarizer->progress = {0.42};
    withSpeakers();
    TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(59, {0.5}));

    struct Row {
        double fraction;
        const char* detail;
    };
    // Decoding fills the first 0.05 of the bar and transcribing the other 0.95, so half of each
    // gives 0.025 and 0.05 + 0.95 × 0.5 = 0.525. Percentages are cut and not rounded: 0.999 shows
    // as 99%, so 100% appears only at the end. Finding speakers leaves the bar at 1.0 and moves
    // only the text.
    const std::vector<Row> expected = {
        {0.0, "Decoding audio…"},
        {0.025, "Decoding audio 50%"},
        {0.05, "Transcribing 0:59 of audio"},
        {0.525, "Transcribing 0:59 · 50%"},
        {0.05 + 0.95 * 0.999, "Transcribing 0:59 · 99%"},
        {1.0, "Transcribing 0:59 · 100%"},
        {0.05, "Transcribing 0:59 · 0%"},  // a value that is not a number shows as nothing done
        {1.0, "Finding speakers in 0:59"},
        {1.0, "Finding speakers in 0:59 · 42%"},
    };
    // Fatal, since the loop below reads both lists by the same index.
    ASSERT_EQ(log.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(*log.entries[i].fraction, expected[i].fraction, 1e-12) << i;
        EXPECT_EQ(log.entries[i].detail, expected[i].detail) << i;
    }
}

TEST_F(TranscriptionStepTest, FindsSpeakersInTheSameSamplesAndNamesThem) {
    // Ana's stored voice is the vector {1, 0}, the same as that of the scripted cluster, so the
    // two match and the cluster takes her id.
    const GlobalSpeaker ana{Uuid::random(), "Ana", {{{1, 0}, "x", 3}}, {}};
    withSpeakers(SpeakerRegistry{1, {ana}});
    const float* decoded = nullptr;
    // Wraps the fake decoder to note where its samples lie. Returning the audio moves the buffer
    // at most, so the address stays valid for the comparison below.
    auto decoder = [&](const std::filesystem::path& p, const AudioDecodeProgress& r, std::stop_token s) {
        auto audio = fakeDecoder(2)(p, r, s);
        decoded = audio.samples.data();
        return audio;
    };
    const auto output = TranscriptionStep::run(input, transcriber, log.callback(), {}, decoder);
    ASSERT_TRUE(output.diarization);
    EXPECT_FALSE(output.diarizationError);
    EXPECT_EQ(output.diarization->clusters[0].globalSpeakerID, ana.id);
    EXPECT_EQ(diarizer->calls, 1);
    EXPECT_EQ(diarizer->seenSamples, decoded);  // the decoded buffer itself, not a copy

    // With an empty registry the voices stay unnamed.
    withSpeakers();
    const auto unnamed = TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(2));
    ASSERT_TRUE(unnamed.diarization);
    EXPECT_FALSE(unnamed.diarization->clusters[0].globalSpeakerID);
}

TEST_F(TranscriptionStepTest, ADiarizerErrorIsKeptAndTheTranscriptStands) {
    withSpeakers();
    diarizer->whileRunning = [] { throw DiarizeError::modelsNotReady(); };
    const auto output = TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(3));
    EXPECT_EQ(output.transcript.segments.size(), 1u);
    // There is either a speaker result or an error text: a failed run leaves the result empty and
    // puts the exception's message in diarizationError.
    EXPECT_FALSE(output.diarization);
    EXPECT_EQ(output.diarizationError, "The speaker models did not load.");
}

TEST_F(TranscriptionStepTest, EngineErrorsAndCancellationEndTheStep) {
    EXPECT_THROW(
        TranscriptionStep::run(input, transcriber, log.callback(), {},
                               [](auto&, auto&, auto) -> DecodedAudio { throw AudioDecodeError::emptyFile(); }),
        AudioDecodeError);
    transcriber.whileRunning = [] { throw TranscribeError::whisperFailed(-3); };
    EXPECT_THROW(TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(1)), TranscribeError);
    // Cleared because the next runs have to get past the transcriber to reach the diarizer.
    transcriber.whileRunning = {};

    // Cancelled while speakers are found: the finished transcript is not returned.
    withSpeakers();
    std::stop_source stop;
    // The diarizer returns normally after the stop, so the step must look at the token once more
    // before it hands back its output.
    diarizer->whileRunning = [&] { stop.request_stop(); };
    EXPECT_THROW(TranscriptionStep::run(input, transcriber, log.callback(), stop.get_token(), fakeDecoder(1)),
                 CancellationError);

    // A diarizer that itself ends with the cancellation passes it on too.
    diarizer->whileRunning = [] { throw CancellationError(); };
    // No stop was requested here, so the exception type alone decides. It must not be kept as a
    // diarizer error the way modelsNotReady is.
    EXPECT_THROW(TranscriptionStep::run(input, transcriber, log.callback(), {}, fakeDecoder(1)), CancellationError);
}

}  // namespace
}  // namespace velmarin
