/*
 * Checks the pipeline with local workers only: what may be queued, how many jobs run at once, how
 * a worker's end becomes an outcome, and what owners and observers are told. Enqueuing changes the
 * waiting list at once, but jobs start, report and end through the manual main queue. Tests
 * therefore look at pending jobs straight after a call and at running or ended ones after
 * settling. Finishing a job also settles, so the next job has already started when it returns.
 */
#include <gtest/gtest.h>

#include "PipelineHarness.h"

namespace velmarin {
namespace {

using testing::Ending;
using testing::PipelineHarness;
using Strings = std::vector<std::string>;

TEST(EpisodePipelineQueue, AJobIsQueuedOnceWhileItWaitsOrRuns) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("a"), h.job("b")});
    EXPECT_EQ(h.pendingKeys(), (Strings{"a", "b"}));
    EXPECT_TRUE(h.pipeline->isRunning()) << "the run loop is present from the first enqueue";

    h.settle();
    EXPECT_EQ(h.runningKeys(), (Strings{"a"}));
    // a is running and b is waiting, so both are ignored, and the batch total stays at 2.
    h.pipeline->enqueue({h.job("a"), h.job("b")});
    EXPECT_EQ(h.pendingKeys(), (Strings{"b"}));
    EXPECT_EQ(h.pipeline->batchTotal(), 2);
    EXPECT_TRUE(h.pipeline->isQueued(h.id("a")));
    EXPECT_TRUE(h.pipeline->isRunningHere(h.id("a")));
    EXPECT_FALSE(h.pipeline->isRunningHere(h.id("b")));

    h.finish("a", Ending::returns());
    EXPECT_FALSE(h.pipeline->isQueued(h.id("a"))) << "ended jobs are forgotten";
    h.pipeline->enqueue(h.job("a"));
    EXPECT_EQ(h.pendingKeys(), (Strings{"a"})) << "and may be queued again at once";
}

// A refused job leaves no trace: no failure, no reported end and no run loop. The first podcast
// was never registered, the second is registered but closed.
TEST(EpisodePipelineQueue, JobsOfUnknownOrClosingPodcastsAreRefusedSilently) {
    PipelineHarness h;
    const PipelineJob stranger(Uuid::random(), "x", "X", "Nobody's show");
    h.lifetime.close(h.otherPodcast);
    h.pipeline->enqueue({stranger, h.otherJob("y")});
    EXPECT_TRUE(h.pipeline->pending().empty());
    EXPECT_FALSE(h.pipeline->isQueued(stranger.id()));
    EXPECT_TRUE(h.pipeline->failures().empty());
    EXPECT_FALSE(h.pipeline->isRunning());
    h.settle();
    EXPECT_TRUE(h.ended.empty());
}

// Counters belong to a batch, and a batch lasts until the pipeline is idle. Jobs added while c
// still runs join the batch in which b failed, so the final count is 3: one failure and two
// completions.
TEST(EpisodePipelineQueue, ANewBatchResetsTheSummaryOnlyWhenIdle) {
    PipelineHarness h;
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    h.finish("a", Ending::throwsError("Broken"));
    ASSERT_EQ(h.pipeline->failed(), 1);
    ASSERT_TRUE(h.pipeline->isIdle());
    EXPECT_TRUE(h.pipeline->hasSummary()) << "the summary outlives its batch";

    // Idle, and every job refused: the counters still start over.
    h.pipeline->enqueue(PipelineJob(Uuid::random(), "x", "X", "Nobody"));
    EXPECT_EQ(h.pipeline->failed(), 0);
    EXPECT_TRUE(h.pipeline->failures().empty());
    EXPECT_FALSE(h.pipeline->hasSummary());

    h.pipeline->enqueue({h.job("b"), h.job("c")});
    h.settle();
    h.finish("b", Ending::throwsError("Broken again"));
    h.pipeline->enqueue(h.job("d"));
    h.pipeline->clearSummary();
    EXPECT_EQ(h.pipeline->failed(), 1) << "a running batch keeps its counters";
    EXPECT_EQ(h.pipeline->failures().size(), 1u);

    h.finish("c", Ending::returns());
    h.finish("d", Ending::returns());
    EXPECT_EQ(h.pipeline->finished(), 3);
    h.pipeline->clearSummary();
    EXPECT_FALSE(h.pipeline->hasSummary());
}

