#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DispatchFakes.h"
#include "FakeWorker.h"
#include "ServerFixture.h"
#include "kit/TemporaryDirectoryOverride.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteJobRun.h"
#include "remote/RemoteJobWatch.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteStatus.h"
#include "store/PodcastFileRevision.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace velmarin::testing;

using ProgressReport = std::pair<std::optional<double>, std::optional<std::string>>;

constexpr const char* invalidPrefix = "That Velmarin returned an invalid result. ";

// One job driven against a real worker service on 127.0.0.1, with the pauses
// between polls moving a wall clock of the test's own.
class RemoteJobRunTest : public RemoteServerTest {
protected:
    void SetUp() override {
        serve();
        manifest.episodeKey = "ep12";
        audio = inputs.path() / "velmarin-upload.mp3";
        std::ofstream(audio) << "ID3 audio";
        adapter.makeInputs = [this](const RemoteJobManifest&, const RemoteJobAdapter::Report&) {
            return RemoteInputs{{{"audio.mp3", audio}}, {audio}};
        };
        driven->outcome = [this](const fs::path& folder) {
            if (writeResult) writeResult(folder);
            return RemoteJobResult{outputs, std::nullopt};
        };
        sleeper.onSleep([this](Sleeper::Duration) {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex);
                ++pauses;
                if (const auto found = atPause.find(pauses); found != atPause.end()) hook = found->second;
            }
            if (hook) hook();
        });
    }

    // Writes a transcript of the manifest's episode as the worker's result.
    void writeTranscript(const fs::path& folder, const std::string& key) const {
        Transcript transcript;
        transcript.episodeKey = key;
        transcript.episodeTitle = "Episode 12";
        transcript.segments = {{0, 1, "Hello"}};
        TranscriptFiles::save(transcript, folder / "transcript.json");
    }

    RemoteClient client(const std::string& fingerprint = serverIdentity().fingerprint()) const {
        return *RemoteClient::make("127.0.0.1", port, secret, RemotePairing(node->hello().instanceID, fingerprint));
    }

    RemoteRunOutcome runJob(std::stop_token stop = {}, std::optional<RemoteClient> custom = std::nullopt) {
        RemoteJobRun::Settings settings;
        settings.clock = &wall;
        settings.sleeper = &sleeper;
        settings.watch = watch;
        settings.onGivenUp = [this](Clock::TimePoint acceptedAt) {
            std::lock_guard lock(mutex);
            givenUp.push_back(acceptedAt);
        };
        const RemoteClient chosen = custom ? *custom : client();
        RemoteJobRun run(
            chosen, adapter, job, manifest, "Studio",
            [this](std::optional<double> fraction, std::optional<std::string> detail) {
                std::lock_guard lock(mutex);
                reports.emplace_back(fraction, std::move(detail));
            },
            settings);
        return run.execute(stop);
    }

    // Runs `hook` on the run's thread at its n-th pause between polls (from 1).
    void onPause(int n, std::function<void()> hook) { atPause[n] = std::move(hook); }

    bool knownThere() const { return node->status(manifest.id).has_value(); }
    std::vector<ProgressReport> reportsSoFar() {
        std::lock_guard lock(mutex);
        return reports;
    }
    std::vector<std::string> resultFolders() const {
        std::vector<std::string> found;
        for (const auto& name : tmp.names())
            if (name.starts_with("velmarin-remote-")) found.push_back(name);
        return found;
    }

    TemporaryFolder inputs{"velmarin-inputs-"};
    TemporaryDirectoryOverride tmp{temporary.path() / "tmp"};
    fs::path audio;
    RemoteJobManifest manifest = transcribeManifest({"audio.mp3"});
    PipelineJob job{Uuid::random(), "ep12", "Episode 12", "The Show"};
    ScriptedAdapter adapter;
    ManualClock wall{at("2025-03-01T10:00:00Z")};
    RecordingSleeper sleeper{&wall};
    std::vector<std::string> outputs{"transcript.json"};
    std::string pinned = serverIdentity().fingerprint();
    std::function<void(const fs::path&)> writeResult = [this](const fs::path& folder) {
        writeTranscript(folder, "ep12");
    };

    std::shared_ptr<RemoteJobWatch> watch;  // none unless a test gives one
    std::mutex mutex;
    int pauses = 0;
    std::map<int, std::function<void()>> atPause;
    std::vector<ProgressReport> reports;
    std::vector<Clock::TimePoint> givenUp;  // the attempts given up for silence
};

