/*
 * Checks the manual route, in which a prompt is built for pasting into a chatbot and the pasted
 * answer becomes an analysis record. Requests are made either from values passed in directly or
 * from transcript, diarization and speaker files in a temporary folder. The request then serves as
 * the context for reading the answer, because it holds the configuration, fingerprint and episode
 * data that the record needs. The file test builds up its folder step by step, so the order of its
 * blocks matters.
 */
#include "analysis/ManualAnalysis.h"

#include "analysis/AnalysisParser.h"
#include "analysis/AnalyzeError.h"
#include "feeds/ParsedFeed.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/Episode.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// A fixed locale and time zone keep the expected text the same on every machine.
const PromptAssembler::InputFormat inputFormat{"en_US", "UTC"};

// The transcript state is always done, even when no transcript file exists, so the tests can tell
// a missing file from an episode that was not transcribed. Only the diarization state varies.
EpisodeRef episode(DiarizationState diarization) {
    ParsedEpisode item;
    item.guid = "guid-1";
    item.title = "Pilot";
    item.summary = "Notes";
    // Midnight UTC, the same instant as the ISO string that the tests compare with.
    item.publishedAt = Instant{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}};
    Episode record(item, Instant{});
    record.setTranscriptState(TranscriptState::done);
    record.setDiarizationState(diarization);
    return EpisodeRef(record);
}

Transcript transcript() {
    Transcript result;
    result.segments = {{0, 1, "Hello"}, {1, 2, "world"}};
    return result;
}

// Hello by A, matched to Ann; world by the unnamed B.
Diarization twoVoices(const Uuid& ann) {
    Diarization turns;
    turns.segments = {{"A", 0, 1}, {"B", 1, 2}};
    // Only A has a global speaker. B must therefore appear under a number, and it gets 2 because
    // it is the second voice, not because it is the first unnamed one.
    turns.clusters = {{.localSpeakerID = "A", .duration = 1, .globalSpeakerID = ann},
                      {.localSpeakerID = "B", .duration = 1}};
    return turns;
}

// GoogleTest creates a new fixture for each test, so files and changes to config do not carry over
// to the next one.
class ManualAnalysisTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-manual-"};
    // Has to be declared after temporary, since members are initialized in declaration order and
    // this one needs the path.
    PodcastFolder folder{temporary.path()};
    AnalyzerConfig config = AnalyzerConfig::standard("Show");
};

TEST_F(ManualAnalysisTest, RequestLayout) {
    const auto request = ManualAnalysis::request(config, "Show", "key-1", "Pilot", parseIsoDate("2025-03-14T00:00:00Z"),
                                                 "Notes", transcript(), std::nullopt, SpeakerRegistry{}, inputFormat);
    // The expected text is put together from PromptAssembler's own output. This test thus pins how
    // the parts are joined and what closes the prompt, not the wording of the instructions.
    const std::string prompt = PromptAssembler::systemPrompt(config, "Show");
    const auto input = PromptAssembler::input("Pilot", parseIsoDate("2025-03-14T00:00:00Z"), "Notes",
                                              std::string("Hello world"), config, false, inputFormat);
    EXPECT_EQ(request.text, prompt + "\n\n=====  THE EPISODE  =====\n\n" + input.text +
                                "\n\nAnswer with the JSON alone, as the instructions above say: no words before or "
                                "after it.");
    // The visible line has 25 characters; the two newlines on each side bring it to 29.
    EXPECT_EQ(ManualAnalysis::divider.size(), 29u);
    EXPECT_EQ(request.fingerprint, PromptAssembler::fingerprint(config, "Show"));
    // The segments are joined by one space: "Hello world" has 11 characters.
    EXPECT_EQ(request.transcriptChars, 11);
    EXPECT_FALSE(request.transcriptTruncated);
    EXPECT_FALSE(request.speakerLabelled);
    EXPECT_EQ(request.config, config);

    // The name is looked up by this id, so the registry and cluster A must hold the same one.
    const GlobalSpeaker ann{Uuid::random(), "Ann", {}, {}};
    const auto labelled = ManualAnalysis::request(config, "Show", "key-1", "Pilot", std::nullopt, "", transcript(),
                                                  twoVoices(ann.id), SpeakerRegistry{1, {ann}}, inputFormat);
    EXPECT_TRUE(labelled.speakerLabelled);
    EXPECT_NE(labelled.text.find("one line per speaker turn"), std::string::npos);
    EXPECT_NE(labelled.text.find("Ann: Hello\nSpeaker 2: world"), std::string::npos);
}

