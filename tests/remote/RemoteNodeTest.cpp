/*
 * Takes a RemoteNode through the life of a remote job: submission, upload of the declared inputs,
 * start, the run, its end, and deletion or expiry afterwards. The `driven` executor holds a run
 * until release() or a stop, so a test can question the node in mid-run, and `clock` is moved by
 * hand so that limits can be checked to the second. `log` collects what the node's change callback
 * delivers, and its waitForEnd() brings the test thread back in step with the run. Many
 * expectations come in pairs, one on the node's answer and one on the job's folder, since a new
 * node has just the folders to go by.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <future>

#include "NodeFixture.h"
#include "remote/RemoteJobStore.h"
#include "support/JsonFile.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace velmarin::testing;
using Case = RemoteSubmitOutcome::Case;

TEST_F(RemoteNodeTest, SubmissionsWhileAJobIsHeldAndAfterItEnded) {
    auto node = makeNode();
    const auto first = transcribeManifest();
    ASSERT_EQ(node->submit(first), RemoteSubmitOutcome::accepted(first.id));
    EXPECT_TRUE(fs::exists(folderOf(first.id) / "manifest.json"));
    EXPECT_EQ(RemoteJobStore::readStatus(folderOf(first.id))->state, RemoteJobState::accepted);

    // Submitting is idempotent by job id. The same manifest again is answered with known and the
    // current status, not with busy, so a repeated request neither fails nor creates a second job.
    const auto again = node->submit(first);
    EXPECT_EQ(again.outcome, Case::known);
    EXPECT_EQ(again.status->state, RemoteJobState::accepted);
    // A manifest under another id gets busy, and the outcome names the job that holds the node.
    EXPECT_EQ(node->submit(manifestWithId(diarizeManifest())), RemoteSubmitOutcome::busy(first.id));
    EXPECT_EQ(node->submit(manifestWithId(transcribeManifest({}))), RemoteSubmitOutcome::refused("No audio input."))
        << "a problem is told even while a job is held";
    // The manifest itself is checked before the node looks at whether it is occupied. Were the
    // order reversed, this submission would come back as busy and its sender would wait for a job
    // that can't run here anyway.
    auto unknownModel = manifestWithId(transcribeManifest());
    unknownModel.transcribe->modelFileName = "ggml-large.bin";
    EXPECT_EQ(node->submit(unknownModel),
              RemoteSubmitOutcome::refused("The whisper model ggml-large.bin is not installed here."));

    // The lambda stands for the engine's work: it gets the job's folder, leaves files there and
    // names them in its result. It has to be set before start(), because the run calls it on its
    // own.
    driven->outcome = [](const fs::path& folder) {
        writeFileAtomically(folder / "transcript.json", "{}");
        return RemoteJobResult{{"transcript.json"}, "a note"};
    };
    // A job can start only when each declared input has been committed, and an upload goes through
    // begin, append and commit under one lease.
    const auto lease = node->beginUpload(first.id, "audio.m4a");
    node->appendUpload("data", lease);
    node->commitUpload(lease);
    node->start(first.id);
    // Waiting for the run to reach the executor first makes sure release() has a run to let go.
    driven->waitForRun(1);
    driven->release();
    const auto ended = log.waitForEnd();
    EXPECT_EQ(ended.state, RemoteJobState::succeeded);

    // An ended job is kept and still answers for its id, so submitting it again returns its final
    // status and runs nothing. It no longer occupies the node, which is why a different job is
    // accepted right after.
    const auto kept = node->submit(first);
    EXPECT_EQ(kept.outcome, Case::known);
    EXPECT_EQ(kept.status, ended);
    EXPECT_EQ(node->submit(manifestWithId(diarizeManifest())).outcome, Case::accepted);
}

TEST_F(RemoteNodeTest, StoppingRefusesWorkAndResumingNeedsAnIdleNode) {
    auto node = makeNode();
    node->stopAccepting();
    EXPECT_EQ(node->submit(transcribeManifest()),
              RemoteSubmitOutcome::refused("This computer is stopping remote processing."));
    // Nothing is held yet, so resuming succeeds here. The same call further down throws because a
    // job has been accepted in between.
    node->resumeAccepting();
    const auto manifest = transcribeManifest();
    ASSERT_EQ(node->submit(manifest).outcome, Case::accepted);
    const auto lease = node->beginUpload(manifest.id, "audio.m4a");
    node->appendUpload("half", lease);

    // Stopping reaches into a job that is still collecting inputs: the open lease dies, no new one
    // is given, and the job can't be started any more.
    node->stopAccepting();
    EXPECT_THROW(node->appendUpload("more", lease), RemoteUploadError) << "stopping withdrew the upload";
    EXPECT_THROW(node->beginUpload(manifest.id, "audio.m4a"), RemoteUploadError);
    EXPECT_THROW(node->resumeAccepting(), CancellationError);
    // The failed resumeAccepting() must not have cleared the refusing flag halfway. If it had, the
    // answer would be busy or accepted instead of refused.
    EXPECT_EQ(node->submit(manifestWithId(transcribeManifest())).outcome, Case::refused) << "the flag stays";
    EXPECT_EQ(node->start(manifest.id), RemoteNode::StartOutcome::unknown());
    // Bytes of an unfinished upload sit in a hidden file named after the lease's token, inside the
    // job folder. Withdrawing the lease has to remove that file as well.
    EXPECT_FALSE(fs::exists(folderOf(manifest.id) / (".upload-" + lease.token.text())));
}

TEST_F(RemoteNodeTest, AJobThatCannotBeStoredIsRefusedAndLeavesNothing) {
    // A regular file in the place of a parent folder makes creating the job folder fail whatever
    // rights the test runs with, which changing permissions would not do for a privileged user.
    writeFileAtomically(temporary.path() / "file", "not a folder");
    root = temporary.path() / "file" / "remote-jobs";
    auto node = makeNode();
    const auto outcome = node->submit(transcribeManifest());
    EXPECT_EQ(outcome.outcome, Case::refused);
    // With a start position of 0, rfind can match at index 0 only, so this is a "starts with"
    // check. What follows the prefix comes from the system and differs between platforms, so the
    // next line merely asks that it isn't empty.
    EXPECT_EQ(outcome.reason.rfind("Couldn't make room for the job: ", 0), 0u) << outcome.reason;
    EXPECT_GT(outcome.reason.size(), std::string("Couldn't make room for the job: ").size());
    // A submission that fails while being stored must give the node back. A job left behind here
    // would make later submissions come back as busy although nothing can ever finish it.
    EXPECT_EQ(node->currentJob(), std::nullopt);
    EXPECT_FALSE(node->status().isBusy);
}

TEST_F(RemoteNodeTest, UploadsBelongToTheHeldJobWaitingForInputs) {
    auto node = makeNode();
    const auto manifest = analyzeManifest({"transcript.json", "speakers.json"});
    ASSERT_EQ(node->submit(manifest).outcome, Case::accepted);
    // Runs the call and compares the exact error case, since the node tells an undeclared name
    // from an unavailable job. A call that throws nothing is reported through ADD_FAILURE, and an
    // exception of another type leaves the lambda and fails the test.
    auto expectError = [](RemoteUploadError::Case expected, const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const RemoteUploadError& error) {
            EXPECT_EQ(error.errorCase(), expected);
        }
    };
    expectError(RemoteUploadError::Case::undeclared, [&] { node->beginUpload(manifest.id, "audio.mp3"); });
    // Names are compared exactly, case included. On a file system that ignores case this name
    // would otherwise land on the declared transcript.json.
    expectError(RemoteUploadError::Case::undeclared, [&] { node->beginUpload(manifest.id, "Transcript.json"); });
    // The name is declared, but for the held job, and the id is another one. The job is judged
    // first, hence unavailable and not undeclared.
    expectError(RemoteUploadError::Case::unavailable, [&] { node->beginUpload(Uuid::random(), "transcript.json"); });

    const auto speakers = node->beginUpload(manifest.id, "speakers.json");
    node->appendUpload("{}", speakers);
    // Committing returns the size of the stored input in bytes, 2 for "{}".
    EXPECT_EQ(node->commitUpload(speakers), 2);
    EXPECT_EQ(node->start(manifest.id), RemoteNode::StartOutcome::notReady("transcript.json"));
    // This lease is left open on purpose, so that it outlives the acceptance it was given under.
    const auto early = node->beginUpload(manifest.id, "transcript.json");

    // A new acceptance of the same job makes the old lease worthless.
    ASSERT_TRUE(node->deleteJob(manifest.id));
    ASSERT_EQ(node->submit(manifest).outcome, Case::accepted);
    // The job id is the same as before, so a lease checked against the id alone would pass. It
    // belongs to one acceptance, and bytes meant for the deleted job can't end up in the new one.
    expectError(RemoteUploadError::Case::unavailable, [&] { node->appendUpload("x", early); });
    expectError(RemoteUploadError::Case::unavailable, [&] { node->commitUpload(early); });
    // Aborting a dead lease is quietly accepted, unlike append and commit, so cleanup code can
    // call it without knowing whether the lease still counts.
    node->abortUpload(early);

    // Both inputs are sent, including speakers.json that was committed earlier: that copy went
    // away with the deleted job's folder.
    for (const auto* input : {"transcript.json", "speakers.json"}) {
        const auto lease = node->beginUpload(manifest.id, input);
        node->appendUpload("{}", lease);
        node->commitUpload(lease);
    }
    const auto started = node->start(manifest.id);
    EXPECT_EQ(started.outcome, RemoteNode::StartOutcome::Case::started);
    EXPECT_EQ(started.status->state, RemoteJobState::running);
    // Once the job runs, even a declared input can't be uploaded again, so the files can't change
    // under the executor.
    expectError(RemoteUploadError::Case::unavailable, [&] { node->beginUpload(manifest.id, "speakers.json"); });
    driven->waitForRun(1);
    driven->release();
    log.waitForEnd();
}

TEST_F(RemoteNodeTest, StartRunsOnceAndReportsEndedJobs) {
    auto node = makeNode();
    const auto manifest = transcribeManifest();
    EXPECT_EQ(node->start(manifest.id), RemoteNode::StartOutcome::unknown());
    startRunning(*node, manifest);
    // A repeated start is answered like the first one, with the running status, and begins no
    // second run. The count of runs is checked after the end, when a second one would have shown
    // up.
    const auto second = node->start(manifest.id);
    EXPECT_EQ(second.outcome, RemoteNode::StartOutcome::Case::started);
    EXPECT_EQ(second.status->state, RemoteJobState::running);
    ASSERT_TRUE(second.status->startedAt);
    EXPECT_EQ(RemoteJobStore::readStatus(folderOf(manifest.id))->state, RemoteJobState::running);

    driven->release();
    const auto ended = log.waitForEnd();
    EXPECT_EQ(driven->runs(), 1);
    // Even after the end the outcome is started, now with the final status. A sender that repeats
    // its start late thus learns how the job ended.
    EXPECT_EQ(node->start(manifest.id), RemoteNode::StartOutcome::started(ended));
}

TEST_F(RemoteNodeTest, TheExecutorsOutcomeDecidesHowTheJobEnds) {
    // One way for the executor to finish, by returning or throwing, with the status fields
    // expected from it. On success the progress becomes 1.0 and the detail is the result's note; a
    // cancellation or failure leaves both empty.
    struct Row {
        const char* name;
        std::function<RemoteJobResult(const fs::path&)> outcome;
        RemoteJobState state;
        std::optional<std::string> error;
        std::optional<double> progress;
        std::optional<std::string> detail;
        std::vector<std::string> outputs;
    };
    const Row rows[] = {
        {"result",
         [](const fs::path&) {
             return RemoteJobResult{{"transcript.json"}, "Speakers not found: x"};
         },
         RemoteJobState::succeeded,
         std::nullopt,
         1.0,
         "Speakers not found: x",
         {"transcript.json"}},
        {"result without note",
         [](const fs::path&) {
             return RemoteJobResult{{"diarization.json"}, std::nullopt};
         },
         RemoteJobState::succeeded,
         std::nullopt,
         1.0,
         std::nullopt,
         {"diarization.json"}},
        {"cancellation",
         [](const fs::path&) -> RemoteJobResult { throw CancellationError(); },
         RemoteJobState::cancelled,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"failure",
         [](const fs::path&) -> RemoteJobResult { throw std::runtime_error("The disk broke."); },
         RemoteJobState::failed,
         "The disk broke.",
         std::nullopt,
         std::nullopt,
         {}},
    };
    // The rows share one node and one clock. Each row therefore also shows that the job ended
    // before it doesn't block the next, and the time adds up from row to row.
    auto node = makeNode();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        driven->outcome = row.outcome;
        const auto manifest = manifestWithId(transcribeManifest());
        startRunning(*node, manifest);
        // Reported so that something could linger. No row expects 0.5 or "halfway" at the end, not
        // even the success without a note, so live values must not leak into the final status.
        driven->report(0.5, "halfway");
        clock->advance(std::chrono::seconds(90));
        driven->release();
        const auto ended = log.waitForEnd();
        EXPECT_EQ(ended.state, row.state);
        EXPECT_EQ(ended.error, row.error);
        EXPECT_EQ(ended.progress, row.progress);
        EXPECT_EQ(ended.detail, row.detail);
        EXPECT_EQ(ended.outputs, row.outputs);
        // `row` is a reference into the array, so the pointer difference gives its index; a copy
        // would break this. Each row adds 90 seconds, so the third row, at index 2, ends at
        // 10:00:00 plus 270 seconds, which is 10:04:30.
        EXPECT_EQ(ended.finishedAt, at("2025-03-01T10:00:00Z") + std::chrono::seconds(90) * (&row - rows + 1));
        EXPECT_EQ(RemoteJobStore::readStatus(folderOf(manifest.id)), ended);
        EXPECT_EQ(node->status(manifest.id), ended);
        EXPECT_FALSE(node->status().isBusy);
    }
}

TEST_F(RemoteNodeTest, ObserversHearEveryChangeInOrder) {
    auto node = makeNode();
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    driven->report(0.3, "working");
    using States = std::vector<std::optional<RemoteJobState>>;
    EXPECT_EQ(log.states(), (States{RemoteJobState::accepted, RemoteJobState::running})) << "progress calls nobody";
    driven->release();
    log.waitForEnd();
    // The end makes two calls, in this order: first the final status, then none, which says that
    // the node holds no job any more.
    EXPECT_EQ(log.states(),
              (States{RemoteJobState::accepted, RemoteJobState::running, RemoteJobState::succeeded, std::nullopt}));

    ASSERT_EQ(node->submit(manifestWithId(transcribeManifest())).outcome, Case::accepted);
    const auto held = node->currentJob()->id;
    // This job was accepted but not started. Deleting it reports no cancelled status, just that
    // nothing is held now.
    ASSERT_TRUE(node->deleteJob(held));
    EXPECT_EQ(log.states(), (States{RemoteJobState::accepted, RemoteJobState::running, RemoteJobState::succeeded,
                                    std::nullopt, RemoteJobState::accepted, std::nullopt}))
        << "a forgotten job ends with none only";
    ASSERT_TRUE(node->deleteJob(manifest.id));
    // Still the four calls of the first job and the two of the second. An ended job is no longer
    // the current one, so deleting it changes nothing an observer follows.
    EXPECT_EQ(log.changes().size(), 6u) << "forgetting a kept job calls nobody";
}

TEST(ProgressBox, KeepsTheLastUsableValues) {
    ProgressBox box;
    EXPECT_EQ(box.state(), ProgressBox::State{});
    // The rows run in order on one box, so each depends on the one before. -0.5 is raised to 0.0
    // and 1.7 lowered to 1.0; NaN, infinity and none then leave that 1.0 standing. The last row
    // shows that the fraction may also go back.
    const std::vector<std::pair<std::optional<double>, std::optional<double>>> rows = {
        {0.4, 0.4}, {-0.5, 0.0}, {1.7, 1.0}, {std::nan(""), 1.0}, {INFINITY, 1.0}, {std::nullopt, 1.0}, {0.25, 0.25},
    };
    for (const auto& [reported, kept] : rows) {
        box.report(reported, std::nullopt);
        EXPECT_EQ(box.state().fraction, kept);
    }
    // Fraction and text are kept apart: a report with text alone leaves 0.25 in place, and a
    // report with neither changes nothing.
    box.report(std::nullopt, "Decoding audio 10%");
    box.report(std::nullopt, std::nullopt);
    EXPECT_EQ(box.state(), (ProgressBox::State{0.25, "Decoding audio 10%"}));
}

TEST_F(RemoteNodeTest, StatusShowsTheRunningJobsLiveProgress) {
    auto node = makeNode();
    EXPECT_FALSE(node->status().isBusy);
    const auto manifest = transcribeManifest();
    ASSERT_EQ(node->submit(manifest).outcome, Case::accepted);
    EXPECT_TRUE(node->status().isBusy);
    EXPECT_EQ(node->status().name, "Studio");
    EXPECT_EQ(node->status().capabilities, capabilities);
    for (const auto& input : manifest.inputs) {
        const auto lease = node->beginUpload(manifest.id, input);
        node->appendUpload("data", lease);
        node->commitUpload(lease);
    }
    node->start(manifest.id);
    driven->waitForRun(1);
    EXPECT_EQ(node->currentJob()->progress, std::nullopt);
    driven->report(0.42, "Transcribing 42%");
    // An empty report comes last on purpose. The status read next must still show 0.42 and its
    // text.
    driven->report(std::nullopt, std::nullopt);
    const auto live = node->status();
    EXPECT_TRUE(live.isBusy);
    EXPECT_EQ(live.job->progress, 0.42);
    EXPECT_EQ(live.job->detail, "Transcribing 42%");
    EXPECT_EQ(node->status(manifest.id), live.job);
    // Live progress is added when the status is asked for. The file keeps what was written at the
    // start, so a run's many reports cause no writes.
    EXPECT_EQ(RemoteJobStore::readStatus(folderOf(manifest.id))->progress, std::nullopt) << "not written";
    driven->release();
    log.waitForEnd();
}

TEST_F(RemoteNodeTest, OnlyListedOutputsOfSucceededJobsAreServed) {
    auto node = makeNode();
    driven->outcome = [](const fs::path& folder) {
        writeFileAtomically(folder / "transcript.json", "{}");
        writeFileAtomically(folder / "diarization.json", "{}");
        return RemoteJobResult{{"transcript.json", "diarization.json"}, std::nullopt};
    };
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    // Outputs are served after success only, because a file seen during the run may be half
    // written or replaced.
    EXPECT_EQ(node->outputPath(manifest.id, "transcript.json"), std::nullopt) << "still running";
    driven->release();
    log.waitForEnd();
    EXPECT_EQ(node->outputPath(manifest.id, "transcript.json"), folderOf(manifest.id) / "transcript.json");
    // The manifest does lie in the job folder, but the result didn't list it, and the list
    // decides.
    EXPECT_EQ(node->outputPath(manifest.id, "manifest.json"), std::nullopt);
    // Resolved as a path, this leads to the very file that was just served. It is refused because
    // the requested name is matched against the listed names and not followed through the file
    // system.
    EXPECT_EQ(node->outputPath(manifest.id, "../remote-jobs/" + manifest.id.text() + "/transcript.json"), std::nullopt);
    EXPECT_EQ(node->outputPath(Uuid::random(), "transcript.json"), std::nullopt);
    // Being listed isn't enough either: when the file has gone from the folder, the answer is none
    // and not a path that can't be opened.
    fs::remove(folderOf(manifest.id) / "diarization.json");
    EXPECT_EQ(node->outputPath(manifest.id, "diarization.json"), std::nullopt);

    // The run leaves a file behind and then fails. That transcript.json exists but belongs to no
    // successful result, so it must not be handed out.
    driven->outcome = [](const fs::path& folder) -> RemoteJobResult {
        writeFileAtomically(folder / "transcript.json", "{}");
        throw std::runtime_error("later step failed");
    };
    const auto failed = manifestWithId(transcribeManifest());
    startRunning(*node, failed);
    driven->release();
    log.waitForEnd();
    EXPECT_EQ(node->outputPath(failed.id, "transcript.json"), std::nullopt);
}

TEST_F(RemoteNodeTest, DecliningEndsTheHeldJobAsCancelledByThisComputer) {
    auto node = makeNode();
    const auto manifest = transcribeManifest();
    ASSERT_EQ(node->submit(manifest).outcome, Case::accepted);
    // Declining by a wrong id returns false and leaves the held job as it was.
    EXPECT_FALSE(node->decline(Uuid::random()));
    EXPECT_EQ(node->currentJob()->state, RemoteJobState::accepted);
    EXPECT_TRUE(node->decline(manifest.id));
    const auto ended = log.waitForEnd();
    EXPECT_EQ(ended.state, RemoteJobState::cancelled);
    EXPECT_EQ(ended.error, "Studio declined the job");
    EXPECT_EQ(node->status(manifest.id), ended);
    EXPECT_EQ(RemoteJobStore::readStatus(folderOf(manifest.id)), ended);
    // No id means whichever job is held. The declined one has ended, so there is none and the
    // answer is false.
    EXPECT_FALSE(node->decline(std::nullopt));

    const auto running = manifestWithId(transcribeManifest());
    startRunning(*node, running);
    // Ends a run without release(): declining stops the executor.
    EXPECT_TRUE(node->decline(std::nullopt));
    EXPECT_EQ(log.waitForEnd().state, RemoteJobState::cancelled);
    // One run in all, which shows that the first job, declined while waiting for its inputs, never
    // got to the executor.
    EXPECT_EQ(driven->runs(), 1);
}

TEST_F(RemoteNodeTest, DeletingForgetsJobsAndTheirFolders) {
    auto node = makeNode();
    EXPECT_FALSE(node->deleteJob(Uuid::random()));
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    // Deleting a running job stops it and waits for that, so the folder can be checked at once
    // without waiting for the log.
    EXPECT_TRUE(node->deleteJob(manifest.id));
    EXPECT_FALSE(fs::exists(folderOf(manifest.id)));
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_EQ(log.changes().back(), std::nullopt);
    EXPECT_EQ(node->submit(manifest), RemoteSubmitOutcome::accepted(manifest.id)) << "accepted afresh";

    // Declined first, the job is now a kept, ended one. Deleting takes another path than for the
    // held job above but must leave as little behind.
    ASSERT_TRUE(node->decline(manifest.id));
    log.waitForEnd();
    EXPECT_TRUE(node->deleteJob(manifest.id));
    EXPECT_FALSE(fs::exists(folderOf(manifest.id)));
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_FALSE(node->deleteJob(manifest.id));
}

TEST_F(RemoteNodeTest, AJobBeingEndedKeepsTheNodeBusy) {
    auto node = makeNode();
    // The executor goes on working after being told to stop, which keeps the job between running
    // and gone for as long as the test needs.
    driven->ignoreStop = true;
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    // deleteJob() blocks until the run is over, so it needs a thread of its own; called here
    // directly it would wait for a release() that comes later in this test.
    auto deleting = std::async(std::launch::async, [&] { return node->deleteJob(manifest.id); });
    // The checks below hold only once the ending has begun. Without this wait the same manifest
    // could still find an ordinary running job and be answered with known.
    driven->waitForStop();
    // Even the job's own manifest gets busy now, since known would promise a job that is about to
    // vanish.
    EXPECT_EQ(node->submit(manifest), RemoteSubmitOutcome::busy(manifest.id));
    EXPECT_EQ(node->submit(manifestWithId(diarizeManifest())), RemoteSubmitOutcome::busy(manifest.id));
    EXPECT_EQ(node->start(manifest.id), RemoteNode::StartOutcome::unknown());
    EXPECT_THROW(node->resumeAccepting(), CancellationError);
    const auto status = node->status();
    EXPECT_TRUE(status.isBusy);
    EXPECT_EQ(status.job->state, RemoteJobState::running);
    EXPECT_TRUE(fs::exists(folderOf(manifest.id))) << "nothing is removed while the job still works";

    driven->release();  // the job ends with a result, which the ending ignores
    EXPECT_TRUE(deleting.get());
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_FALSE(fs::exists(folderOf(manifest.id)));
    EXPECT_EQ(node->submit(manifest).outcome, Case::accepted);
}

TEST_F(RemoteNodeTest, AbandonedJobsAreDroppedByTheNextSubmission) {
    auto node = makeNode();
    const auto waiting = transcribeManifest();
    ASSERT_EQ(node->submit(waiting).outcome, Case::accepted);
    const auto other = manifestWithId(diarizeManifest());
    // An accepted job that isn't started may hold the node for 1800 seconds. The limit itself
    // still counts as in time, so the job is dropped at 1801.
    clock->advance(std::chrono::seconds(1800));
    EXPECT_EQ(node->submit(other), RemoteSubmitOutcome::busy(waiting.id)) << "not yet past the limit";
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(node->submit(other), RemoteSubmitOutcome::accepted(other.id)) << "judged on an idle node";
    EXPECT_FALSE(fs::exists(folderOf(waiting.id)));
    EXPECT_EQ(node->status(waiting.id), std::nullopt);
    ASSERT_TRUE(node->deleteJob(other.id));

    const auto running = manifestWithId(transcribeManifest());
    startRunning(*node, running);
    clock->advance(std::chrono::hours(3));
    // Asking for the status is needed, not just checked: it counts as a sign of life from the
    // sender. After three silent hours the next submission would otherwise give the job up.
    ASSERT_TRUE(node->status(running.id)) << "its sender asks about it";
    EXPECT_EQ(node->submit(other), RemoteSubmitOutcome::busy(running.id)) << "a running job has no accept limit";
    ASSERT_TRUE(node->deleteJob(running.id));

    auto late = manifestWithId(transcribeManifest());
    // The manifest's own deadline ends even a running job. It is 60 seconds ahead: at 60 the node
    // is still busy, at 61 the job is dropped and the other one accepted.
    late.deadline = floor<std::chrono::seconds>(clock->now()) + std::chrono::seconds(60);
    startRunning(*node, late);
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(node->submit(other), RemoteSubmitOutcome::busy(late.id)) << "at the deadline it may still run";
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(node->submit(other), RemoteSubmitOutcome::accepted(other.id));
    EXPECT_FALSE(fs::exists(folderOf(late.id)));
    EXPECT_EQ(node->status(late.id), std::nullopt);
}

TEST_F(RemoteNodeTest, KeptJobsExpireAfterTheRetentionTime) {
    // Configured by hand because two limits compete. With the usual one a job nobody asks about
    // goes after ten minutes, long before the retention time of a day could be seen.
    auto kept = configuration();
    kept.unclaimedLimit = std::chrono::hours(72);  // a sender that goes on asking
    auto node = RemoteNode::create(kept);
    // waitForEnd() depends on these calls, so the log has to be connected before the job is
    // submitted.
    node->setOnChange(log.callback());
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    driven->release();
    const auto ended = log.waitForEnd();
    const auto other = manifestWithId(transcribeManifest({}));  // refused: keeps the node idle
    // Exactly 86400 seconds after its end the job is still kept, and one second later it goes. The
    // submissions matter for their side effect, the sweep, not for their outcome.
    clock->set(*ended.finishedAt + std::chrono::seconds(86400));
    node->submit(other);
    EXPECT_EQ(node->status(manifest.id), ended);
    clock->advance(std::chrono::seconds(1));
    node->submit(other);
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_FALSE(fs::exists(folderOf(manifest.id)));
}

// Serving ends while the job's engine takes long to stop: its sender hears
// the end at its next poll, and its delete does not wait for the engine.
TEST_F(RemoteNodeTest, AJobHandedBackAnswersItsEndAtOnceHoweverLongItsEngineTakes) {
    auto node = makeNode();
    driven->ignoreStop = true;
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    // handBack() returns only when the engine has stopped, hence the second thread. The checks up
    // to release() run while it is blocked.
    auto handing = std::async(std::launch::async, [&] { node->handBack("Studio Two"); });
    driven->waitForStop();
    const auto answered = node->status(manifest.id);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, RemoteJobState::cancelled);
    // The name in the text is the one passed to handBack(), not the "Studio" the node was set up
    // with.
    EXPECT_EQ(answered->error, "Studio Two stopped serving before the job finished");

    EXPECT_TRUE(node->deleteJob(manifest.id)) << "returns while the engine still works";
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_TRUE(fs::exists(folderOf(manifest.id))) << "nothing is removed while the job still works";
    // Handing back also stops acceptance. Refused comes before busy here, although the engine
    // still occupies the node.
    EXPECT_EQ(node->submit(manifestWithId(diarizeManifest())),
              RemoteSubmitOutcome::refused("This computer is stopping remote processing."));

    driven->release();
    handing.get();
    // The sender deleted the job after it was handed back, and that later reason replaces the
    // earlier text in what observers hear. The job isn't kept afterwards, and its folder goes now
    // that the engine has let go of it.
    const auto ended = log.waitForEnd();
    EXPECT_EQ(ended.state, RemoteJobState::cancelled);
    EXPECT_EQ(ended.error, "the computer that sent it dropped it") << "told for the log";
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_FALSE(fs::exists(folderOf(manifest.id)));
}

// Its sender gives a job up after ten minutes without an answer; a job
// nobody asked about for that long is given up here too, running or ended.
TEST_F(RemoteNodeTest, AJobItsSenderStoppedAskingAboutIsGivenUpHere) {
    auto node = makeNode();
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    clock->advance(std::chrono::seconds(600));
    node->sweep();
    ASSERT_TRUE(node->status(manifest.id)) << "ten minutes after its start, and asked about now";
    clock->advance(std::chrono::seconds(600));
    node->sweep();
    // currentJob() is used here because status(id) would count as an ask and start the ten minutes
    // anew. At exactly 600 seconds the job still runs; the sweep at 601 gives it up.
    EXPECT_EQ(node->currentJob()->state, RemoteJobState::running) << "ten minutes after the last ask";
    clock->advance(std::chrono::seconds(1));
    node->sweep();
    ASSERT_EQ(node->status(manifest.id), std::nullopt) << "given up at once, whenever its engine stops";
    const auto given = log.waitForEnd();
    EXPECT_EQ(given.state, RemoteJobState::cancelled);
    EXPECT_EQ(given.error, "the computer that sent it stopped asking about it");
    EXPECT_EQ(node->status(manifest.id), std::nullopt);
    EXPECT_FALSE(fs::exists(folderOf(manifest.id)));
    EXPECT_FALSE(node->status().isBusy);

    const auto done = manifestWithId(transcribeManifest());
    startRunning(*node, done);
    clock->advance(std::chrono::seconds(300));
    driven->release();
    const auto ended = log.waitForEnd();
    clock->advance(std::chrono::seconds(600));
    node->sweep();
    // 900 seconds have passed since the start but 600 since the end, so the job is still there.
    // This question restarts the count, which is why another 601 seconds are needed below.
    EXPECT_EQ(node->status(done.id), ended) << "counted from its end";
    clock->advance(std::chrono::seconds(601));
    node->submit(manifestWithId(transcribeManifest({})));  // refused; submissions sweep too
    EXPECT_EQ(node->status(done.id), std::nullopt);
    EXPECT_FALSE(fs::exists(folderOf(done.id)));
}

TEST_F(RemoteNodeTest, ShuttingDownFailsTheRunningJobAndStopsTheNode) {
    auto node = makeNode();
    const auto manifest = transcribeManifest();
    startRunning(*node, manifest);
    // Shutting down ends the run as failed, unlike declining or deleting, and keeps it, so that
    // its sender can still learn why no result came.
    node->shutDown();
    const auto kept = node->status(manifest.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, RemoteJobState::failed);
    EXPECT_EQ(kept->error, "Velmarin quit before the job finished.");
    EXPECT_EQ(RemoteJobStore::readStatus(folderOf(manifest.id)), kept);
    EXPECT_EQ(node->submit(manifestWithId(transcribeManifest())),
              RemoteSubmitOutcome::refused("This computer is stopping remote processing."));
    // Shutting down leaves the node refusing but idle, so it can be put back to work.
    node->resumeAccepting();
    EXPECT_EQ(node->submit(manifestWithId(transcribeManifest())).outcome, Case::accepted);
}

TEST_F(RemoteNodeTest, ANewNodeTakesOverTheFoldersOfAnEarlierRun) {
    const auto now = clock->now();
    // Lays down a job folder as an earlier run would have left it, with a manifest and a status
    // accepted 48 hours ago, and returns the job's id.
    auto write = [&](RemoteJobState state, std::optional<TimePoint> finishedAt) {
        auto manifest = manifestWithId(transcribeManifest());
        RemoteJobStatus status(manifest, floor<std::chrono::seconds>(now) - std::chrono::hours(48));
        status.state = state;
        status.finishedAt = finishedAt;
        RemoteJobStore::writeManifest(manifest, folderOf(manifest.id));
        RemoteJobStore::writeStatus(status, folderOf(manifest.id));
        return manifest.id;
    };
    const auto day = std::chrono::seconds(86400);
    const auto seconds = floor<std::chrono::seconds>(now);
    const auto running = write(RemoteJobState::running, std::nullopt);
    // Finished one second more than a day ago, so it is removed. The next one finished exactly a
    // day ago and stays.
    const auto old = write(RemoteJobState::succeeded, seconds - day - std::chrono::seconds(1));
    const auto recent = write(RemoteJobState::failed, seconds - day);
    // Has no end time. It is kept although it was accepted two days ago, so its age isn't taken
    // from the acceptance.
    const auto undated = write(RemoteJobState::cancelled, std::nullopt);
    const auto unreadable = root / Uuid::random().text();
    fs::create_directories(unreadable);

    // The node reads the folders when it is created, so they all have to exist by now.
    auto node = makeNode();
    const auto taken = node->status(running);
    ASSERT_TRUE(taken);
    // No run can have survived, so a job left as running is marked failed, with the present time
    // as its end, and the file is rewritten to match.
    EXPECT_EQ(taken->state, RemoteJobState::failed);
    EXPECT_EQ(taken->error, "Velmarin quit before the job finished.");
    EXPECT_EQ(taken->finishedAt, seconds);
    EXPECT_EQ(RemoteJobStore::readStatus(folderOf(running)), taken);
    EXPECT_EQ(node->status(old), std::nullopt);
    EXPECT_FALSE(fs::exists(folderOf(old)));
    EXPECT_TRUE(node->status(recent));
    EXPECT_TRUE(node->status(undated));
    EXPECT_FALSE(fs::exists(unreadable));
    // Taking over old folders is no change of the current job, so observers hear nothing.
    EXPECT_TRUE(log.changes().empty());
    EXPECT_FALSE(node->status().isBusy);
}

}  // namespace
}  // namespace velmarin