TEST_F(RemoteJobRunTest, ACompletedJobIsAppliedFromItsOwnFolderThenDeletedThere) {
    onPause(2, [&] { driven->release(); });
    EXPECT_EQ(runJob(), RemoteRunOutcome::completed());
    EXPECT_EQ(adapter.applyCalls(), 1);
    EXPECT_EQ(adapter.appliedFiles(), std::vector<std::string>{"transcript.json"});
    EXPECT_TRUE(adapter.appliedFolder().filename().string().starts_with("velmarin-remote-"));
    EXPECT_FALSE(knownThere());
    EXPECT_TRUE(adapter.recorded().empty());
    EXPECT_FALSE(fs::exists(audio)) << "the input's temporary outlived the run";
    EXPECT_TRUE(resultFolders().empty());

    const auto seen = reportsSoFar();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0], (ProgressReport{std::nullopt, "Asking\u2026"}));
    EXPECT_EQ(seen[1], (ProgressReport{std::nullopt, "Sending audio.mp3"}));
    EXPECT_NE(std::find(seen.begin(), seen.end(), ProgressReport{std::nullopt, "Sending 9 bytes of 9 bytes"}),
              seen.end());
    const auto starting = std::find(seen.begin(), seen.end(), ProgressReport{0.0, "Starting"});
    ASSERT_NE(starting, seen.end());
    EXPECT_EQ(seen.back().second, "Fetching the result");
}

// A computer renamed while it runs the job goes by its new name when the job comes back.
TEST_F(RemoteJobRunTest, ALostJobNamesTheComputerAsThePoolKnowsItNow) {
    watch = std::make_shared<RemoteJobWatch>();
    watch->rename("Studio");
    onPause(1, [this] {
        watch->rename("Attic");
        ASSERT_TRUE(node->deleteJob(manifest.id));
    });
    EXPECT_EQ(runJob(), RemoteRunOutcome::lost("Attic forgot the job"));
}

// Serving ends there (accept jobs off, a new port) while the engine takes
// long to stop: the job comes back at the next poll, named as there, not
// once the engine has stopped.
TEST_F(RemoteJobRunTest, AJobHandedBackThereComesBackAtTheNextPollHoweverLongItsEngineTakes) {
    driven->ignoreStop = true;
    std::future<void> handing;
    onPause(1, [&] {
        handing = std::async(std::launch::async, [&] { node->handBack("Studio Two"); });
        driven->waitForStop();
    });
    // Thirty seconds on: the engine stops at last.
    onPause(7, [&] { driven->release(); });
    EXPECT_EQ(runJob(), RemoteRunOutcome::lost("Studio Two stopped serving before the job finished"));
    EXPECT_EQ(pauses, 1) << "the poll after serving ended, 5 s on";
    driven->release();
    handing.get();
    EXPECT_FALSE(knownThere()) << "its delete is done once the engine stops";
    EXPECT_FALSE(fs::exists(root / manifest.id.text()));
}

// The pool drops the computer from its list (its announcement went) while it
// still answers for a while: once it answers no more, the job comes back at
// once, not after the silence limit.
TEST_F(RemoteJobRunTest, AJobWhoseComputerLeftThePoolComesBackAtTheFirstUnansweredPoll) {
    watch = std::make_shared<RemoteJobWatch>();
    onPause(1, [&] {
        watch->tell(RemoteJobWatch::Sign::gone);
        watch->list(false);
    });
    onPause(2, [&] { server->stop(); });  // the answer between cleared the sign
    EXPECT_EQ(runJob(), RemoteRunOutcome::lost("Studio stopped answering"));
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(givenUp.size(), 1u) << "should it answer again, it is told to drop the job";
}

