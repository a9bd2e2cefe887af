// A job of the pipeline here sent to a second worker service in this process,
// over TLS on 127.0.0.1, through the dispatcher and the pool as the
// application wires them.

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "NodeFixture.h"
#include "PoolHarness.h"
#include "analysis/Analysis.h"
#include "kit/JoinEveryThread.h"
#include "kit/ScriptedProvider.h"
#include "kit/TinyWhisperModel.h"
#include "kit/WaveFile.h"
#include "pipeline/DownloadFixture.h"
#include "pipeline/StepFakes.h"
#include "pipeline/TranscribeWorker.h"
#include "remote/AnalyzeRemoteAdapter.h"
#include "remote/DiarizeRemoteAdapter.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteJobExecutor.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteTLSIdentity.h"
#include "remote/TranscribeRemoteAdapter.h"
#include "speakers/DiarizationFiles.h"
#include "transcription/TranscriptFiles.h"
#include "transcription/WhisperTranscriber.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace velmarin::testing;

// Written into both model folders and listed in the worker's capabilities, so the model chosen
// here is one the worker says it has.
constexpr const char* modelName = "ggml-tiny.bin";
// Used on both sides, so that the local and the remote transcription run with the same settings.
constexpr int threads = 2;

// Three seconds of 16 kHz mono 16-bit PCM that is neither silent nor periodic.
void writeNoisyWave(const fs::path& file) {
    // Starts from the same value on every call, so each file gets identical samples and their
    // transcripts can be compared. The unsigned arithmetic wraps by definition.
    std::uint32_t state = 12345;
    testkit::writeWave(file, 3 * 16000, [&](std::uint32_t i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 up to 1, and taking off a half
        // centres it on zero.
        const double hiss = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
        // At most 0.2 * 0.5 + 0.3 = 0.4 before scaling and about 0.37 after it, so the sum of both
        // parts stays well below full scale.
        return (0.2 * hiss + 0.3 * std::sin(0.07 * i)) * 30000 / 32767;
    });
}

// The main thread of this test: closures wait until the test runs them.
class WaitableQueue final : public MainQueue {
public:
    void post(std::function<void()> closure) override {
        std::lock_guard lock(mutex_);
        // After close() the closure is silently dropped, so late threads can still post without
        // harm.
        if (closed_) return;
        pending_.push_back(std::move(closure));
        changed_.notify_all();
    }
    // Drops what waits and what is posted from now on: once the test is over,
    // a closure nobody runs would keep what it holds, and this queue, alive.
    void close() {
        // Declared before the lock and so destroyed after it is released. Destroying a closure may
        // free objects whose destructors post here again, which would deadlock if the mutex were
        // still held.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
    }
    // Runs posted closures, waiting for more, until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        // Closures run on the calling thread. done is asked only when nothing is waiting, and
        // asked again only after another closure has run, so whoever makes it true must also post
        // something or this waits forever.
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex_);
                // done runs with the mutex held and must therefore not post to this queue.
                if (pending_.empty() && done()) return;
                changed_.wait(lock, [&] { return !pending_.empty(); });
                next = std::move(pending_.front());
                pending_.pop_front();
            }
            // Runs after the lock is released, because a closure may well post the next one.
            next();
        }
    }

private:
    // Guards pending_ and closed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> pending_;
    bool closed_ = false;
};

