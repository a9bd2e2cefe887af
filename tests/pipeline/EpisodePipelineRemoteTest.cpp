/*
 * Scripts a remote dispatcher by hand and checks how the pipeline shares transcribe jobs between
 * other computers and this one. The pipeline asks for a placement; the test accepts or declines
 * it, and an accepted job becomes a run that the test later ends as completed, failed, cancelled
 * or lost. Steps go through the manual main queue, so a test settles the harness after an answer
 * before it looks at the result. Places and runs are recorded in call order, and the tests address
 * them by index.
 */
#include <gtest/gtest.h>

#include "PipelineHarness.h"

namespace velmarin {
namespace {

using testing::Ending;
using testing::PipelineHarness;
using testing::ScriptedDispatcher;
using Strings = std::vector<std::string>;

// The base constructor has already built the pipeline, and the dispatcher member is initialized
// before this constructor's body runs, so both exist when they are joined. No job is queued yet,
// so the first pass already sees the dispatcher.
struct RemoteHarness : PipelineHarness {
    explicit RemoteHarness(PipelineKind kind = PipelineKind::transcribe) : PipelineHarness(kind) {
        pipeline->setDispatcher(dispatcher);
    }
    // Places the newest request on `remote` and lets the pipeline send it.
    RemotePlacement accept(const std::string& remote) {
        // Answers the last entry of `places`. This works because the pipeline has one placement
        // request open at a time; with two open, the older one could not be answered this way.
        auto placement = dispatcher->accept(remote);
        settle();
        return placement;
    }
    void decline() {
        dispatcher->decline();
        settle();
    }
    // `run` counts accepted placements from 0 in the order they were sent. A wrong index throws
    // from at() and fails the test instead of reading past the end.
    void endRun(std::size_t run, RemoteRunOutcome outcome) {
        dispatcher->runs.at(run).done(std::move(outcome));
        settle();
    }