// The computer's address changes mid-job and the job ends there meanwhile:
// the pool found it at the new address and saw it idle, and the run asks
// there and fetches the result once, instead of losing the job.
TEST_F(RemoteJobRunTest, AJobFollowsItsComputerToTheAddressThePoolFoundAndIsFetchedThere) {
    watch = std::make_shared<RemoteJobWatch>();
    RemoteServer moved(node, serverIdentity(), credentials);
    const std::uint16_t movedPort = moved.start(0);
    onPause(2, [&] {
        driven->release();
        log.waitForEnd();
        server->stop();
        watch->follow(
            *RemoteClient::make("127.0.0.1", movedPort, secret, RemotePairing(node->hello().instanceID, pinned)));
        watch->tell(RemoteJobWatch::Sign::notRunningIt);
    });
    EXPECT_EQ(runJob(), RemoteRunOutcome::completed());
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(adapter.applyCalls(), 1);
    EXPECT_FALSE(knownThere()) << "deleted at the new address";
    moved.stop();
}

// A poll under way at an old address that never answers is cut short by a
// move, and a move told before the poll began cuts it at once.
TEST(RemoteJobWatchMoves, AMoveCutsTheRequestUnderWay) {
    RemoteJobWatch watch;
    const auto there = *RemoteClient::make("127.0.0.1", 4242, "secret",
                                           RemotePairing(Uuid::random(), std::string(64, 'a')));
    const auto waitForCut = [](std::stop_token token) {
        std::mutex mutex;
        std::condition_variable_any cut;
        std::unique_lock lock(mutex);
        cut.wait(lock, token, [] { return false; });
    };
    std::thread mover;
    watch.during(watch.moves(), {}, [&](std::stop_token token) {
        mover = std::thread([&] { watch.follow(there); });
        waitForCut(token);
    });
    mover.join();
    EXPECT_EQ(watch.moves(), 1u);
    EXPECT_EQ(watch.client()->baseURL(), "https://127.0.0.1:4242/v1/");

    bool cutAtOnce = false;
    watch.during(0, {}, [&](std::stop_token token) { cutAtOnce = token.stop_requested(); });
    EXPECT_TRUE(cutAtOnce) << "a move after the one seen";
    bool left = true;
    watch.during(1, {}, [&](std::stop_token token) { left = token.stop_requested(); });
    EXPECT_FALSE(left);
    std::stop_source stop;
    stop.request_stop();
    watch.during(1, stop.get_token(), [&](std::stop_token token) { left = token.stop_requested(); });
    EXPECT_TRUE(left) << "the run's own stop";
}