// Threads the test joins before it ends.
class JoinedThreads {
public:
    // The mutex is handed over along with the list because starter() adds to the list under it,
    // possibly from another thread.
    ~JoinedThreads() { testkit::joinEveryThread(mutex_, threads_); }
    std::function<void(std::function<void()>)> starter() {
        // The function keeps a pointer to this object, so whatever holds it must not start a
        // thread after this object is gone.
        return [this](std::function<void()> body) {
            std::lock_guard lock(mutex_);
            threads_.emplace_back(std::move(body));
        };
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// Plays two computers in one process, with a model folder for each. A test calls serveWorker first
// and wireThisComputer second, because the second reads the node and the port that the first one
// sets.
class SentToAnotherComputer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(here);
        fs::create_directories(there);
        // The same seed on both sides gives equal models, without which the two transcripts could
        // not be expected to match.
        testkit::writeTinyWhisperModel(here / modelName, {.seed = 7});
        testkit::writeTinyWhisperModel(there / modelName, {.seed = 7});
        // Two episodes with the same sound: one is sent to the worker, the other can be
        // transcribed locally for comparison.
        for (const char* key : {"plain", "sized"}) {
            const std::string name = f.ref(key).fileStem() + ".wav";
            fs::create_directories(f.entry.folder().audioDirectory());
            writeNoisyWave(f.entry.folder().audioDirectory() / name);
            // The size of the file just written: 48000 samples of 2 bytes are 96000, and the WAV
            // header adds 44.
            f.store->markDownloaded(key, name, 96044);
        }
    }

    void TearDown() override {
        // The server is absent if a test ends before serveWorker. The queue closes after it and
        // before the members are destroyed, so what the remaining threads post while they are
        // being joined is dropped.
        if (server) server->stop();
        queue->close();
    }

    // The worker service of the other computer with the given engine.
    void serveWorker(RemoteJobExecutor executor) {
        RemoteNode::Configuration configuration;
        configuration.hello = {workerID, "Studio", "1.13.2", 2};
        configuration.jobsRoot = jobs.path();
        // The cast makes the shift a 64-bit one; 32 << 30 is 34359738368, which does not fit in a
        // 32-bit int.
        configuration.hardware = {"Mac14,6", "Apple M2 Max", 12, 38, std::int64_t{32} << 30};
        configuration.capabilities = [] { return capabilities(); };
        configuration.executor = std::move(executor);
        node = RemoteNode::create(configuration);
        server = std::make_unique<RemoteServer>(node, identity, credentials);
        // Asks for a free port and keeps the one the server got, which wireThisComputer puts into
        // the pool's entry.
        port = server->start(0);
    }

    // Used by the node and again for the pool's entry, so the worker and this computer's view of
    // it cannot disagree.
    static RemoteCapabilities capabilities() {
        return RemoteCapabilities{{RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze},
                                  {modelName},
                                  true,
                                  {LLMProviderKind::ollama}};
    }

    // The engines of the other computer: the real whisper library with the
    // generated model, a speaker finder and a local model server of the test's.
    RemoteJobExecutor liveExecutor() {
        RemoteJobServices services;
        services.transcriber = std::make_shared<WhisperTranscriber>();
        // Shared with the fixture, so a test can set the result it should find and compare with it
        // afterwards.
        services.diarizer = diarizer;
        services.modelsDirectory = there;
        services.activeProcessorCount = [] { return threads; };
        // Ignores the kind asked for, so the scripted answer is used whatever the job names.
        services.provider = [this](LLMProviderKind) -> std::shared_ptr<const LLMProvider> { return provider; };
        return RemoteJobExecutor::live(std::move(services));
    }