TEST_F(ManualAnalysisTest, RequestFromFiles) {
    // Both refs have the same guid, title and date and thus lead to the same files. Only the
    // diarization state differs, which is what the last part but one depends on.
    const auto diarized = episode(DiarizationState::done);
    const auto plainOnly = episode(DiarizationState::none);

    // The inner catch checks the details and throws again, so that EXPECT_THROW also fails when
    // nothing is thrown at all.
    EXPECT_THROW(
        {
            try {
                ManualAnalysis::request(diarized, folder, config, "Show", inputFormat);
            } catch (const AnalyzeError& error) {
                EXPECT_EQ(error.errorCase(), AnalyzeError::Case::noTranscript);
                EXPECT_STREQ(error.what(), "Transcribe the episode first; there is nothing to analyze.");
                throw;
            }
        },
        AnalyzeError);

    // There is still no transcript at this point, yet the missing dimensions are what is reported,
    // so that check comes before the transcript is read.
    auto empty = config;
    empty.dimensions.clear();
    try {
        ManualAnalysis::request(diarized, folder, empty, "Show", inputFormat);
        FAIL() << "no dimensions must fail";
    } catch (const AnalyzeError& error) {
        EXPECT_EQ(error.errorCase(), AnalyzeError::Case::noDimensions);
        EXPECT_STREQ(error.what(), "The analyzer has no dimensions. Add some in the Analyzer tab.");
    }

    // A transcript that doesn't decode passes its own error on.
    fs::create_directories(folder.transcriptsDirectory());
    // The folder has to exist first, because ofstream does not create directories. The temporary
    // stream closes at the end of the statement, so the content is on disk before the request
    // reads it.
    std::ofstream(TranscriptFiles::path(diarized, folder)) << "{ broken";
    try {
        ManualAnalysis::request(diarized, folder, config, "Show", inputFormat);
        ADD_FAILURE() << "a broken transcript must fail";
    } catch (const AnalyzeError&) {
        ADD_FAILURE() << "a broken transcript is not a missing one";
    } catch (const std::exception&) {}

    // Replaces the broken file, so from here on the transcript can be read.
    TranscriptFiles::save(transcript(), TranscriptFiles::path(diarized, folder));
    // Diarized but no diarization file: plain text.
    auto request = ManualAnalysis::request(diarized, folder, config, "Show", inputFormat);
    EXPECT_FALSE(request.speakerLabelled);

    const GlobalSpeaker ann{Uuid::random(), "Ann", {}, {}};
    // Names need both files: the diarization links A to an id, and the registry links that id to
    // "Ann".
    SpeakerRegistry{1, {ann}}.save(folder);
    DiarizationFiles::save(twoVoices(ann.id), DiarizationFiles::url(diarized.fileStem(), folder));
    request = ManualAnalysis::request(diarized, folder, config, "Show", inputFormat);
    EXPECT_TRUE(request.speakerLabelled);
    EXPECT_NE(request.text.find("Ann: Hello\nSpeaker 2: world"), std::string::npos);
    EXPECT_EQ(request.episodeKey, "guid-1");
    EXPECT_EQ(request.episodeTitle, "Pilot");
    EXPECT_EQ(request.publishedAt, parseIsoDate("2025-03-14T00:00:00Z"));
    EXPECT_NE(request.text.find("\nShow notes:\nNotes"), std::string::npos);

    // Not diarized: the file is there but unused.
    request = ManualAnalysis::request(plainOnly, folder, config, "Show", inputFormat);
    EXPECT_FALSE(request.speakerLabelled);
    EXPECT_EQ(request.text.find("Ann:"), std::string::npos);

    // A damaged "speakers.json" leaves the names out without failing.
    std::ofstream(SpeakerRegistry::url(folder)) << "{ broken";
    request = ManualAnalysis::request(diarized, folder, config, "Show", inputFormat);
    EXPECT_TRUE(request.speakerLabelled);
    // The turns still come from the diarization file. Only the name is gone, so A falls back to
    // its number as B does.
    EXPECT_NE(request.text.find("Speaker 1: Hello\nSpeaker 2: world"), std::string::npos);
}