TEST(EpisodePipelineQueue, DefaultSlotRunsJobsOneAfterAnotherInQueueOrder) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("b"), h.job("c")});
    h.settle();
    EXPECT_EQ(h.workers.started(), (Strings{"a"}));
    h.finish("a", Ending::returns());
    EXPECT_EQ(h.workers.started(), (Strings{"a", "b"}));
    h.finish("b", Ending::returns());
    h.finish("c", Ending::returns());
    EXPECT_EQ(h.workers.started(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(h.pipeline->completed(), 3);
    EXPECT_TRUE(h.pipeline->isIdle());
}

TEST(EpisodePipelineQueue, SlotRuleOfFourRunsFourSideBySideAndAOneJobRunsAlone) {
    PipelineHarness h;
    // The number is the limit for the job at the front of the queue, compared with what runs here.
    // "solo" waits while e runs because 1 is already reached. Then f waits although its own rule
    // gives 4, so the running job's limit counts as well.
    h.pipeline->setLocalSlots([](const PipelineJob& job) { return job.key == "solo" ? 1 : 4; });
    h.pipeline->enqueue({h.job("a"), h.job("b"), h.job("c"), h.job("d"), h.job("e"), h.job("solo"), h.job("f")});
    h.settle();
    EXPECT_EQ(h.runningKeys(), (Strings{"a", "b", "c", "d"}));
    h.finish("b", Ending::returns());
    EXPECT_EQ(h.runningKeys(), (Strings{"a", "c", "d", "e"})) << "a freed slot is filled from the front";

    // "solo" is first in line now: its rule of 1 holds until nothing runs here.
    h.finish("a", Ending::returns());
    h.finish("c", Ending::returns());
    h.finish("d", Ending::returns());
    EXPECT_EQ(h.runningKeys(), (Strings{"e"}));
    h.finish("e", Ending::returns());
    EXPECT_EQ(h.runningKeys(), (Strings{"solo"}));
    EXPECT_EQ(h.pendingKeys(), (Strings{"f"})) << "nothing starts beside a job whose rule gives 1";
    h.finish("solo", Ending::returns());
    EXPECT_EQ(h.runningKeys(), (Strings{"f"}));
}

TEST(EpisodePipelineQueue, SlotRuleOfZeroStartsNothing) {
    PipelineHarness h;
    h.pipeline->setLocalSlots([](const PipelineJob&) { return 0; });
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    EXPECT_TRUE(h.workers.started().empty());
    // The loop stays present while jobs wait, even when none of them may start.
    EXPECT_TRUE(h.pipeline->isRunning());
    // An empty rule brings back the default of one slot, so a starts and b stays behind it.
    h.pipeline->setLocalSlots({});
    h.pipeline->enqueue(h.job("b"));  // any change wakes the loop
    h.settle();
    EXPECT_EQ(h.workers.started(), (Strings{"a"}));
}

// A requested cancel wins over whatever the worker does afterwards, be it a normal return or an
// error. Without one, the way the worker ends decides, and a cancellation it throws by itself
// still counts as cancelled, not as failed.
TEST(EpisodePipelineRun, HowAWorkerEndsDecidesTheOutcome) {
    struct Row {
        const char* name;
        bool cancelFirst;
        Ending ending;
        PipelineJobOutcome expected;
    };
    const Row rows[] = {
        {"returns", false, Ending::returns(), PipelineJobOutcome::completed()},
        {"returns after a cancel", true, Ending::returns(), PipelineJobOutcome::cancelled()},
        {"throws a cancellation nobody asked for", false, Ending::throwsCancellation(),
         PipelineJobOutcome::cancelled()},
        {"throws an error after a cancel", true, Ending::throwsError("Late"), PipelineJobOutcome::cancelled()},
        {"throws any other error", false, Ending::throwsError("The audio host refused: not found (HTTP 404)."),
         PipelineJobOutcome::failed("The audio host refused: not found (HTTP 404).")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PipelineHarness h;
        h.pipeline->enqueue(h.job("a"));
        h.settle();
        if (row.cancelFirst) {
            // The worker hears the stop but is told to end its own way.
            h.workers.end("a", row.ending);
            // The ending has to be set before the cancel, or the stopped worker could wake without
            // one and throw a cancellation instead. It may even finish before the cancel, but the
            // pipeline learns of that only through the queue, so for the pipeline the job still
            // runs here.
            h.pipeline->cancel(h.id("a"));
            h.settle();
        } else {
            h.finish("a", row.ending);
        }
        ASSERT_EQ(h.ended.size(), 1u);
        EXPECT_EQ(h.ended[0].second, row.expected);
        const bool failed = row.expected.kind == PipelineJobOutcome::Kind::failed;
        EXPECT_EQ(h.pipeline->completed(), row.expected.kind == PipelineJobOutcome::Kind::completed ? 1 : 0);
        EXPECT_EQ(h.pipeline->cancelled(), row.expected.kind == PipelineJobOutcome::Kind::cancelled ? 1 : 0);
        EXPECT_EQ(h.pipeline->failed(), failed ? 1 : 0);
        ASSERT_EQ(h.pipeline->failures().size(), failed ? 1u : 0u);
        if (failed) {
            EXPECT_EQ(h.pipeline->failures().back().message, row.expected.message);
        }
        EXPECT_TRUE(h.leasesFinished(h.podcast));
    }
}

// Fixes the order at the end of a job: it leaves the running list and is counted, then the owner
// is called, and only then does the lease end. The owner can thus still work on the podcast's
// files inside the callback.
TEST(EpisodePipelineRun, TheOwnerHearsOfAnEndAfterTheCountsWithTheLeaseStillHeld) {
    PipelineHarness h;
    bool checked = false;
    h.pipeline->setOnJobFinished([&](const PipelineJob& job, const PipelineJobOutcome& outcome) {
        EXPECT_EQ(job.key, "a");
        EXPECT_EQ(outcome, PipelineJobOutcome::completed());
        EXPECT_EQ(h.pipeline->completed(), 1);
        EXPECT_TRUE(h.pipeline->runningJobs().empty());
        EXPECT_FALSE(h.leasesFinished(h.podcast)) << "lease still held";
        // The flags prove that the callbacks ran; otherwise the expectations inside them could be
        // skipped unnoticed.
        checked = true;
    });
    bool batchChecked = false;
    h.pipeline->setOnBatchFinished([&] {
        EXPECT_FALSE(h.pipeline->isRunning());
        batchChecked = true;
    });
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    h.finish("a", Ending::returns());
    EXPECT_TRUE(checked);
    EXPECT_TRUE(batchChecked);
    EXPECT_TRUE(h.leasesFinished(h.podcast));
}

// Only the list is limited, not the counter: after 51 failures the count is 51, while the list has
// dropped "failure 1" and starts at 2.
TEST(EpisodePipelineRun, FailuresKeepTheNewestFifty) {
    PipelineHarness h;
    h.workers.endAllAtOnce(Ending::throwsError("unused"));
    std::vector<PipelineJob> jobs;
    for (int i = 1; i <= 51; ++i) {
        jobs.push_back(h.job(std::to_string(i)));
        // Every ending is set before the jobs are queued, so one settle runs the whole batch. An
        // ending for a key takes precedence over the default.
        h.workers.end(std::to_string(i), Ending::throwsError("failure " + std::to_string(i)));
    }
    h.pipeline->enqueue(jobs);
    h.settle();
    EXPECT_EQ(h.pipeline->failed(), 51);
    ASSERT_EQ(h.pipeline->failures().size(), 50u);
    EXPECT_EQ(h.pipeline->failures().front().message, "failure 2");
    EXPECT_EQ(h.pipeline->failures().back().message, "failure 51");
}

TEST(EpisodePipelineRun, EachReportReplacesTheProgressAndLateReportsAreDropped) {
    PipelineHarness h;
    h.pipeline->enqueue(h.job("a"));
    h.settle();
    EXPECT_EQ(h.pipeline->progress(h.id("a")), std::nullopt) << "no entry before the first report";
    // Keeps a copy because the harness forgets a run's report function when the run ends, and the
    // late report below still needs it.
    const auto report = h.workers.report("a");

    report(0.5, "Transcribing 50%");
    h.settle();
    EXPECT_EQ(h.pipeline->progress(), (PipelineProgress{0.5, "Transcribing 50%"}));
    report(std::nullopt, "Saving");
    h.settle();
    EXPECT_EQ(h.pipeline->progress(h.id("a")), (PipelineProgress{std::nullopt, "Saving"}));
    ASSERT_TRUE(h.pipeline->current());
    EXPECT_EQ(h.pipeline->current()->detail, "Saving");

    // A burst waits on the queue as one step, and the last report wins.
    for (int i = 0; i < 100; ++i) report(i / 100.0, std::to_string(i));
    EXPECT_EQ(h.queue->pendingCount(), 1u);
    h.settle();
    EXPECT_EQ(h.pipeline->progress(), (PipelineProgress{0.99, "99"}));

    h.finish("a", Ending::returns());
    report(1.0, "Too late");
    h.settle();
    EXPECT_TRUE(h.pipeline->progresses().empty());
}

TEST(EpisodePipelineRun, ObserversHearOfChangesButNotOfStepsThatChangeNothing) {
    PipelineHarness h;
    int changes = 0;
    const auto subscription = h.pipeline->subscribe([&] { ++changes; });
    h.pipeline->cancel("no such job");
    EXPECT_EQ(changes, 0);
    h.pipeline->enqueue(h.job("a"));
    EXPECT_EQ(changes, 1) << "one notice for one command";
    h.settle();
    // Starting a job may give more than one notice, so the count up to here is only a baseline.
    const int afterStart = changes;
    h.workers.report("a")(0.25, "x");
    h.settle();
    EXPECT_EQ(changes, afterStart + 1);
    h.workers.report("a")(0.25, "x");
    h.settle();
    EXPECT_EQ(changes, afterStart + 1) << "an equal report changes nothing";
}

// The pipeline goes away while its worker's messages are still queued. Its leases end with it,
// both the running job's and the waiting one's, and the messages must then run without reaching
// it.
TEST(EpisodePipelineRun, APipelineThatIsGoneDropsLateEndsAndFreesItsLeases) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("b")});
    h.settle();
    const auto report = h.workers.report("a");
    h.workers.end("a", Ending::returns());
    report(0.3, "late");
    // Waits for the worker thread without running the queue, so that the report and the end are
    // posted but not yet handled when the pipeline is reset.
    h.workers.waitQuiet();
    h.pipeline.reset();
    EXPECT_TRUE(h.leasesFinished(h.podcast));
    EXPECT_EQ(h.queue->runAll(), 2u) << "the report and the end still arrive";
    EXPECT_TRUE(h.ended.empty()) << "but nobody is told";
}

}  // namespace
}  // namespace velmarin