// Every way a run can end after contact, with what it leaves there and here.
TEST_F(RemoteJobRunTest, FailureTable) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<bool(const RemoteRunOutcome&)> outcomeIs;
        bool recorded;    // a failure was recorded with the outcome's text
        bool stillThere;  // the job was left on the worker
    };
    auto is = [](RemoteRunOutcome expected) {
        return [expected](const RemoteRunOutcome& got) { return got == expected; };
    };
    auto lostStarting = [](std::string prefix) {
        return [prefix](const RemoteRunOutcome& got) {
            return got.kind == RemoteRunOutcome::Kind::lost && got.message.starts_with(prefix);
        };
    };
    const std::vector<Row> rows = {
        {"busy with another job",
         [this] {
             auto other = transcribeManifest({"audio.mp3"});
             other.id = Uuid::random();
             ASSERT_EQ(node->submit(other).outcome, RemoteSubmitOutcome::Case::accepted);
         },
         is(RemoteRunOutcome::lost("Studio was busy")), false, false},
        {"refused", [this] { manifest.transcribe->modelFileName = "ggml-huge.bin"; }, lostStarting("Studio refused: "),
         false, false},
        {"failed there",
         [this] {
             writeResult = [](const fs::path&) { throw std::runtime_error("The decoder broke."); };
             onPause(1, [this] { driven->release(); });
         },
         is(RemoteRunOutcome::failed("Studio: The decoder broke.")), true, false},
        {"cancelled there", [this] { onPause(1, [this] { ASSERT_TRUE(node->decline(manifest.id)); }); },
         [](const RemoteRunOutcome& got) {
             return got.kind == RemoteRunOutcome::Kind::lost && !got.message.empty() &&
                    got.message != "Studio cancelled the job";
         },
         false, false},
        // That Velmarin ended without finishing: the job itself did not fail, so it is lost, not failed.
        {"quit there", [this] { onPause(1, [this] { node->shutDown(); }); },
         is(RemoteRunOutcome::lost("Studio: Velmarin quit before the job finished.")), false, false},
        {"handed back there", [this] { onPause(1, [this] { node->handBack(); }); },
         is(RemoteRunOutcome::lost("Studio stopped serving before the job finished")), false, false},
        {"forgot the job", [this] { onPause(1, [this] { ASSERT_TRUE(node->deleteJob(manifest.id)); }); },
         is(RemoteRunOutcome::lost("Studio forgot the job")), false, false},
        {"result about another episode",
         [this] {
             writeResult = [this](const fs::path& folder) { writeTranscript(folder, "ep13"); };
             onPause(1, [this] { driven->release(); });
         },
         is(RemoteRunOutcome::failed(std::string(invalidPrefix) + "A result belongs to a different episode.")), true,
         false},
        {"a file it may not produce",
         [this] {
             outputs = {"transcript.json", "analysis.json"};
             writeResult = [this](const fs::path& folder) {
                 writeTranscript(folder, "ep12");
                 std::ofstream(folder / "analysis.json") << "{}";
             };
             onPause(1, [this] { driven->release(); });
         },
         [](const RemoteRunOutcome& got) {
             return got.kind == RemoteRunOutcome::Kind::failed && got.message.starts_with(invalidPrefix);
         },
         true, false},
        {"a later attempt of the same job",
         [this] {
             onPause(1, [this] {
                 ASSERT_TRUE(node->deleteJob(manifest.id));
                 clock->advance(std::chrono::minutes(1));
                 startRunning(*node, manifest);
             });
         },
         is(RemoteRunOutcome::failed(std::string(invalidPrefix) + "The reply belongs to a different job or attempt.")),
         true, false},
        {"shared secret changed there",
         [this] { onPause(1, [this] { credentials->replace(SecretRead::value("a new secret")); }); },
         is(RemoteRunOutcome::lost("Studio: The shared secret does not match that Velmarin's.")), false, true},
        {"certificate changed", [this] { pinned = std::string(64, 'c'); }, lostStarting("Studio: "), false, false},
        {"inputs failed here",
         [this] {
             adapter.makeInputs = [](const RemoteJobManifest&, const RemoteJobAdapter::Report&) -> RemoteInputs {
                 throw std::runtime_error("No audio here.");
             };
         },
         is(RemoteRunOutcome::failed("No audio here.")), true, false},
        {"apply met a newer file",
         [this] {
             adapter.whileApplying = [](const fs::path&) { throw PodcastMutationConflict(); };
             onPause(1, [this] { driven->release(); });
         },
         is(RemoteRunOutcome::failed(PodcastMutationConflict().what())), false, false},
        {"apply failed otherwise",
         [this] {
             adapter.whileApplying = [](const fs::path&) { throw std::runtime_error("Disk full."); };
             onPause(1, [this] { driven->release(); });
         },
         is(RemoteRunOutcome::failed("Disk full.")), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh worker and fresh scripts for each row.
        if (server) server->stop();
        // Without the job folders of the row before, which a new node would take over.
        fs::remove_all(root);
        driven = std::make_shared<DrivenExecutor>();
        driven->outcome = [this](const fs::path& folder) {
            if (writeResult) writeResult(folder);
            return RemoteJobResult{outputs, std::nullopt};
        };
        credentials->replace(SecretRead::value(secret));
        serve();
        manifest = transcribeManifest({"audio.mp3"});
        manifest.episodeKey = "ep12";
        outputs = {"transcript.json"};
        writeResult = [this](const fs::path& folder) { writeTranscript(folder, "ep12"); };
        pinned = serverIdentity().fingerprint();
        atPause.clear();
        pauses = 0;
        std::ofstream(audio) << "ID3 audio";
        const auto recordedBefore = adapter.recorded().size();
        adapter.whileApplying = nullptr;
        adapter.makeInputs = [this](const RemoteJobManifest&, const RemoteJobAdapter::Report&) {
            return RemoteInputs{{{"audio.mp3", audio}}, {audio}};
        };

        row.arrange();
        const RemoteRunOutcome outcome = runJob({}, client(pinned));
        EXPECT_TRUE(row.outcomeIs(outcome)) << outcome.message;
        const auto recorded = adapter.recorded();
        if (row.recorded) {
            ASSERT_EQ(recorded.size(), recordedBefore + 1);
            EXPECT_EQ(recorded.back(), outcome.message);
        } else {
            EXPECT_EQ(recorded.size(), recordedBefore);
        }
        EXPECT_EQ(knownThere(), row.stillThere);
        EXPECT_TRUE(givenUp.empty()) << "only silence gives a job up there";
        EXPECT_TRUE(resultFolders().empty());
    }
}