TEST_F(ManualAnalysisTest, PastedAnswerBecomesAManualRecord) {
    // Set before the request is made, because the request takes the configuration with it.
    config.aliases["hosts"] = {{"Annie", "Ann"}};
    const auto request = ManualAnalysis::request(config, "Show", "key-1", "Pilot", parseIsoDate("2025-03-14T00:00:00Z"),
                                                 "", transcript(), std::nullopt, SpeakerRegistry{}, inputFormat);
    // Settings changed afterwards do not matter: the request carries its own.
    const std::string answer = "  Here you go:\n{\"hosts\": [\"Annie\"], \"guests\": [], \"topics\": [\"AI\"]}\n\n";
    const auto now = *parseIsoDate("2026-01-02T03:04:05Z");
    // The JSON is found in spite of the words and spaces around it, while rawResponse must keep
    // the pasted text unchanged, including those.
    const auto record = ManualAnalysis::analysis(answer, request, now);
    EXPECT_EQ(record.provider, LLMProviderKind::manual);
    EXPECT_EQ(record.model, config.model);
    // A pasted answer brings no usage figures, so both counts are zero.
    EXPECT_EQ(record.inputTokens, 0);
    EXPECT_EQ(record.outputTokens, 0);
    EXPECT_EQ(record.promptFingerprint, request.fingerprint);
    EXPECT_EQ(record.rawResponse, answer);
    EXPECT_EQ(record.createdAt, now);
    EXPECT_EQ(record.episodeKey, "key-1");
    EXPECT_EQ(record.publishedAt, request.publishedAt);
    EXPECT_EQ(record.transcriptChars, request.transcriptChars);
    // "Annie" becomes "Ann" through the alias in the request's configuration.
    EXPECT_EQ(record.valuesFor("hosts"), std::vector<std::string>{"Ann"});
    EXPECT_EQ(record.valuesFor("topics"), std::vector<std::string>{"AI"});
}

TEST_F(ManualAnalysisTest, ThePromptPastedBackIsRefused) {
    const auto request = ManualAnalysis::request(config, "Show", "key-1", "Pilot", std::nullopt, "", transcript(),
                                                 std::nullopt, SpeakerRegistry{}, inputFormat);
    EXPECT_THROW(ManualAnalysis::analysis(request.text, request), ManualAnalysisError);
    try {
        // The divider is recognized here without the newlines that surround it in the prompt, and
        // even though the text would parse as JSON.
        ManualAnalysis::analysis("{\"hosts\": [\"=====  THE EPISODE  =====\"]}", request);
        FAIL() << "the divider inside valid JSON must be refused";
    } catch (const ManualAnalysisError& error) {
        EXPECT_STREQ(error.what(), "That is the prompt itself, not the chatbot's answer.");
    }
    // The words alone are an answer like any other.
    EXPECT_NO_THROW(ManualAnalysis::analysis("{\"topics\": [\"THE EPISODE\"]}", request));
    // Empty input does not count as the pasted prompt; it gets as far as the parser and fails
    // there.
    EXPECT_THROW(ManualAnalysis::analysis("", request), AnalysisParseError);
}

}  // namespace
}  // namespace velmarin