    std::shared_ptr<ScriptedDispatcher> dispatcher = std::make_shared<ScriptedDispatcher>();
};

// Two reasons keep a job here: its kind is never offered although a dispatcher is set, or the kind
// could go away but no dispatcher is set. The plain harness covers the second with its default
// kind, transcribe.
TEST(EpisodePipelineRemote, DownloadsSummariesAndPipelinesWithoutDispatcherRunEverythingHere) {
    for (const auto kind : {PipelineKind::download, PipelineKind::summarize}) {
        RemoteHarness h(kind);
        h.pipeline->enqueue(h.job("a"));
        h.settle();
        EXPECT_TRUE(h.dispatcher->places.empty()) << PipelineKinds::rawValue(kind);
        EXPECT_EQ(h.runningKeys(), (Strings{"a"}));
    }
    PipelineHarness plain;
    plain.pipeline->enqueue(plain.job("a"));
    plain.settle();
    EXPECT_EQ(plain.runningKeys(), (Strings{"a"}));
}

// One pass, step by step: a is accepted and leaves, b is declined and takes the only local slot, c
// is declined and has to wait. When a completes, c is offered again although it was declined
// before.
TEST(EpisodePipelineRemote, OtherComputersPickFirstAndThisOneTakesWhatTheyLeave) {
    RemoteHarness h;
    h.pipeline->offerToRemotes();
    EXPECT_EQ(h.queue->pendingCount(), 0u) << "no batch, nothing to offer";

    h.pipeline->enqueue({h.job("a"), h.job("b"), h.job("c")});
    h.settle();
    ASSERT_EQ(h.dispatcher->places.size(), 1u);
    EXPECT_EQ(h.dispatcher->places[0].job.key, "a");
    EXPECT_EQ(h.dispatcher->places[0].kind, PipelineKind::transcribe);
    EXPECT_EQ(h.pipeline->placingJobs().size(), 1u);
    // A job whose placement is still open counts as queued, so the same episode can't be added a
    // second time meanwhile.
    EXPECT_TRUE(h.pipeline->isQueued(h.id("a")));

    h.accept("mac-1");
    ASSERT_EQ(h.dispatcher->runs.size(), 1u);
    const auto away = h.pipeline->away(h.id("a"));
    ASSERT_TRUE(away);
    EXPECT_EQ(away->remoteID, "mac-1");
    EXPECT_EQ(away->remoteName, "mac-1 name");
    ASSERT_EQ(h.dispatcher->places.size(), 2u) << "the pass goes on with the next job";
    EXPECT_EQ(h.dispatcher->places[1].job.key, "b");

    h.decline();
    EXPECT_EQ(h.runningKeys(), (Strings{"b"})) << "declined: back to the front and started here";
    ASSERT_EQ(h.dispatcher->places.size(), 3u) << "the loop's next turn offers c";
    EXPECT_EQ(h.dispatcher->places[2].job.key, "c");
    h.decline();
    EXPECT_EQ(h.pendingKeys(), (Strings{"c"})) << "c waits for the slot";
    // The two are a, away on mac-1, and b, running here; the waiting c is not in progress.
    EXPECT_EQ(h.pipeline->inProgress(), 2);

    h.endRun(0, RemoteRunOutcome::completed());
    EXPECT_EQ(h.pipeline->completed(), 1);
    EXPECT_FALSE(h.pipeline->isQueued(h.id("a")));
    EXPECT_EQ(h.ended.back(), (std::pair<std::string, PipelineJobOutcome>{"a", PipelineJobOutcome::completed()}));
    ASSERT_EQ(h.dispatcher->places.size(), 4u) << "a job that comes back starts another pass";
    EXPECT_EQ(h.dispatcher->places[3].job.key, "c");
}

// Each loss adds one to remoteAttempts and puts the computer into avoidRemotes. A job is offered
// while it has fewer than two attempts: at 0 it goes to mac-1, at 1 to mac-2, and at 2 it is left
// for this computer.
TEST(EpisodePipelineRemote, AJobLostTwiceAvoidsThoseComputersAndThenRunsHere) {
    RemoteHarness h;
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    h.accept("mac-1");
    h.endRun(0, RemoteRunOutcome::lost("mac-1 stopped answering"));
    ASSERT_EQ(h.pipeline->notes().size(), 1u);
    EXPECT_EQ(h.pipeline->notes().back(), "Episode a: mac-1 stopped answering, requeued");
    EXPECT_EQ(h.pipeline->cancelled(), 0);
    EXPECT_TRUE(h.ended.empty()) << "a requeued job has not ended";

    ASSERT_EQ(h.dispatcher->places.size(), 2u) << "offered again at once";
    // This reference points into a vector that grows with each new request, so it is read only
    // before the next accept.
    const PipelineJob& again = h.dispatcher->places[1].job;
    EXPECT_EQ(again.remoteAttempts, 1);
    EXPECT_EQ(again.avoidRemotes, (std::set<std::string>{"mac-1"}));

    h.accept("mac-2");
    h.endRun(1, RemoteRunOutcome::lost("mac-2: Velmarin quit before the job finished."));
    // The reason ended with a full stop; the note drops it so that the sentence can go on after
    // the comma.
    EXPECT_EQ(h.pipeline->notes().back(),
              "Episode a: mac-2: Velmarin quit before the job finished, requeued to run here");
    EXPECT_EQ(h.dispatcher->places.size(), 2u) << "not offered a third time";
    EXPECT_EQ(h.runningKeys(), (Strings{"a"}));
    EXPECT_EQ(h.pipeline->runningJobs()[0].avoidRemotes, (std::set<std::string>{"mac-1", "mac-2"}));
    h.finish("a", Ending::returns());
    EXPECT_EQ(h.pipeline->completed(), 1);
}

// A job lost twice waits first in line to run here; the jobs behind it are
// still offered to other computers.
TEST(EpisodePipelineRemote, AJobLostTwiceKeepsItsPlaceAndThePassOffersTheJobsBehindIt) {
    RemoteHarness h;
    // With zero local slots nothing starts here, so the waiting order stays visible in
    // pendingKeys().
    h.pipeline->setLocalSlots([](const PipelineJob&) { return 0; });
    PipelineJob spent = h.job("spent");
    // Stands for two earlier losses without playing them through.
    spent.remoteAttempts = 2;
    h.pipeline->enqueue({spent, h.job("fresh")});
    h.settle();
    ASSERT_EQ(h.dispatcher->places.size(), 1u);
    EXPECT_EQ(h.dispatcher->places[0].job.key, "fresh");
    h.decline();
    // The declined job returns to its old place behind "spent", not to the very front.
    EXPECT_EQ(h.pendingKeys(), (Strings{"spent", "fresh"}));
}

// This computer is busy and the one free computer lost the first job: that
// job keeps the front for this computer, and the jobs behind it go to the free
// one, until one no computer takes.
TEST(EpisodePipelineRemote, AJobLostThereKeepsTheFrontAndTheJobsBehindItGoToTheFreeComputer) {
    RemoteHarness h;
    h.pipeline->setLocalSlots([](const PipelineJob&) { return 0; });
    h.pipeline->enqueue({h.job("a"), h.job("b"), h.job("c"), h.job("d")});
    h.settle();
    h.accept("mac-1");
    h.decline();  // b: nothing else is free
    // The first pass ended when b was declined, so it is this loss that starts the new one, with a
    // at the front again.
    h.endRun(0, RemoteRunOutcome::lost("mac-1 stopped serving before the job finished"));
    ASSERT_EQ(h.dispatcher->places.size(), 3u);
    EXPECT_EQ(h.dispatcher->places[2].job.key, "a");
    EXPECT_EQ(h.dispatcher->places[2].job.avoidRemotes, (std::set<std::string>{"mac-1"}));

    // A decline means different things for the two kinds of job. One with computers to avoid may
    // be refused only because of those, so the next job is still tried. One that avoids nobody,
    // such as c below, shows that no computer is free, and the pass stops there.
    h.decline();  // only mac-1 is free, and a keeps away from it
    ASSERT_EQ(h.dispatcher->places.size(), 4u) << "the pass goes on behind a";
    EXPECT_EQ(h.dispatcher->places[3].job.key, "b");
    // b is missing because its placement is open; a has kept the front.
    EXPECT_EQ(h.pendingKeys(), (Strings{"a", "c", "d"}));
    h.accept("mac-1");
    ASSERT_EQ(h.dispatcher->places.size(), 5u);
    EXPECT_EQ(h.dispatcher->places[4].job.key, "c");
    h.decline();
    EXPECT_EQ(h.dispatcher->places.size(), 5u) << "a job no computer takes ends the pass";
    EXPECT_EQ(h.pendingKeys(), (Strings{"a", "c", "d"}));
    ASSERT_TRUE(h.pipeline->away(h.id("b")));
}

// A lost job is normally requeued, but after a stop or a close it must not come back. The
// interrupt only requests the stop; the job stays away until the dispatcher reports, and then it
// is counted as cancelled and its lease ends.
TEST(EpisodePipelineRemote, ALossAfterStopOrCloseEndsCancelled) {
    struct Row {
        const char* name;
        std::function<void(RemoteHarness&)> interrupt;
    };
    const Row rows[] = {
        {"stop", [](RemoteHarness& h) { h.pipeline->stop(); }},
        {"close", [](RemoteHarness& h) { h.pipeline->close(h.podcast); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh harness for each row, since a closed podcast would stay refused in the next one.
        RemoteHarness h;
        h.pipeline->enqueue(h.job("a"));
        h.settle();
        h.accept("mac-1");
        row.interrupt(h);
        EXPECT_TRUE(h.dispatcher->runs[0].stop.stop_requested());
        h.endRun(0, RemoteRunOutcome::lost("mac-1 forgot the job"));
        EXPECT_EQ(h.pipeline->notes().size(), 1u) << "the note is kept whatever happens next";
        EXPECT_TRUE(h.pipeline->pending().empty());
        EXPECT_EQ(h.pipeline->cancelled(), 1);
        ASSERT_EQ(h.ended.size(), 1u);
        EXPECT_EQ(h.ended[0].second, PipelineJobOutcome::cancelled());
        EXPECT_TRUE(h.pipeline->isIdle());
        EXPECT_TRUE(h.leasesFinished(h.podcast));
    }
}

// Only a lost run is requeued. A failed one is the job's own result: it is counted and listed with
// the dispatcher's message unchanged, and no worker starts here.
TEST(EpisodePipelineRemote, AFailureElsewhereIsFinalAndAddsNoNote) {
    RemoteHarness h;
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    h.accept("mac-1");
    h.endRun(0, RemoteRunOutcome::failed("failed on mac-1 name"));
    EXPECT_EQ(h.pipeline->failed(), 1);
    ASSERT_EQ(h.pipeline->failures().size(), 1u);
    EXPECT_EQ(h.pipeline->failures()[0].message, "failed on mac-1 name");
    EXPECT_TRUE(h.pipeline->notes().empty());
    EXPECT_EQ(h.ended[0].second, PipelineJobOutcome::failed("failed on mac-1 name"));
    EXPECT_TRUE(h.workers.started().empty()) << "not retried here";
}

// For a job that is away, a report without a fraction keeps the last one, while a report without a
// detail clears the old text. A local job differs: there each report replaces both.
TEST(EpisodePipelineRemote, ReportsKeepTheLastFractionAndReplaceTheDetail) {
    // Folding must merge the reports, not just keep the newest: 0.4 followed by no fraction has to
    // give 0.4 even when both wait as one step.
    for (const bool oneStep : {false, true}) {
        SCOPED_TRACE(oneStep ? "reports folded into one step" : "each report its own step");
        RemoteHarness h;
        h.pipeline->enqueue(h.job("a"));
        h.settle();
        h.accept("mac-1");
        const auto& report = h.dispatcher->runs[0].report;
        report(0.4, "Starting");
        if (!oneStep) h.settle();
        report(std::nullopt, "Fetching the result");
        if (!oneStep) h.settle();
        h.settle();
        auto away = h.pipeline->away(h.id("a"));
        ASSERT_TRUE(away);
        EXPECT_EQ(away->fraction, 0.4);
        EXPECT_EQ(away->detail, "Fetching the result");
        report(std::nullopt, std::nullopt);
        h.settle();
        away = h.pipeline->away(h.id("a"));
        EXPECT_EQ(away->fraction, 0.4);
        EXPECT_EQ(away->detail, std::nullopt);
        h.endRun(0, RemoteRunOutcome::completed());
        // A report that arrives after the end must not bring the entry back.
        report(0.9, "late");
        h.settle();
        EXPECT_FALSE(h.pipeline->away(h.id("a")));
    }
}

TEST(EpisodePipelineRemote, NotesKeepTheNewestTwenty) {
    RemoteHarness h;
    // Once a job has used up its two remote attempts, its run here ends without further help from
    // the test.
    h.workers.endAllAtOnce(Ending::returns());
    std::vector<PipelineJob> jobs;
    for (int i = 1; i <= 11; ++i) jobs.push_back(h.job(std::to_string(i)));
    h.pipeline->enqueue(jobs);
    h.settle();
    // Every job is lost twice, which makes 22 notes, then runs here.
    std::size_t answered = 0;
    std::size_t ran = 0;
    // Answers open placements first and ends a run only when none is open, so all 11 jobs are away
    // before the first loss. Runs 0 to 10 are then the first losses of jobs 1 to 11, and runs 11
    // to 21 the second ones. Each acceptance uses a new computer name, so no job meets one it
    // avoids.
    while (answered < h.dispatcher->places.size() || ran < h.dispatcher->runs.size()) {
        if (answered < h.dispatcher->places.size()) {
            ++answered;
            h.accept("mac-" + std::to_string(answered));
        } else {
            h.endRun(ran++, RemoteRunOutcome::lost("gone"));
        }
    }
    EXPECT_EQ(ran, 22u);
    ASSERT_EQ(h.pipeline->notes().size(), 20u);
    EXPECT_EQ(h.pipeline->notes().front(), "Episode 3: gone, requeued") << "the two oldest notes went";
    EXPECT_EQ(h.pipeline->notes().back(), "Episode 11: gone, requeued to run here");
    EXPECT_EQ(h.pipeline->completed(), 11);
    EXPECT_TRUE(h.pipeline->isIdle());
}

// Cancelling can't take back a request that is already out. If the answer is still a reservation,
// it has to be released, or the other computer would keep it for a job that never comes; a
// repeated answer must not release it again.
TEST(EpisodePipelineRemote, APlacementAnsweredAfterCancelIsReleasedOnce) {
    RemoteHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("b")});
    h.settle();
    h.pipeline->cancel(h.id("a"));
    EXPECT_TRUE(h.dispatcher->places[0].stop.stop_requested());
    EXPECT_EQ(h.pipeline->placingJobs().size(), 1u) << "stays until the dispatcher answers";
    const auto placement = h.dispatcher->accept("mac-1");
    h.dispatcher->places[0].done(placement);  // a second answer is ignored
    h.settle();
    EXPECT_EQ(h.dispatcher->releases, (std::vector<Uuid>{placement.reservationID}));
    EXPECT_TRUE(h.dispatcher->runs.empty());
    EXPECT_EQ(h.pipeline->cancelled(), 1);
    ASSERT_EQ(h.ended.size(), 1u);
    EXPECT_EQ(h.ended[0].second, PipelineJobOutcome::cancelled());
    ASSERT_EQ(h.dispatcher->places.size(), 2u) << "the pass goes on with b";
    EXPECT_EQ(h.dispatcher->places[1].job.key, "b");
}

// The drain waits for the dispatcher's outcome, not for the stop request, so whoever waits for it
// knows that the remote run is over.
TEST(EpisodePipelineRemote, CancellingAJobAwayEndsItWithTheDispatchersAnswer) {
    RemoteHarness h;
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    h.accept("mac-1");
    h.pipeline->cancel(h.id("a"));
    EXPECT_TRUE(h.dispatcher->runs[0].stop.stop_requested());
    bool drained = false;
    h.pipeline->cancelAndDrain(h.podcast, [&] { drained = true; });
    EXPECT_FALSE(drained);
    h.endRun(0, RemoteRunOutcome::cancelled());
    EXPECT_TRUE(drained);
    EXPECT_EQ(h.pipeline->cancelled(), 1);
    EXPECT_EQ(h.ended[0].second, PipelineJobOutcome::cancelled());
}

// The answer callback outlives the pipeline. It must still give the reservation back, and it must
// not start a run that nobody would follow.
TEST(EpisodePipelineRemote, APlacementForAPipelineThatIsGoneIsReleased) {
    RemoteHarness h;
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    h.pipeline.reset();
    const auto placement = h.dispatcher->accept("mac-1");
    h.queue->runAll();
    EXPECT_EQ(h.dispatcher->releases, (std::vector<Uuid>{placement.reservationID}));
    EXPECT_TRUE(h.dispatcher->runs.empty());
}

}  // namespace
}  // namespace velmarin