    // This computer: the pool knows the worker as paired and free and the
    // dispatcher sends every kind; a job that ends up here fails with "ran here".
    void wireThisComputer(PipelineKind kind = PipelineKind::transcribe) {
        pools.defaults->set("remoteDispatchEnabled", true);
        // The nested braces make a JSON object with one member, from the worker's id to its
        // certificate fingerprint. The pool's entry below carries the same fingerprint.
        pools.defaults->set("remotePairedCertificatesV2", nlohmann::json{{workerID.text(), identity.fingerprint()}});
        RemotePool::Environment environment;
        environment.defaults = pools.defaults;
        environment.localInstanceID = localID;
        // The same secret the server's credentials were made with; a different one would have the
        // requests refused.
        environment.secret = [] { return std::string(workerSecret); };
        environment.browser = pools.browser;
        environment.mainQueue = queue;
        environment.startThread = joined.starter();
        pool = RemotePool::create(std::move(environment));

        auto adapter = std::make_shared<TranscribeRemoteAdapter>(
            *f.library, f.downloader,
            [this]() -> std::optional<TranscribeWorker::ModelChoice> {
                return TranscribeWorker::ModelChoice{here / modelName, {std::nullopt, threads, std::nullopt}};
            },
            [] { return std::optional<DiarizationOptions>(); }, f.volume);
        auto diarize = std::make_shared<DiarizeRemoteAdapter>(
            *f.library, f.downloader, [] { return DiarizationOptions{}; }, f.volume);
        auto analyze = std::make_shared<AnalyzeRemoteAdapter>(
            *f.library,
            [](const Uuid&) {
                // The provider matches the only one the worker lists in its capabilities.
                auto config = AnalyzerConfig::standard("Night Shift");
                config.provider = LLMProviderKind::ollama;
                config.model = "llama3";
                return std::pair<std::string, AnalyzerConfig>("Night Shift", config);
            },
            [](LLMProviderKind, const std::string&, std::int64_t, std::int64_t) {});
        RemoteDispatcher::Environment dispatch;
        dispatch.pool = pool;
        dispatch.mainQueue = queue;
        dispatch.sleeper = std::make_shared<RecordingSleeper>();
        // The pool, the dispatcher and the pipeline all start their threads through joined, so
        // none outlives the fixture.
        dispatch.startThread = joined.starter();
        dispatcher = RemoteDispatcher::create(dispatch, {{RemoteJobKind::transcribe, adapter},
                                                         {RemoteJobKind::diarize, diarize},
                                                         {RemoteJobKind::analyze, analyze}});
        dispatcher->setControllerName([] { return std::string("Desk"); });

        EpisodePipeline::Options options;
        options.startThread = joined.starter();
        pipeline = EpisodePipeline::create(
            kind, queue, f.library->lifetime(),
            [](const PipelineJob&, const EpisodePipeline::Report&, std::stop_token) {
                throw std::runtime_error("ran here");
            },
            options);
        dispatcher->attach(pipeline);

        RemoteInstance entry;
        entry.id = workerID.text();
        entry.name = "Studio";
        entry.instanceID = workerID;
        entry.host = "127.0.0.1";
        entry.port = port;
        // Built from the running node itself, so the entry starts out with a status and no first
        // poll has to be waited for. The empty last value means that no job is reported.
        entry.status = RemoteStatus(node->hello(), capabilities(), node->status().hardware, std::nullopt);
        entry.sends = {RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};
        entry.pairingFingerprint = identity.fingerprint();
        // Comes last, when the dispatcher is already attached to the pipeline and can use the
        // worker.
        pool->update(entry);
    }

    // Gives an equal job for the same key each time, so a test can make it again just to get the
    // id for a cancel.
    PipelineJob job(const std::string& key) { return PipelineJob(f.entry.id, key, "Episode " + key, "Night Shift"); }

    DownloadFixture f;
    // Members are initialized in the order they are declared, so this folder must stay above the
    // two paths made from it.
    TemporaryFolder models{"velmarin-models-"};
    fs::path here = models.path() / "here";
    fs::path there = models.path() / "there";
    TemporaryFolder jobs{"velmarin-jobs-"};
    const Uuid workerID = *Uuid::parse("5A5A5A5A-0000-4000-8000-00000000005A");
    RemoteTLSIdentity identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    std::shared_ptr<RemoteCredentials> credentials = std::make_shared<RemoteCredentials>(
        SecretRead::value(workerSecret));
    std::shared_ptr<ScriptedDiarizer> diarizer = std::make_shared<ScriptedDiarizer>();
    // Holds a single scripted answer, enough for the one analysis a test runs; its token counts
    // can be found again in the stored analysis.
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>(
        std::vector<ScriptedProvider::Step>{ScriptedProvider::answer(
            R"({"hosts": ["Ann"], "guests": ["Bo"], "topics": ["Cats"]})", "llama3", 1234, 56)},
        LLMProviderKind::ollama);
    std::shared_ptr<RemoteNode> node;
    std::unique_ptr<RemoteServer> server;
    std::uint16_t port = 0;

