/*
 * Checks the ways work is taken out of a pipeline: cancelling one job, stopping everything,
 * closing a podcast here or in its lifetime, and draining. Waiting jobs leave during the call,
 * uncounted and without an end being reported. A running job is only asked to stop; it leaves, is
 * counted and is reported once its worker has ended, which the tests bring about by settling.
 * Between the call and the settling, a test can therefore see the half-way state.
 */
#include <gtest/gtest.h>

#include "PipelineHarness.h"

namespace velmarin {
namespace {

using testing::Ending;
using testing::PipelineHarness;
using Strings = std::vector<std::string>;

// With the default single slot, a runs and b waits. They belong to different podcasts so that
// their leases can be checked separately.
TEST(EpisodePipelineCancel, AWaitingJobLeavesAtOnceUncountedAndItsLeaseEnds) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.otherJob("b")});
    h.settle();
    h.pipeline->cancel(PipelineJob::id(h.otherPodcast, "b"));
    EXPECT_TRUE(h.pipeline->pending().empty());
    EXPECT_EQ(h.pipeline->cancelled(), 0);
    EXPECT_TRUE(h.ended.empty());
    EXPECT_TRUE(h.leasesFinished(h.otherPodcast));
    EXPECT_FALSE(h.leasesFinished(h.podcast)) << "the running job keeps its own";
}

TEST(EpisodePipelineCancel, ARunningJobIsCountedOnceWhenItsWorkerStops) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("b")});
    h.settle();
    h.pipeline->cancel(h.id("a"));
    // The second cancel finds the job still running and must not lead to a second count.
    h.pipeline->cancel(h.id("a"));
    EXPECT_TRUE(h.pipeline->isRunningHere(h.id("a"))) << "it leaves when its worker ends";
    h.settle();
    EXPECT_EQ(h.pipeline->cancelled(), 1);
    ASSERT_EQ(h.ended.size(), 1u);
    EXPECT_EQ(h.ended[0], (std::pair<std::string, PipelineJobOutcome>{"a", PipelineJobOutcome::cancelled()}));
    EXPECT_EQ(h.runningKeys(), (Strings{"b"}));
    EXPECT_TRUE(h.pipeline->failures().empty());
}

// Stop works on the jobs present at the time and refuses nothing afterwards, unlike close.
TEST(EpisodePipelineCancel, StopDropsWaitingJobsAndStopsRunningOnes) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.otherJob("b"), h.otherJob("c"), h.otherJob("d")});
    h.settle();
    h.pipeline->stop();
    EXPECT_TRUE(h.pipeline->pending().empty());
    EXPECT_TRUE(h.leasesFinished(h.otherPodcast)) << "the three waiting leases end at once";
    EXPECT_EQ(h.pipeline->cancelled(), 0);
    h.settle();
    EXPECT_EQ(h.pipeline->cancelled(), 1) << "only the running job is counted";
    EXPECT_EQ(h.ended.size(), 1u);
    EXPECT_TRUE(h.pipeline->isIdle());

    h.pipeline->enqueue(h.job("e"));
    h.settle();
    EXPECT_EQ(h.runningKeys(), (Strings{"e"})) << "a stopped pipeline takes new work";
}

TEST(EpisodePipelineCancel, AClosedPodcastLosesItsJobsAndStaysRefused) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("b"), h.otherJob("c")});
    h.settle();
    h.pipeline->close(h.podcast);
    // b is dropped during the call, while a still runs until the next settle.
    EXPECT_EQ(h.pendingKeys(), (Strings{"c"}));
    h.settle();
    EXPECT_EQ(h.pipeline->cancelled(), 1);
    EXPECT_EQ(h.runningKeys(), (Strings{"c"}));

    h.finish("c", Ending::returns());
    h.pipeline->enqueue({h.job("a"), h.otherJob("d")});
    EXPECT_EQ(h.pendingKeys(), (Strings{"d"})) << "still refused, also much later";
    EXPECT_TRUE(h.lifetime.isOpen(h.podcast)) << "closing in a pipeline doesn't close the podcast";
}

TEST(EpisodePipelineCancel, ClosingThePodcastsLifetimeCancelsItsJobs) {
    PipelineHarness h;
    h.pipeline->enqueue({h.job("a"), h.job("b")});
    h.settle();
    h.lifetime.close(h.podcast);  // the lease handlers reach the pipeline through the queue
    h.settle();
    EXPECT_TRUE(h.pipeline->pending().empty());
    EXPECT_TRUE(h.pipeline->runningJobs().empty());
    // Only a was running; b was waiting and is not counted.
    EXPECT_EQ(h.pipeline->cancelled(), 1);
    EXPECT_TRUE(h.pipeline->isIdle());
}

// With nothing to wait for, the callback runs before the call returns. The podcast is closed all
// the same, so a caller can delete its data without new jobs turning up.
TEST(EpisodePipelineDrain, APodcastWithoutJobsDrainsAtOnceAndStaysClosed) {
    PipelineHarness h;
    bool drained = false;
    h.pipeline->cancelAndDrain(h.podcast, [&] { drained = true; });
    EXPECT_TRUE(drained);
    h.pipeline->enqueue(h.job("a"));
    EXPECT_FALSE(h.pipeline->isQueued(h.id("a")));
}

TEST(EpisodePipelineDrain, DrainsResumeInOrderOnceThePodcastsLastJobLeft) {
    PipelineHarness h;
    // Two slots let a and b run side by side while c waits, so a's end both wakes the drains and
    // frees a slot for c.
    h.pipeline->setLocalSlots([](const PipelineJob&) { return 2; });
    h.pipeline->enqueue({h.job("a"), h.otherJob("b"), h.otherJob("c")});
    h.settle();
    ASSERT_EQ(h.runningKeys(), (Strings{"a", "b"}));
    Strings order;
    h.pipeline->cancelAndDrain(h.podcast, [&] { order.push_back("first"); });
    h.pipeline->cancelAndDrain(h.podcast, [&] { order.push_back("second"); });
    EXPECT_TRUE(order.empty()) << "a's worker hasn't ended yet";
    h.settle();
    EXPECT_EQ(order, (Strings{"first", "second"})) << "both by the same wake, first caller first";
    EXPECT_EQ(h.runningKeys(), (Strings{"b", "c"})) << "the other podcast's jobs go on";
}

}  // namespace
}  // namespace velmarin
