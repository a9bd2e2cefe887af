/*
 * Runs the analyze worker on single episodes with a scripted language model and checks what it
 * leaves behind: the analysis file, the episode's state and last error, the token usage and the
 * progress reports. A typical test writes a transcript, queues an answer, runs the job and reads
 * the file and the episode again. Failures fall into two groups. A missing transcript, a failed
 * set-up or a failed request marks the episode as failed, while a write conflict, a removed
 * episode or a cancellation leaves its state alone.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "LanguageModelFixture.h"
#include "analysis/Analysis.h"
#include "analysis/AnalyzeError.h"
#include "analysis/LLMError.h"
#include "analysis/PromptAssembler.h"
#include "pipeline/AnalyzeWorker.h"
#include "speakers/DiarizationFiles.h"
#include "store/PodcastFileRevision.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::LanguageModelFixture;
using testing::Reports;
using testing::ScriptedProvider;

constexpr const char* kAnswer = R"({"hosts": ["Ann"], "guests": ["Bo"], "topics": ["Cats"]})";

// Adds to the language model fixture a way to run one job and to find its result. A new worker is
// built for each run, so nothing carries over except the fixture's library, provider and records.
struct AnalyzeHarness : LanguageModelFixture {
    void run(const std::string& key, std::stop_token stop = {}, bool force = false) {
        AnalyzeWorker(*f.library, context()).run(job(key, force), reports.callback(), stop);
    }
    // Returns the message of whatever the run throws. An empty string means that it threw nothing,
    // or an error without text.
    std::string failureOf(const std::string& key, std::stop_token stop = {}) {
        try {
            run(key, stop);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Looks the episode up in the store to get its stem, so a path needed after a deletion has to
    // be taken beforehand.
    fs::path file(const std::string& key) { return AnalysisFiles::url(f.ref(key).fileStem(), folder()); }
    void writeOther(const std::string& key) {
        Analysis other;
        other.episodeKey = key;
        // The model name marks this file, so a test can tell it from one the worker wrote.
        other.model = "other";
        AnalysisFiles::save(other, file(key));
    }
};

TEST(AnalyzeWorkerTest, WritesMarksAndCountsTheAnalysis) {
    // A forced job must store, mark and count exactly as an ordinary one does.
    for (const bool force : {false, true}) {
        AnalyzeHarness h;
        h.writeTranscript("plain", {"Hello there.", "General talk."});
        h.answers({ScriptedProvider::answer(kAnswer, "answered-model", 1234, 567)});
        h.run("plain", {}, force);

        const auto stored = AnalysisFiles::load(h.file("plain"));
        // The model that answered is stored, not the one that was asked, which appears only in the
        // first progress report below.
        EXPECT_EQ(stored.model, "answered-model");
        EXPECT_EQ(stored.values.at("topics"), std::vector<std::string>{"Cats"});
        const auto episode = h.f.ref("plain");
        EXPECT_EQ(episode.analysisState, AnalysisState::done);
        EXPECT_EQ(episode.promptFingerprint, PromptAssembler::fingerprint(h.config, "Night Shift"));
        EXPECT_EQ(episode.analysisModel, "answered-model");
        EXPECT_EQ(episode.inputTokens, 1234);
        EXPECT_EQ(episode.outputTokens, 567);
        EXPECT_EQ(
            h.usage,
            (std::vector<LanguageModelFixture::Usage>{{LLMProviderKind::anthropic, "answered-model", 1234, 567}}));
        ASSERT_FALSE(h.reports.list.empty());
        // Searching backwards from position 0 finds the text only at the very start, so this is a
        // prefix test. What follows the tilde is left open.
        EXPECT_EQ(h.reports.list.front().second.value_or("").rfind("Asking asked-model \u00B7 ~", 0), 0u);
        // Counts from a thousand up are shortened, so 1234 reads 1.2k, while 567 is shown in full.
        EXPECT_EQ(h.reports.list.back(), (Reports::Report{1.0, "1.2k in / 567 out"})) << "force " << force;
    }
}

TEST(AnalyzeWorkerTest, TheSetUpDerivesThePromptAndItsFingerprintFromTheSettings) {
    auto config = AnalyzerConfig::standard("Night Shift");
    config.provider = LLMProviderKind::ollama;
    config.model = "llama3";
    // The provider has no scripted steps because no request is made; only the derived fields are
    // read.
    const AnalyzeSetup setup("Night Shift", config,
                             std::make_shared<ScriptedProvider>(std::vector<ScriptedProvider::Step>{}));
    EXPECT_EQ(setup.systemPrompt, PromptAssembler::systemPrompt(config, "Night Shift"));
    EXPECT_EQ(setup.fingerprint, PromptAssembler::fingerprint(setup.systemPrompt, "ollama", "llama3"));
    // The fingerprint can be computed from the finished prompt with provider and model, or
    // straight from the settings. Both ways must agree, or unchanged settings would look changed
    // when compared.
    EXPECT_EQ(setup.fingerprint, PromptAssembler::fingerprint(config, "Night Shift"));
}

TEST(AnalyzeWorkerTest, FailuresFromTheTranscriptOnAreMarked) {
    AnalyzeHarness h;
    h.f.store->markTranscribed("plain");  // the file decides, not the state
    EXPECT_EQ(h.failureOf("plain"), "Transcribe the episode first; there is nothing to analyze.");
    EXPECT_EQ(h.f.ref("plain").analysisState, AnalysisState::failed);
    EXPECT_EQ(h.f.ref("plain").lastError, "Transcribe the episode first; there is nothing to analyze.");
    // The transcript is read before the set-up is built, so a missing one costs neither a set-up
    // nor a request.
    EXPECT_EQ(h.setups, 0);
    EXPECT_TRUE(h.provider->requests().empty());

    // An output stream does not create folders, so the transcript's folder is made by hand.
    fs::create_directories(TranscriptFiles::path(h.f.ref("sized"), h.folder()).parent_path());
    std::ofstream(TranscriptFiles::path(h.f.ref("sized"), h.folder())) << "{not json";
    const auto undecodable = h.failureOf("sized");
    EXPECT_FALSE(undecodable.empty());
    EXPECT_EQ(h.f.ref("sized").analysisState, AnalysisState::failed);
    EXPECT_EQ(h.f.ref("sized").lastError, undecodable);

    // With a readable transcript in place, the failure can only come from the set-up.
    h.writeTranscript("mpeg", {"Hi."});
    h.setupFailure = std::make_exception_ptr(LLMError::missingAPIKey(LLMProviderKind::anthropic));
    const auto keyMissing = h.failureOf("mpeg");
    EXPECT_EQ(keyMissing, LLMError::missingAPIKey(LLMProviderKind::anthropic).what());
    EXPECT_EQ(h.f.ref("mpeg").lastError, keyMissing);
    // Cleared so that the next case gets past the set-up and reaches the provider.
    h.setupFailure = nullptr;

    h.writeTranscript("gone", {"Hi."});
    h.answers({std::make_exception_ptr(LLMError::http(400, "bad request"))});
    EXPECT_EQ(h.failureOf("gone"), LLMError::http(400, "bad request").what());
    EXPECT_EQ(h.f.ref("gone").analysisState, AnalysisState::failed);
    // A 400 answer is final: one decision is recorded, no second attempt follows, and no usage is
    // counted.
    EXPECT_EQ(h.actions, std::vector<std::string>{"not retried"});
    EXPECT_TRUE(h.usage.empty());

    EXPECT_EQ(h.failureOf("nothing"), "That episode is no longer in the store.");
    AnalyzeWorker worker(*h.f.library, h.context());
    // The random identifier belongs to no podcast in the library, so there is no episode to mark;
    // the type of the error is left open.
    EXPECT_ANY_THROW(worker.run(PipelineJob(Uuid::random(), "plain", "t", "p"), h.reports.callback(), {}));
}

TEST(AnalyzeWorkerTest, SpeakerTurnsOnlyForEpisodesWhoseSpeakersAreFound) {
    AnalyzeHarness h;
    h.writeTranscript("plain", {"Hello there.", "General talk."});
    Diarization turns;
    turns.episodeKey = "plain";
    // Each turn covers one second, A first and then B, which become Speaker 1 and Speaker 2 in the
    // prompt.
    turns.segments = {{"A", 0, 1}, {"B", 1, 2}};
    turns.clusters = {{.localSpeakerID = "A", .duration = 1}, {.localSpeakerID = "B", .duration = 1}};
    const auto diarizationFile = DiarizationFiles::url(h.f.ref("plain"), h.folder());

    const struct {
        const char* name;
        bool fileThere;
        bool done;
        bool labelled;
    } cases[] = {
        {"file but state not done", true, false, false},
        {"state done, file missing", false, true, false},
        {"state done and file", true, true, true},
    };
    for (const auto& c : cases) {
        // Removing a file that is not there is no error, so this works for the first row as well.
        fs::remove(diarizationFile);
        if (c.fileThere) DiarizationFiles::save(turns, diarizationFile);
        if (c.done) h.f.store->markDiarized("plain");
        h.answers({ScriptedProvider::answer(kAnswer, "m", 1, 1)});
        h.run("plain");
        const auto message = h.provider->requests().at(0).userMessage;
        // Labels need both the finished state and the file; with only one of them the analysis
        // still succeeds, just without speakers.
        EXPECT_EQ(message.find("Speaker 1: Hello there.\nSpeaker 2: General talk.") != std::string::npos, c.labelled)
            << c.name;
        EXPECT_EQ(AnalysisFiles::load(h.file("plain")).speakerLabelled, c.labelled) << c.name;
        EXPECT_EQ(h.f.ref("plain").analysisState, AnalysisState::done) << c.name;
    }
}

TEST(AnalyzeWorkerTest, SettingsChangedWhileAnsweringApplyToTheStoredValues) {
    AnalyzeHarness h;
    h.writeTranscript("plain", {"Hi."});
    auto& model = h.answers(
        {ScriptedProvider::answer(R"({"hosts": ["Jonny"], "guests": [], "topics": []})", "m", 1, 1)});
    // The callback runs during the request, after the prompt was made from the old settings. The
    // alias it saves turns Jonny into Jon Doe, so the stored value shows that the settings are
    // read again once the answer is in.
    model.onCall([&] {
        AnalyzerConfig changed = AnalyzerConfig::standard("Night Shift");
        changed.aliases["hosts"] = {{"Jonny", "Jon Doe"}};
        changed.save(h.folder().analyzerPath());
    });
    h.run("plain");
    EXPECT_EQ(AnalysisFiles::load(h.file("plain")).values.at("hosts"), std::vector<std::string>{"Jon Doe"});
}

TEST(AnalyzeWorkerTest, ConflictsRemovalsAndCancellationsMarkNothing) {
    AnalyzeHarness h;
    for (const char* key : {"plain", "sized", "mpeg"}) h.writeTranscript(key, {"Hi."});

    // Another writer's file, even where there was none at the start, wins.
    h.answers({ScriptedProvider::answer(kAnswer, "m", 10, 2)}).onCall([&] { h.writeOther("plain"); });
    EXPECT_EQ(h.failureOf("plain"), PodcastMutationConflict().what());
    EXPECT_EQ(AnalysisFiles::load(h.file("plain")).model, "other");
    // A conflict is thrown to the caller but not recorded as a failed analysis.
    EXPECT_EQ(h.f.ref("plain").analysisState, AnalysisState::none);

    // Taken before the run, because the episode can no longer be looked up once the callback has
    // deleted it.
    const auto removedFile = h.file("sized");
    h.answers({ScriptedProvider::answer(kAnswer, "m", 10, 2)}).onCall([&] { h.f.store->deleteEpisodes({"sized"}); });
    EXPECT_EQ(h.failureOf("sized"), "That episode is no longer in the store.");
    EXPECT_FALSE(fs::exists(removedFile));

    std::stop_source stop;
    // The stop arrives while the model is answering, so the worker has a complete answer in hand
    // and must still discard it.
    h.answers({ScriptedProvider::answer(kAnswer, "m", 10, 2)}).onCall([&] { stop.request_stop(); });
    EXPECT_THROW(h.run("mpeg", stop.get_token()), CancellationError);
    EXPECT_EQ(h.f.ref("mpeg").analysisState, AnalysisState::none);
    EXPECT_FALSE(h.f.ref("mpeg").lastError.has_value());
    EXPECT_FALSE(fs::exists(h.file("mpeg")));

    // Every answer was billed, whatever became of the job.
    EXPECT_EQ(h.usage.size(), 3u);
}

}  // namespace
}  // namespace velmarin
