/*
 * Checks how background work is started, superseded, cancelled and handed back to the main thread.
 * In the fixture neither side moves by itself: a request waits in held_ until runOne executes it,
 * and its result waits in queue_ until the test pumps it, so each test picks the exact moment to
 * replace, forget or shut down. The last two tests use the real Qt event loop and real worker
 * threads instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "AppTestKit.h"
#include "platform/BackgroundWork.h"
#include "platform/QtMainQueue.h"
#include "support/CancellationError.h"

namespace velmarin::app {
namespace {

using testing::HeldWork;
using testing::PumpedMainQueue;

class BackgroundWorkTest : public ::testing::Test {
protected:
    // work_ is built from queue_ and held_, so both must be declared before it.
    std::shared_ptr<PumpedMainQueue> queue_ = std::make_shared<PumpedMainQueue>();
    HeldWork held_;
    BackgroundWork work_{queue_, held_.starter()};
    std::vector<std::string> applied_;

    // Keyed work answering `text`; records whether its token was stopped.
    void ask(const std::string& key, const std::string& text, std::shared_ptr<bool> stopped = nullptr) {
        work_.request<std::string>(
            key,
            [text, stopped](std::stop_token stop) {
                // Sampled when the work runs, not when it is requested, so a stop that came in
                // between is seen.
                if (stopped) *stopped = stop.stop_requested();
                return text;
            },
            [this](WorkResult<std::string> result) { applied_.push_back(result.take()); });
    }
};

TEST_F(BackgroundWorkTest, AStaleResultIsDroppedAndOnlyTheCurrentOneApplies) {
    auto firstStopped = std::make_shared<bool>(false);
    ask("episode-a", "old answer for a", firstStopped);
    ask("episode-a", "new answer for a");
    ask("episode-b", "answer for b");
    // Each request for a key raises its generation: two for episode-a make 2, and episode-b does
    // not count towards it.
    EXPECT_EQ(work_.generation("episode-a"), 2u);

    // The newer request finishes first; the older one comes back last.
    ASSERT_EQ(held_.waiting(), 3u);
    // runOne takes the oldest closure first. The superseded request still runs, which is how it
    // can record that its token was stopped; its answer is what gets dropped.
    held_.runOne();  // old a
    held_.runOne();  // new a
    held_.runOne();  // b
    queue_->runAll();

    EXPECT_TRUE(*firstStopped);
    EXPECT_EQ(applied_, (std::vector<std::string>{"new answer for a", "answer for b"}));
}

TEST_F(BackgroundWorkTest, ForgettingAKeyDropsItsRunningWork) {
    ask("episode-a", "answer");
    // The work is still held here, so it runs and produces its answer after the key was forgotten.
    work_.forget("episode-a");
    held_.runOne();
    queue_->runAll();
    EXPECT_TRUE(applied_.empty());

    // The key is usable again afterwards.
    ask("episode-a", "later answer");
    held_.runOne();
    queue_->runAll();
    EXPECT_EQ(applied_, std::vector<std::string>{"later answer"});
}

TEST_F(BackgroundWorkTest, UnkeyedWorkHandsBackValuesAndErrors) {
    std::vector<std::string> outcomes;
    work_.run<int>([](std::stop_token) { return 7; },
                   [&](WorkResult<int> result) { outcomes.push_back(std::to_string(result.take())); });
    // The exception does not escape runOne: it travels inside the result, and take() throws it
    // again on the main queue's side.
    work_.run<int>([](std::stop_token) -> int { throw std::runtime_error("disk gone"); },
                   [&](WorkResult<int> result) {
                       EXPECT_FALSE(result.succeeded());
                       try {
                           result.take();
                       } catch (const std::exception& error) {
                           outcomes.push_back(error.what());
                       }
                   });
    while (held_.runOne()) {}
    queue_->runAll();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"7", "disk gone"}));
}

TEST_F(BackgroundWorkTest, NothingIsHandedBackAfterShutDown) {
    auto stopped = std::make_shared<bool>(false);
    ask("episode-a", "answer", stopped);
    work_.shutDown();
    // Shutting down does not remove held work. The body still runs and finds its token stopped,
    // but its answer goes nowhere.
    held_.runOne();
    queue_->runAll();
    EXPECT_TRUE(*stopped);
    EXPECT_TRUE(applied_.empty());

    ask("episode-b", "refused");
    // The first closure has already been run, so 0 shows that the new request never reached the
    // starter.
    EXPECT_EQ(held_.waiting(), 0u);
}

TEST_F(BackgroundWorkTest, CallOnMainRunsTheBodyOnTheQueueOrNotAtAll) {
    std::atomic<bool> ran = false;
    std::thread worker([&] { work_.callOnMain([&] { ran = true; }, {}); });
    // Pumped before the join, because the body runs on this thread: joining first would leave the
    // worker waiting for it.
    queue_->runUntil([&] { return ran.load(); });
    worker.join();
    EXPECT_TRUE(ran);

    // Stopped before the queue got to it: cancelled, and the body never runs.
    std::stop_source stop;
    bool lateRan = false;
    bool cancelled = false;
    std::thread waiting([&] {
        try {
            work_.callOnMain([&] { lateRan = true; }, stop.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    stop.request_stop();
    // Nobody has pumped the queue since the call, so the thread can end only through the
    // cancellation.
    waiting.join();
    // Pumps whatever the cancelled call may have left queued; the body must stay unrun even then.
    queue_->runAll();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(lateRan);
}

TEST(QtMainQueue, RunsPostedClosuresOnTheGuiThreadUntilShutDown) {
    auto& app = testing::application();
    QtMainQueue queue(&app);
    QThread* ranOn = nullptr;
    std::thread poster([&] { queue.post([&] { ranOn = QThread::currentThread(); }); });
    // With the poster joined, post has surely returned, so a null ranOn means queued and not
    // merely late.
    poster.join();
    EXPECT_EQ(ranOn, nullptr);  // never inline
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn, app.thread());

    bool late = false;
    queue.post([&] { late = true; });
    queue.shutDown();  // drops what is already queued too
    queue.post([&] { late = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

TEST(BackgroundWorkPool, RunsWorkOnAnotherThreadAndHandsItBack) {
    auto queue = std::make_shared<PumpedMainQueue>();
    // Without a starter argument the work runs on threads that BackgroundWork provides, so the
    // test has to wait for the result rather than release it.
    BackgroundWork work(queue);
    const auto caller = std::this_thread::get_id();
    std::optional<bool> elsewhere;
    work.run<bool>([caller](std::stop_token) { return std::this_thread::get_id() != caller; },
                   [&](WorkResult<bool> result) { elsewhere = result.take(); });
    queue->runUntil([&] { return elsewhere.has_value(); });
    EXPECT_TRUE(*elsewhere);
}

}  // namespace
}  // namespace velmarin::app
