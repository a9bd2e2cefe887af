/*
 * Checks the object that lets writes to a podcast run one at a time, in order of arrival, and
 * gives out a new revision around each of them. A held write keeps the turn while others queue
 * behind it, and the number of waiting writes tells the test when they are really in line. A write
 * that fails still renews the revision and passes the turn on, whereas a caller stopped before its
 * turn leaves no trace.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/PodcastMutationOwner.h"
#include "support/CancellationError.h"

#include "SpinWait.h"

namespace velmarin {
namespace {

using testing::waitUntil;

// A write that holds its turn until the test lets it go.
struct HeldWrite {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool letGo = false;

    // Announces that it has the turn, then blocks inside the write. Waiting on a predicate means
    // that a release() which came first is not lost.
    void run() {
        std::unique_lock lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
    }
    void waitRunning() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
    void release() {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};

TEST(PodcastMutationOwner, RevisionIsFreshPerOwnerAndStableWithoutWrites) {
    PodcastMutationOwner a;
    PodcastMutationOwner b;
    EXPECT_NE(a.revision(), b.revision());
    EXPECT_EQ(a.revision(), a.revision());
}

TEST(PodcastMutationOwner, RevisionChangesBeforeAndAfterEveryWriteWhateverItsOutcome) {
    PodcastMutationOwner owner;
    const auto before = owner.revision();
    Uuid during;
    EXPECT_EQ(owner.run({},
                        [&] {
                            // Reading the revision from inside a write must not wait for the write
                            // turn, or this would block itself.
                            during = owner.revision();
                            return std::string("written");
                        }),
              "written");
    const auto after = owner.revision();
    EXPECT_NE(during, before);
    EXPECT_NE(after, during);

    EXPECT_THROW(owner.run({}, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
    // A write that throws may have changed something first, so the revision must not stay as it
    // was.
    EXPECT_NE(owner.revision(), after);

    // The failed write passed its turn on.
    bool ran = false;
    owner.run({}, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(PodcastMutationOwner, WritesRunOneAtATimeInArrivalOrder) {
    PodcastMutationOwner owner;
    HeldWrite first;
    std::vector<int> order;
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;

    // Takes the turn first, so the three writers have to queue and their order can be observed.
    std::jthread holder([&] { owner.run({}, [&] { first.run(); }); });
    first.waitRunning();
    std::vector<std::jthread> writers;
    for (int i = 1; i <= 3; ++i) {
        // i is captured by value, as the loop moves on while the thread is still waiting.
        writers.emplace_back([&, i] {
            owner.run({}, [&, i] {
                if (inside.fetch_add(1) != 0) ++overlaps;
                // The vector has no lock of its own; only the write turn keeps these calls apart.
                order.push_back(i);
                inside.fetch_sub(1);
            });
        });
        // Each writer queues before the next arrives.
        waitUntil([&] { return owner.waitingWrites() == static_cast<std::size_t>(i); });
    }
    first.release();
    holder.join();
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(PodcastMutationOwner, ACallerStoppedWhileQueuedNeverWritesAndChangesNothing) {
    PodcastMutationOwner owner;
    HeldWrite first;
    std::jthread holder([&] { owner.run({}, [&] { first.run(); }); });
    first.waitRunning();
    // Taken while the first write holds the turn, so nothing but the cancelled waiter could change
    // it before the check below.
    const auto duringFirst = owner.revision();

    std::stop_source source;
    std::atomic<bool> ran = false;
    std::atomic<bool> cancelled = false;
    std::jthread waiter([&] {
        try {
            owner.run(source.get_token(), [&] { ran = true; });
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // The running write isn't counted, so 1 means that the waiter is in the queue.
    waitUntil([&] { return owner.waitingWrites() == 1; });
    source.request_stop();
    waiter.join();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ran);
    // The stopped caller leaves the queue at once, while the first write is still running.
    EXPECT_EQ(owner.waitingWrites(), 0u);
    EXPECT_EQ(owner.revision(), duringFirst);

    // Must come before the join, since the holder can't end until it is let go.
    first.release();
    holder.join();

    std::stop_source stopped;
    stopped.request_stop();
    const auto idle = owner.revision();
    // The turn is free here, so the token has to be checked even when there is nothing to wait
    // for.
    EXPECT_THROW(owner.run(stopped.get_token(), [&] { ran = true; }), CancellationError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(owner.revision(), idle);
}

}  // namespace
}  // namespace velmarin