TEST_F(RemoteJobRunTest, SilenceIsWaitedOutForTenMinutesFromTheLastAnswer) {
    onPause(1, [&] { server->stop(); });
    EXPECT_EQ(runJob(), RemoteRunOutcome::lost("Studio stopped answering"));
    // Polls 5 s apart after the start's answer: lost once more than 600 s
    // have passed since, which is the 121st pause; exactly 600 s is not yet.
    EXPECT_EQ(pauses, 121);
    const auto seen = reportsSoFar();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ProgressReport{std::nullopt, "Not answering\u2026"}), 120);
    EXPECT_FALSE(fs::exists(audio));
    // It may still be running there: the attempt is named for the pool.
    const auto there = node->status(manifest.id);
    ASSERT_TRUE(there);
    EXPECT_EQ(givenUp, std::vector<Clock::TimePoint>{there->acceptedAt});
}

TEST_F(RemoteJobRunTest, AJobPastItsDeadlineIsDeletedThereAfterThatPollsReport) {
    manifest.deadline = std::chrono::floor<std::chrono::seconds>(wall.now()) + std::chrono::seconds(12);
    onPause(1, [&] { driven->report(0.25, "Transcribing"); });
    EXPECT_EQ(runJob(), RemoteRunOutcome::lost("Studio ran past the deadline"));
    // Polls at 5 and 10 s are within it; the one at 15 s is past it.
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(reportsSoFar().back(), (ProgressReport{0.25, "Transcribing"}));
    EXPECT_FALSE(knownThere());
    driven->waitForStop();
}

TEST_F(RemoteJobRunTest, AnEndedEarlierAttemptThereIsDeletedAndTheJobSentAgain) {
    startRunning(*node, manifest);
    driven->release();
    log.waitForEnd();
    ASSERT_TRUE(knownThere());
    onPause(1, [&] { driven->release(); });
    EXPECT_EQ(runJob(), RemoteRunOutcome::completed());
    EXPECT_EQ(driven->runs(), 2);
    EXPECT_EQ(adapter.applyCalls(), 1);
}