    std::shared_ptr<WaitableQueue> queue = std::make_shared<WaitableQueue>();
    // Declared before the pool, dispatcher and pipeline and so destroyed after them: the fixture
    // lets go of those first, then the threads are joined while the folders, the node and the
    // server still exist.
    JoinedThreads joined;
    PoolHarness pools;
    std::shared_ptr<RemotePool> pool;
    std::shared_ptr<RemoteDispatcher> dispatcher;
    std::shared_ptr<EpisodePipeline> pipeline;
};

TEST_F(SentToAnotherComputer, ATranscriptMadeThereLandsHereAsALocalRunWritesIt) {
    serveWorker(liveExecutor());
    wireThisComputer();

    std::vector<PipelineJobOutcome> outcomes;
    pipeline->setOnJobFinished(
        [&](const PipelineJob&, const PipelineJobOutcome& outcome) { outcomes.push_back(outcome); });
    pipeline->enqueue(job("plain"));
    queue->runUntil([&] { return pipeline->isIdle(); });

    ASSERT_EQ(outcomes, std::vector<PipelineJobOutcome>{PipelineJobOutcome::completed()});
    EXPECT_TRUE(pipeline->notes().empty());
    // Completion alone is not enough; the reservation and the pool's record of the job must be
    // gone too, or the worker would go on counting as taken.
    EXPECT_EQ(dispatcher->reservationCount(), 0u);
    EXPECT_TRUE(pool->outstanding().empty());
    EXPECT_FALSE(node->status(RemoteJobManifest::stableID(f.entry.id, "plain", RemoteJobKind::transcribe)))
        << "the job was left on the worker";
    const EpisodeRef sent = f.ref("plain");
    EXPECT_EQ(sent.transcriptState, TranscriptState::done);
    const Transcript remote = TranscriptFiles::load(TranscriptFiles::path(sent.fileStem(), f.entry.folder()));
    EXPECT_EQ(remote.episodeKey, "plain");
    EXPECT_EQ(remote.episodeTitle, "Episode plain");

    // The same audio transcribed here by the local worker.
    WhisperTranscriber transcriber;
    TranscribeWorker local(
        *f.library, transcriber, f.downloader,
        [this]() -> std::optional<TranscribeWorker::ModelChoice> {
            return TranscribeWorker::ModelChoice{here / modelName, {std::nullopt, threads, std::nullopt}};
        },
        [] { return std::optional<TranscribeWorker::DiarizerChoice>(); }, f.volume);
    // Runs directly on this thread, without pipeline or dispatcher, with a report that does
    // nothing and a token that never stops.
    local.run(job("sized"), [](auto, auto) {}, {});
    const EpisodeRef mine = f.ref("sized");
    // From this point the name here means the local transcript and hides the fixture's folder.
    const Transcript here = TranscriptFiles::load(TranscriptFiles::path(mine.fileStem(), f.entry.folder()));

    // Two empty transcripts would be equal as well, so this makes the comparisons below mean
    // something.
    ASSERT_FALSE(here.segments.empty());
    EXPECT_EQ(remote.segments, here.segments);
    EXPECT_EQ(remote.words, here.words);
    EXPECT_EQ(remote.model, here.model);
    EXPECT_EQ(remote.language, here.language);
    EXPECT_EQ(remote.duration, here.duration);
    EXPECT_EQ(remote.version, here.version);
}

