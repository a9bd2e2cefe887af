/*
 * The tests run RemoteJobExecutor::live on a job folder inside a temporary directory, with
 * scripted engines in place of the real ones, and check both the returned result and the files
 * left in the folder. A test changes the shared fakes or a manifest, calls run(), then reads back
 * what the fakes recorded. Because fakes and folder persist between the runs of one test, several
 * tests delete an output before running again. A second fixture builds on the first for analysis
 * jobs, adding a saved transcript and a provider with one scripted answer.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RemoteFixtures.h"
#include "analysis/APIKeys.h"
#include "analysis/Analysis.h"
#include "analysis/LLMError.h"
#include "kit/ScriptedProvider.h"
#include "pipeline/StepFakes.h"
#include "remote/RemoteJobExecutor.h"
#include "speakers/DiarizationFiles.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/InMemoryKeychain.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "support/UserDefaults.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace velmarin::testing;

// Keeps the options of each run; fails like the real engine when the model file is missing.
class ModelCheckingTranscriber : public ScriptedTranscriber {
public:
    // Grows by one for each call, including calls that then throw, so its size tells how often the
    // engine was reached.
    std::vector<TranscriptionOptions> options;

    TranscriptionResult transcribe(const DecodedAudio& audio, const fs::path& modelPath,
                                   const TranscriptionOptions& runOptions, const TranscriptionProgress& report,
                                   std::stop_token stop) override {
        // Must come before the model check: a run that fails for a missing model still has to be
        // counted.
        options.push_back(runOptions);
        if (!fs::exists(modelPath)) throw TranscribeError::modelLoadFailed(modelPath.filename().string());
        return ScriptedTranscriber::transcribe(audio, modelPath, runOptions, report, stop);
    }
};

// Member order matters here, since later members are initialised from earlier ones. GoogleTest
// builds a new fixture for each test, so counters, reports and the stop source start fresh.
class RemoteJobExecutorTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-test-"};
    fs::path job = temporary.path() / "job";
    fs::path models = temporary.path() / "models";
    std::shared_ptr<ModelCheckingTranscriber> transcriber = std::make_shared<ModelCheckingTranscriber>();
    std::shared_ptr<ScriptedDiarizer> diarizer = std::make_shared<ScriptedDiarizer>();
    // Stays null in this fixture; the analysis fixture fills it in.
    std::shared_ptr<ScriptedProvider> provider;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Takes a bare pointer to the clock, so the clock has to be declared first.
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>(clock.get());
    int cores = 4;
    std::vector<LLMProviderKind> askedProviders;
    ReportLog reports;
    std::stop_source stop;

    RemoteJobExecutorTest() {
        fs::create_directories(job);
        writeFileAtomically(models / "ggml-base.bin", "model");
        // Both names are needed: the transcribe manifest lists audio.m4a by default, while the
        // diarize cases name audio.mp3.
        writeFileAtomically(job / "audio.m4a", "audio");
        writeFileAtomically(job / "audio.mp3", "audio");
        transcriber->result.segments = {{0, 1, "Hello there."}, {1, 2, "General talk."}};
        diarizer->result.segments = {{"A", 0, 1}};
        diarizer->result.clusters = {{.localSpeakerID = "A", .duration = 1}};
    }

    // Each call returns a new struct around the same shared fakes, so a test can replace one
    // member of its copy and still read the common recorders. The lambdas capture the fixture and
    // must not outlive it.
    RemoteJobServices services() {
        RemoteJobServices services;
        services.transcriber = transcriber;
        services.diarizer = diarizer;
        services.modelsDirectory = models;
        // Reads the member when called, not when the services are built, so a provider set by a
        // derived constructor is found.
        services.provider = [this](LLMProviderKind kind) -> std::shared_ptr<const LLMProvider> {
            askedProviders.push_back(kind);
            return provider;
        };
        services.incidents = [](const ProviderIncident&, const std::string&, const std::string&) {};
        services.sleeper = sleeper;
        services.clock = clock;
        // Asks the fixture each time, which lets one test change the core count between runs.
        services.activeProcessorCount = [this] { return cores; };
        services.decode = fakeDecoder(2.0, {0.5});
        return services;
    }

    // Custom services replace the whole default set, so start from services() and alter that.
    // Exceptions pass through to the test. Once the fixture's stop source has been triggered,
    // every later run in that test starts already stopped.
    RemoteJobResult run(const RemoteJobManifest& manifest, std::optional<RemoteJobServices> custom = std::nullopt) {
        return RemoteJobExecutor::live(custom ? *custom : services())
            .run(manifest, job, reports.callback(), stop.get_token());
    }

    // Only RemoteNodeError is caught; another exception type escapes and fails the test by itself.
    static void expectBadManifest(const std::function<void()>& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const RemoteNodeError& error) {
            EXPECT_EQ(error, RemoteNodeError::badManifest(text));
            // One side is a std::string, so this compares characters and not pointers.
            EXPECT_EQ(error.what(), text);
        }
    }
};

TEST_F(RemoteJobExecutorTest, TranscribeWritesTheTranscriptWithCoresHeldToOneToEight) {
    // Values above, at and below the limits: 12 cores give 8 threads and 0 cores still give 1.
    for (const auto& [available, threads] : std::vector<std::pair<int, int>>{{12, 8}, {8, 8}, {1, 1}, {0, 1}}) {
        cores = available;
        auto manifest = transcribeManifest();
        manifest.transcribe->language = "de";
        manifest.transcribe->initialPrompt = "Names";
        manifest.transcribe->diarization.maxSpeakers = 3;  // not asked for, so unused
        EXPECT_EQ(run(manifest), (RemoteJobResult{{"transcript.json"}, std::nullopt}));
        // The list keeps growing over the four runs, so the last entry is this row's.
        EXPECT_EQ(transcriber->options.back(), (TranscriptionOptions{"de", threads, "Names"})) << available;
    }
    EXPECT_EQ(transcriber->seenModel, models / "ggml-base.bin");
    // Setting a speaker limit does not by itself start the diarizer, even after four runs.
    EXPECT_EQ(diarizer->calls, 0);
    const auto transcript = TranscriptFiles::load(job / "transcript.json");
    EXPECT_EQ(transcript.episodeKey, transcribeManifest().episodeKey);
    EXPECT_EQ(transcript.episodeTitle, "Episode 12");
    EXPECT_FALSE(fs::exists(job / "diarization.json"));
}

TEST_F(RemoteJobExecutorTest, TranscribeFindsSpeakersWhenAskedAndKeepsTheTranscriptWhenThatFails) {
    auto manifest = transcribeManifest();
    manifest.transcribe->diarizeAfter = true;
    EXPECT_EQ(run(manifest), (RemoteJobResult{{"transcript.json", "diarization.json"}, std::nullopt}));
    EXPECT_EQ(diarizer->calls, 1) << "an absent registry is an empty one";
    EXPECT_EQ(DiarizationFiles::load(job / "diarization.json").episodeKey, manifest.episodeKey);

    // Without this, the last check would find the first run's file and say nothing about the
    // failing run.
    fs::remove(job / "diarization.json");
    // The error text ends up in the result's second field, "Speakers not found: No voices.", and
    // the job still succeeds with its transcript.
    diarizer->whileRunning = [] { throw std::runtime_error("No voices."); };
    EXPECT_EQ(run(manifest), (RemoteJobResult{{"transcript.json"}, "Speakers not found: No voices."}));
    EXPECT_FALSE(fs::exists(job / "diarization.json"));
}

TEST_F(RemoteJobExecutorTest, AMissingModelFailsTheJobAndAModelNameCannotLeaveTheModelsFolder) {
    // This file really exists, so a path leading to it would pass the fake engine's existence
    // check.
    writeFileAtomically(temporary.path() / "outside.bin", "not a model of ours");
    // A plain missing name, a climb out of the folder, and an absolute path. Joining an absolute
    // path with fs::path's slash operator drops the left side, so models / model would be the
    // outside file itself.
    for (const std::string& model :
         std::vector<std::string>{"ggml-large.bin", "../outside.bin", temporary.path().string() + "/outside.bin"}) {
        auto manifest = transcribeManifest();
        manifest.transcribe->modelFileName = model;
        try {
            run(manifest);
            ADD_FAILURE() << model;
        } catch (const TranscribeError& error) {
            EXPECT_EQ(error.kind(), TranscribeError::Kind::modelLoadFailed) << model;
        }
        EXPECT_FALSE(fs::exists(job / "transcript.json"));
    }
    // Three attempts, one recorded call: the other two names end in the same error kind without
    // the engine being asked.
    EXPECT_EQ(transcriber->options.size(), 1u) << "only the plain name reached the engine";
}

TEST_F(RemoteJobExecutorTest, MissingSettingsOrAudioAreBadManifests) {
    expectBadManifest([&] { run(manifestOf(RemoteJobKind::transcribe, {"audio.m4a"})); }, "No transcription settings.");
    // Settings are present here but no input is audio, and the executor answers with the same text
    // as for missing settings.
    expectBadManifest([&] { run(transcribeManifest({"transcript.json"})); }, "No transcription settings.");
    expectBadManifest([&] { run(manifestOf(RemoteJobKind::diarize, {"audio.mp3"})); }, "No diarization settings.");
    expectBadManifest([&] { run(diarizeManifest({})); }, "No diarization settings.");
    expectBadManifest([&] { run(manifestOf(RemoteJobKind::analyze, {"transcript.json"})); }, "No analysis settings.");
    // It starts like an audio name, but its slashes make it a path, so the name itself is refused.
    expectBadManifest([&] { run(diarizeManifest({"audio./../x"})); }, "Bad input name \u201Caudio./../x\u201D.");
    EXPECT_EQ(diarizer->calls, 0);
}

TEST_F(RemoteJobExecutorTest, DiarizeWritesTheSpeakersAndStopsWhenCancelled) {
    EXPECT_EQ(run(diarizeManifest()), (RemoteJobResult{{"diarization.json"}, std::nullopt}));
    // Has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(reports.entries.empty());
    EXPECT_EQ(reports.entries.front().fraction, 0.0);
    EXPECT_EQ(reports.entries.front().detail, "Decoding audio\u2026");
    EXPECT_TRUE(reports.anyDetailStartingWith("Finding speakers in "));
    fs::remove(job / "diarization.json");

    auto cancelling = services();
    // The stop is requested from within decoding, so it arrives after the job began and before the
    // diarizer's turn.
    cancelling.decode = fakeDecoder(2.0, {}, [this] { stop.request_stop(); });
    EXPECT_THROW(run(diarizeManifest(), cancelling), CancellationError);
    EXPECT_FALSE(fs::exists(job / "diarization.json"));
    // Still the one call from the first run.
    EXPECT_EQ(diarizer->calls, 1);
}

// The base constructor has already created the job folder when the transcript is saved into it.
// The script holds a single answer, enough for one request.
class RemoteAnalyzeJobTest : public RemoteJobExecutorTest {
protected:
    RemoteAnalyzeJobTest() {
        Transcript transcript;
        transcript.episodeKey = transcribeManifest().episodeKey;
        transcript.segments = {{0, 1, "Hello there."}, {1, 2, "General talk."}};
        TranscriptFiles::save(transcript, job / "transcript.json");
        provider = std::make_shared<ScriptedProvider>(std::vector<ScriptedProvider::Step>{
            ScriptedProvider::answer(R"({"hosts": ["Ann"], "guests": [], "topics": ["Cats"]})", "m", 10, 5)});
    }
};

TEST_F(RemoteAnalyzeJobTest, RunsFromTheTranscriptAlone) {
    const auto manifest = analyzeManifest();
    EXPECT_EQ(run(manifest), (RemoteJobResult{{"analysis.json"}, std::nullopt}));
    EXPECT_EQ(askedProviders, std::vector<LLMProviderKind>{LLMProviderKind::anthropic});
    ASSERT_EQ(provider->requests().size(), 1u);
    // With no diarization.json in the folder, the prompt carries no speaker labels; the next test
    // shows the labelled form.
    EXPECT_EQ(provider->requests()[0].userMessage.find("Speaker"), std::string::npos);
    EXPECT_EQ(AnalysisFiles::load(job / "analysis.json").episodeKey, manifest.episodeKey);
}

TEST_F(RemoteAnalyzeJobTest, SpeakerTurnsFoundInTheFolderAreUsedEvenWhenNotListed) {
    Diarization turns;
    turns.episodeKey = transcribeManifest().episodeKey;
    // "General talk." runs from 1 to 2, which is B's turn, and B is second, so its line reads
    // "Speaker 2: General talk."
    turns.segments = {{"A", 0, 1}, {"B", 1, 2}};
    turns.clusters = {{.localSpeakerID = "A", .duration = 3}, {.localSpeakerID = "B", .duration = 1}};
    DiarizationFiles::save(turns, job / "diarization.json");
    run(analyzeManifest());
    EXPECT_NE(provider->requests().at(0).userMessage.find("Speaker 2: General talk."), std::string::npos);
}

TEST_F(RemoteAnalyzeJobTest, AListedRegistryMustBeThere) {
    // An input named in the manifest but missing from the folder is an error, whereas a
    // diarization.json that is not listed is simply used if present. The provider must not have
    // been asked by then.
    EXPECT_THROW(run(analyzeManifest({"transcript.json", "speakers.json"})), fs::filesystem_error);
    EXPECT_TRUE(provider->requests().empty());
}

TEST_F(RemoteAnalyzeJobTest, AProviderWithoutAKeyFailsBeforeAnythingIsSent) {
    InMemoryKeychain keychain;
    auto withKeychain = services();
    // The keychain is empty and the lookup yields nothing, so no key can be found. This replaces
    // the scripted provider for this run only.
    withKeychain.provider = RemoteJobServices::keychainProvider(
        std::make_shared<APIKeys>(keychain.backend(), [](const std::string&) { return std::nullopt; }), nullptr,
        std::make_shared<UserDefaults>());
    try {
        run(analyzeManifest(), withKeychain);
        ADD_FAILURE();
    } catch (const LLMError& error) {
        EXPECT_EQ(error.errorCase(), LLMError::Case::missingAPIKey);
    }
    EXPECT_FALSE(fs::exists(job / "analysis.json"));
}

}  // namespace
}  // namespace velmarin