TEST_F(RemoteJobRunTest, StoppingTheRunCancelsItAndDeletesTheJobThere) {
    std::stop_source stop;
    onPause(2, [&] { stop.request_stop(); });
    EXPECT_EQ(runJob(stop.get_token()), RemoteRunOutcome::cancelled());
    EXPECT_FALSE(knownThere());
    driven->waitForStop();
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_TRUE(adapter.recorded().empty());
}

}  // namespace
}  // namespace velmarin

namespace velmarin {
namespace {

// A worker whose status answers the test scripts poll by poll; a dropped
// answer is a connection closed mid-reply, which counts as silence.
struct ScriptedWorkerRun {
    ScriptedWorkerRun() {
        manifest.episodeKey = "ep12";
        running.state = RemoteJobState::running;
        worker.guarded("POST", "/v1/jobs", jsonAnswer(RemoteAccepted{manifest.id}.toJson().dump(), 202));
        worker.guarded("PUT", jobPath + "/inputs/audio.mp3",
                       jsonAnswer(RemoteServer::UploadReceipt{"audio.mp3", 5}.toJson().dump()));
        worker.guarded("POST", jobPath + "/start", jsonAnswer(running.toJson().dump()));
        std::ofstream(inputs.path() / "a.mp3") << "audio";
        adapter.makeInputs = [this](const RemoteJobManifest&, const RemoteJobAdapter::Report&) {
            return RemoteInputs{{{"audio.mp3", inputs.path() / "a.mp3"}}, {}};
        };
        settings.clock = &wall;
        settings.sleeper = &sleeper;
    }

    // Answers each status request as `answer` says for its number (from 1).
    void statusAnswers(std::function<testkit::LoopbackServer::Response(int poll)> answer) {
        worker.backend.route("GET", jobPath, [polls = polls, answer](const testkit::LoopbackServer::Request&) {
            return answer(++*polls);
        });
    }

    RemoteRunOutcome run(const HttpClient::Options& session = RemoteClient::defaultSession()) {
        const auto client = *RemoteClient::make("127.0.0.1", worker.port(), workerSecret, worker.pairing(), session);
        RemoteJobRun job(
            client, adapter, pipelineJob, manifest, "Studio", [](auto, auto) {}, settings);
        return job.execute({});
    }

    static testkit::LoopbackServer::Response dropped() {
        testkit::LoopbackServer::Response response;
        response.chunks = {"{"};
        response.declaredLength = 100;
        return response;
    }