TEST_F(SentToAnotherComputer, SpeakersAndAnAnalysisFoundThereLandHereToo) {
    // The clusters carry the same labels as the segments, S1 and S2, so that each segment belongs
    // to a known speaker.
    diarizer->result.model = "remote";
    diarizer->result.segments = {{"S1", 0, 1}, {"S2", 1, 2}};
    diarizer->result.clusters = {{"S1", {1, 0}, 1, std::nullopt, std::nullopt, false, {}},
                                 {"S2", {0, 1}, 1, std::nullopt, std::nullopt, false, {}}};
    serveWorker(liveExecutor());
    // One worker serves both rounds, while this computer's pool, dispatcher and pipeline are made
    // anew for each kind.
    for (const PipelineKind kind : {PipelineKind::diarize, PipelineKind::analyze}) {
        SCOPED_TRACE(std::string(PipelineKinds::rawValue(kind)));
        // Nothing was transcribed in this test, so the analysis is given a transcript written by
        // hand.
        if (kind == PipelineKind::analyze) {
            Transcript transcript;
            transcript.episodeKey = "plain";
            transcript.segments = {{0, 1, "Ann talks with Bo about cats."}};
            TranscriptFiles::save(transcript, TranscriptFiles::path(f.ref("plain").fileStem(), f.entry.folder()));
        }
        wireThisComputer(kind);
        std::vector<PipelineJobOutcome> outcomes;
        pipeline->setOnJobFinished(
            [&](const PipelineJob&, const PipelineJobOutcome& outcome) { outcomes.push_back(outcome); });
        pipeline->enqueue(job("plain"));
        queue->runUntil([&] { return pipeline->isIdle(); });
        EXPECT_EQ(outcomes, std::vector<PipelineJobOutcome>{PipelineJobOutcome::completed()});
        // Prints each unexpected note, which says more than a failed check for an empty list.
        for (const auto& note : pipeline->notes()) ADD_FAILURE() << note;
        EXPECT_TRUE(pool->outstanding().empty());
    }
    const EpisodeRef episode = f.ref("plain");
    EXPECT_EQ(episode.diarizationState, DiarizationState::done);
    EXPECT_EQ(DiarizationFiles::load(DiarizationFiles::url(episode, f.entry.folder())).segments,
              diarizer->result.segments);
    EXPECT_EQ(episode.analysisState, AnalysisState::done);
    const Analysis analysis = AnalysisFiles::load(AnalysisFiles::url(episode.fileStem(), f.entry.folder()));
    EXPECT_EQ(analysis.valuesFor("topics"), std::vector<std::string>{"Cats"});
    EXPECT_EQ(analysis.inputTokens, 1234);
    // The analysis was made by one call, with no repeat after the first answer.
    EXPECT_EQ(provider->requests().size(), 1u);
}

TEST_F(SentToAnotherComputer, CancellingTheJobHereCancelsAndDeletesItThere) {
    // Replaces the live engines so that the test can wait for the run to begin and to be stopped.
    DrivenExecutor driven;
    serveWorker(driven.executor());
    wireThisComputer();
    pipeline->enqueue(job("plain"));
    const Uuid id = RemoteJobManifest::stableID(f.entry.id, "plain", RemoteJobKind::transcribe);
    // Until the worker runs it.
    std::thread waiter([&] {
        driven.waitForRun(1);
        queue->post([] {});
    });
    queue->runUntil([&] { return driven.runs() == 1; });
    // Joined before the next assertion, since leaving the test with a thread that can still be
    // joined would end the process.
    waiter.join();
    // The worker must know the job under this id first, or its absence after the cancel would
    // prove nothing.
    ASSERT_TRUE(node->status(id));

    pipeline->cancel(job("plain").id());
    queue->runUntil([&] { return pipeline->isIdle(); });
    EXPECT_EQ(pipeline->cancelled(), 1);
    // A cancelled job is counted apart from failed ones, although the work there was broken off.
    EXPECT_EQ(pipeline->failed(), 0);
    EXPECT_FALSE(node->status(id));
    driven.waitForStop();
    EXPECT_EQ(dispatcher->reservationCount(), 0u);
    EXPECT_TRUE(pool->outstanding().empty());
    // The episode is back to where it was before: no transcript begun, and the audio kept so that
    // the job can be queued again.
    EXPECT_EQ(f.ref("plain").transcriptState, TranscriptState::none);
    EXPECT_EQ(f.ref("plain").audioState, AudioState::downloaded);
}

}  // namespace
}  // namespace velmarin