    FakeWorker worker;
    RemoteJobManifest manifest = transcribeManifest({"audio.mp3"});
    const std::string jobPath = "/v1/jobs/" + manifest.id.text();
    RemoteJobStatus running{manifest, at("2025-03-01T10:00:00Z")};
    TemporaryFolder inputs{"velmarin-inputs-"};
    ScriptedAdapter adapter;
    ManualClock wall{at("2025-03-01T10:00:00Z")};
    RecordingSleeper sleeper{&wall};
    RemoteJobRun::Settings settings;
    const PipelineJob pipelineJob{Uuid::random(), "ep12", "Episode 12", "The Show"};
    std::shared_ptr<std::atomic<int>> polls = std::make_shared<std::atomic<int>>(0);
};

TEST(RemoteJobRunSilence, AnAnswerStartsTheSilenceLimitAfresh) {
    ScriptedWorkerRun h;
    RemoteJobStatus cancelled = h.running;
    cancelled.state = RemoteJobState::cancelled;
    cancelled.error = "Stopped by its user.";
    // With a one-minute limit: silent for 45 s, one answer, silent for 55 s,
    // then the end. Counted from the first silence it would be lost at the 14th poll.
    h.statusAnswers([running = h.running, cancelled](int poll) {
        if (poll == 11) return jsonAnswer(running.toJson().dump());
        if (poll == 24) return jsonAnswer(cancelled.toJson().dump());
        return ScriptedWorkerRun::dropped();
    });
    h.settings.unreachableLimit = std::chrono::seconds(60);
    EXPECT_EQ(h.run(), RemoteRunOutcome::lost("Stopped by its user."));
    EXPECT_EQ(h.polls->load(), 24);
}

// A worker that is stopped but whose system still takes connections: each
// poll waits out its time-out. That wait is silence too, so the job comes
// back ten minutes after the last answer, not after ten minutes of failures.
TEST(RemoteJobRunSilence, PollsThatWaitOutTheirTimeOutCountAsSilence) {
    ScriptedWorkerRun h;
    const Clock::TimePoint answered = h.wall.now();
    h.statusAnswers([&h](int) {
        h.wall.advance(RemoteClient::requestTimeout);
        return ScriptedWorkerRun::dropped();
    });
    EXPECT_EQ(h.run(), RemoteRunOutcome::lost("Studio stopped answering"));
    // 65 s a poll: 585 s after the ninth, 650 s after the tenth.
    EXPECT_EQ(h.polls->load(), 10);
    EXPECT_EQ(h.wall.now() - answered, std::chrono::seconds(650));
}

// The client's clock: the run's wall clock, which the worker moves while it
// holds its answer; the worker then waits until the client has looked at the
// clock again, and so has seen whether its wait for the answer ran out.
class LookedAtClock final : public Clock {
public:
    explicit LookedAtClock(ManualClock& wall) : wall_(wall) {}
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        ++looks_;
        looked_.notify_all();
        return wall_.now();
    }
    void advanceSeen(std::chrono::nanoseconds by) {
        std::unique_lock lock(mutex_);
        wall_.advance(by);
        const auto seen = looks_ + 1;
        EXPECT_TRUE(looked_.wait_for(lock, std::chrono::seconds(30), [&] { return looks_ >= seen; }))
            << "the client never looked at its clock";
    }

private:
    ManualClock& wall_;
    mutable std::mutex mutex_;
    mutable std::condition_variable looked_;
    mutable std::uint64_t looks_ = 0;
};

// A poll waits for its answer only as long as the silence limit has left:
// the ten-minute mark is kept to the half second whatever the time-out of a
// request. Every poll's answer comes half a second after the wait the run
// should ask for, the last one (5.5 s left) half a second before or after.
TEST(RemoteJobRunSilence, TheLastPollWaitsOnlyForWhatIsLeftOfTheLimit) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::chrono::milliseconds lastAnswerAfter;  // past the wait the last poll should ask for
        RemoteRunOutcome outcome;
        std::chrono::milliseconds silent;  // from the last answer to the end
    } rows[] = {
        {"an answer within what is left is taken", -500ms, RemoteRunOutcome::lost("Stopped by its user."), 599'500ms},
        {"none within it loses the job at the limit", 500ms, RemoteRunOutcome::lost("Studio stopped answering"),
         600'500ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedWorkerRun h;
        LookedAtClock looked(h.wall);
        RemoteJobStatus cancelled = h.running;
        cancelled.state = RemoteJobState::cancelled;
        cancelled.error = "Stopped by its user.";
        const Clock::TimePoint answered = h.wall.now();
        h.statusAnswers([&](int poll) {
            // Ten polls reach the limit; anything after is silence.
            if (poll > 10) return ScriptedWorkerRun::dropped();
            const auto left = h.settings.unreachableLimit - (h.wall.now() - answered);
            const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(left),
                                         std::chrono::milliseconds(1s),
                                         std::chrono::milliseconds(RemoteClient::requestTimeout));
            const bool last = left < RemoteClient::requestTimeout;
            looked.advanceSeen(wait + (last ? row.lastAnswerAfter : 500ms));
            return jsonAnswer(cancelled.toJson().dump());
        });
        HttpClient::Options session = RemoteClient::defaultSession();
        session.clock = &looked;
        const RemoteRunOutcome outcome = h.run(session);
        EXPECT_EQ(outcome, row.outcome) << outcome.message;
        EXPECT_EQ(h.polls->load(), 10);
        EXPECT_EQ(h.wall.now() - answered, row.silent);
    }
}

}  // namespace
}  // namespace velmarin
