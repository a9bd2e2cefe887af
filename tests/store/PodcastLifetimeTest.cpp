/*
 * Checks the registry that decides whether work on a podcast may start, go on or be waited for. A
 * session is registered, hands out leases, is closed, drained and at last forgotten: closing
 * refuses new leases and signals running work, draining blocks until the last lease ends, and
 * forgetting throws while one is live. run() and mutate() take and end a lease around a callable,
 * and mutate() also lets only one write in at a time. The threaded tests use flags to reach a
 * known point before they close or stop anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "store/LibraryError.h"
#include "store/PodcastLifetime.h"
#include "support/CancellationError.h"

#include "SpinWait.h"

namespace velmarin {
namespace {

// Compared in full with the error's text, so both must change together.
constexpr const char* unknownPodcastText = "That podcast is not in the library.";

using testing::waitUntil;

// Checks both the kind and the text. Any other exception type leaves the helper and fails the
// test, and a call that returns normally is recorded as a failure.
template <class Call>
void expectUnknownPodcast(Call call) {
    try {
        call();
        ADD_FAILURE() << "expected the unknown-podcast error";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), LibraryError::Kind::unknownPodcast);
        EXPECT_STREQ(error.what(), unknownPodcastText);
    }
}

// Blocks inside an operation until its stop token is stopped.
struct StopWatcher {
    std::mutex mutex;
    // The plain condition_variable has no wait that takes a stop token, so the _any variant is
    // needed.
    std::condition_variable_any changed;
    bool started = false;

    // The predicate is never true, so only a stop request ends the wait, and a token that is
    // already stopped returns at once. Setting started under the mutex means that waitStarted()
    // can't miss it.
    void waitForStop(std::stop_token token) {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, token, [] { return false; });
    }
    // Once this returns, the operation is running and holds its lease. Closing earlier could have
    // it refused before it began, which is a different case.
    void waitStarted() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
};

TEST(PodcastLifetime, RegisteringTwiceKeepsTheFirstSessionEvenWhenClosing) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    const auto first = lifetime.access(podcast);
    lifetime.registerPodcast(podcast);
    EXPECT_EQ(lifetime.access(podcast).generation(), first.generation());
    EXPECT_EQ(lifetime.access(podcast).revision(), first.revision()) << "same mutation owner";

    lifetime.close(podcast);
    // Registering again doesn't reopen a closing session.
    lifetime.registerPodcast(podcast);
    EXPECT_FALSE(lifetime.isOpen(podcast));
    // A closing podcast is still known, so the refusal is a cancellation and not the
    // unknown-podcast error.
    EXPECT_THROW(lifetime.acquire(podcast), CancellationError);
}

TEST(PodcastLifetime, LeasesOfUnknownAndClosingPodcastsAreRefused) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    EXPECT_FALSE(lifetime.isOpen(podcast));
    expectUnknownPodcast([&] { lifetime.acquire(podcast); });

    lifetime.registerPodcast(podcast);
    EXPECT_TRUE(lifetime.isOpen(podcast));
    const auto lease = lifetime.acquire(podcast);
    EXPECT_TRUE(lease->isCurrent());

    lifetime.close(podcast);
    EXPECT_FALSE(lifetime.isOpen(podcast));
    // The lease isn't finished yet, but it stops being current as soon as the podcast closes.
    EXPECT_FALSE(lease->isCurrent());
    EXPECT_THROW(lifetime.acquire(podcast), CancellationError);
    EXPECT_THROW(lifetime.access(podcast).acquire(), CancellationError);
}

TEST(PodcastLifetime, AnAccessMadeBeforeRegistrationNeverWorks) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    // An access is tied to the session that exists when it is made. Here there is none, and the
    // later registration is not picked up.
    const auto early = lifetime.access(podcast);
    lifetime.registerPodcast(podcast);
    EXPECT_FALSE(early.generation().has_value());
    EXPECT_FALSE(early.revision().has_value());
    expectUnknownPodcast([&] { early.acquire(); });
    EXPECT_TRUE(lifetime.access(podcast).revision().has_value());
}

TEST(PodcastLifetime, HandlesOfAForgottenSessionStayDeadAfterRegisteringAgain) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    const auto oldAccess = lifetime.access(podcast);
    auto oldLease = lifetime.acquire(podcast);
    lifetime.close(podcast);
    // Must come before drain(), which would otherwise wait on this same thread for ever.
    oldLease->finish();
    lifetime.drain(podcast);
    lifetime.forget(podcast);
    lifetime.registerPodcast(podcast);

    EXPECT_NE(lifetime.access(podcast).generation(), oldAccess.generation());
    EXPECT_FALSE(oldLease->isCurrent());
    // The id is registered again, but this handle belongs to the earlier generation, so it is
    // refused as unknown.
    expectUnknownPodcast([&] { oldAccess.acquire(); });
    EXPECT_FALSE(oldAccess.revision().has_value());

    // The old lease finishing again, or going away, leaves the new session's work alone.
    const auto newLease = lifetime.acquire(podcast);
    oldLease->finish();
    oldLease.reset();
    EXPECT_TRUE(newLease->isCurrent());
    // The new session has one live lease. Had the old lease lowered that count to 0, forget()
    // would succeed here.
    EXPECT_THROW(lifetime.forget(podcast), std::logic_error) << "a live lease must still be counted";
    newLease->finish();
    EXPECT_NO_THROW(lifetime.forget(podcast));
}

TEST(PodcastLifetime, CancelHandlers) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);

    int calls = 0;
    auto lease = lifetime.acquire(podcast);
    // Adds 100 so that a replaced handler that still ran would show up clearly in the count.
    lease->onCancel([&] { calls += 100; });
    lease->onCancel([&] { ++calls; });  // replaces the first
    EXPECT_EQ(calls, 0);
    lifetime.close(podcast);
    EXPECT_EQ(calls, 1);
    lifetime.close(podcast);
    EXPECT_EQ(calls, 2) << "a second close calls stored handlers again";

    // Registered on a closing session: stored and called at once.
    int late = 0;
    lease->onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);

    // Registered on a finished lease: called at once.
    lease->finish();
    int afterFinish = 0;
    lease->onCancel([&] { ++afterFinish; });
    EXPECT_EQ(afterFinish, 1);

    // A handler may call back into the registry, e.g. to finish its own lease.
    const auto other = Uuid::random();
    lifetime.registerPodcast(other);
    auto own = lifetime.acquire(other);
    // close() calls the handler, which calls back into the registry through finish(). So close()
    // must not hold a lock that finish() needs while it runs handlers.
    own->onCancel([&] { own->finish(); });
    lifetime.close(other);
    lifetime.drain(other);  // returns: the handler finished the only lease
    EXPECT_NO_THROW(lifetime.forget(other));

    // Closing an id that was never registered does nothing.
    EXPECT_NO_THROW(lifetime.close(Uuid::random()));
}

TEST(PodcastLifetime, DrainReturnsOnlyAfterTheLastLease) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.drain(Uuid::random());  // unknown: at once
    lifetime.registerPodcast(podcast);
    lifetime.drain(podcast);  // no operations: at once

    auto first = lifetime.acquire(podcast);
    auto second = lifetime.acquire(podcast);
    std::atomic<int> drained = 0;
    // Two threads drain at once, since the end of the last lease has to wake each waiter and not
    // just one.
    std::jthread drainerA([&] {
        lifetime.drain(podcast);
        ++drained;
    });
    std::jthread drainerB([&] {
        lifetime.drain(podcast);
        ++drained;
    });
    first->finish();
    // If a repeated finish counted again, the two leases would go from 2 to 0 and the drainers
    // would return while the second is still held.
    first->finish();  // twice: changes nothing
    // Gives a drainer that woke too early the chance to raise the counter before it is checked.
    for (int spin = 0; spin < 10000; ++spin) std::this_thread::yield();
    EXPECT_EQ(drained.load(), 0);
    second.reset();  // the last reference going away finishes it
    drainerA.join();
    drainerB.join();
    EXPECT_EQ(drained.load(), 2);
}

TEST(PodcastLifetime, RunPassesValuesAndErrorsThroughAndAlwaysEndsItsLease) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    expectUnknownPodcast([&] { lifetime.run(podcast, {}, [] { return 1; }); });
    lifetime.registerPodcast(podcast);

    // The callable may take a stop token or nothing; both forms are used here. The empty braces
    // pass a token that can never be stopped.
    EXPECT_EQ(lifetime.run(podcast, {}, [](std::stop_token) { return 42; }), 42);
    EXPECT_THROW(lifetime.run(podcast, {}, []() -> int { throw std::invalid_argument("bad feed"); }),
                 std::invalid_argument);

    std::stop_source stopped;
    stopped.request_stop();
    bool ran = false;
    // A caller that has already stopped is turned away before the callable runs.
    EXPECT_THROW(lifetime.run(podcast, stopped.get_token(), [&] { ran = true; }), CancellationError);
    EXPECT_FALSE(ran);

    // forget() throws while a lease is live, so this covers the exits above: a value, an exception
    // and a refusal.
    EXPECT_NO_THROW(lifetime.forget(podcast)) << "no lease may be left behind";
}

TEST(PodcastLifetime, ClosingCancelsRunningWorkDropsItsValueAndDrainWaitsForIt) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);

    StopWatcher watcher;
    std::atomic<bool> operationEnded = false;
    std::atomic<bool> cancelled = false;
    // Runs on its own thread because run() blocks until the operation returns, and the close has
    // to come from outside.
    std::jthread worker([&] {
        try {
            lifetime.run(podcast, {}, [&](std::stop_token token) {
                watcher.waitForStop(token);
                operationEnded = true;
                return 7;  // comes back anyway: must be dropped
            });
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    watcher.waitStarted();
    lifetime.close(podcast);
    lifetime.drain(podcast);
    // Read before the join on purpose: the flag is set inside the operation, so drain() alone must
    // guarantee that it is true.
    EXPECT_TRUE(operationEnded) << "drain returned before the operation ended";
    worker.join();
    EXPECT_TRUE(cancelled);
}

TEST(PodcastLifetime, StoppingTheCallerStopsTheOperation) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    StopWatcher watcher;
    std::stop_source caller;
    std::atomic<bool> cancelled = false;
    std::jthread worker([&] {
        try {
            // The operation's token must react to the caller's stop as well as to closing. Here
            // the podcast stays open, so only the caller can have ended the wait.
            lifetime.run(podcast, caller.get_token(), [&](std::stop_token token) {
                watcher.waitForStop(token);
                return 1;
            });
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    watcher.waitStarted();
    caller.request_stop();
    worker.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(lifetime.isOpen(podcast));
}

TEST(PodcastLifetime, MutationsNeverOverlapAndRenewTheRevisionAroundEachWrite) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    const auto access = lifetime.access(podcast);

    const auto before = access.revision();
    std::optional<Uuid> during;
    // Read from inside the write: the revision has already changed when the callable starts and
    // changes again once it ends. A reader that compares before and after notices a write in
    // progress as well as a finished one.
    lifetime.mutate(podcast, {}, [&] { during = access.revision(); });
    EXPECT_NE(during, before);
    EXPECT_NE(access.revision(), during);

    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    // A plain int, so overlapping writes could lose an increment and leave the total below 4 * 100
    // = 400.
    int writes = 0;  // guarded only by the write turn
    {
        // The inner scope joins the writers as the vector is destroyed, so the counts are final
        // when they are checked.
        std::vector<std::jthread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    lifetime.mutate(podcast, {}, [&] {
                        // fetch_add returns the value before the addition, so anything but 0 means
                        // another write is inside.
                        if (inside.fetch_add(1) != 0) ++overlaps;
                        ++writes;
                        inside.fetch_sub(1);
                    });
                }
            });
        }
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(writes, 400);
}

TEST(PodcastLifetime, ReadsAreNotHeldUpByAWrite) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);
    // The write finishes only after a read on another thread ran to completion.
    std::atomic<bool> writing = false;
    std::atomic<bool> readDone = false;
    std::jthread writer([&] {
        lifetime.mutate(podcast, {}, [&] {
            writing = true;
            // Keeps the write open until the read is done. If run() had to wait for the write
            // turn, each side would wait for the other.
            waitUntil([&] { return readDone.load(); });
        });
    });
    waitUntil([&] { return writing.load(); });
    EXPECT_EQ(lifetime.run(podcast, {}, [] { return 3; }), 3);
    // Has to be set before the test ends, because the destructor of writer joins a thread that
    // waits for this flag.
    readDone = true;
}

TEST(PodcastLifetime, AWriteQueuedWhenThePodcastClosesNeverRuns) {
    PodcastLifetime lifetime;
    const auto podcast = Uuid::random();
    lifetime.registerPodcast(podcast);

    StopWatcher first;
    std::atomic<int> cancellations = 0;
    std::atomic<bool> secondRan = false;
    std::jthread holder([&] {
        try {
            // Holds the write turn until the close stops its token, so the second write can't get
            // in first.
            lifetime.mutate(podcast, {}, [&](std::stop_token token) { first.waitForStop(token); });
        } catch (const CancellationError&) {
            ++cancellations;
        }
    });
    first.waitStarted();
    std::atomic<bool> secondStarted = false;
    std::jthread queued([&] {
        try {
            secondStarted = true;
            lifetime.mutate(podcast, {}, [&] { secondRan = true; });
        } catch (const CancellationError&) {
            ++cancellations;
        }
    });
    // The flag is set just before mutate() is called, so the second write may be queued or still
    // about to ask. Both must end the same way: a queued write is dropped and a late one is
    // refused.
    waitUntil([&] { return secondStarted.load(); });
    lifetime.close(podcast);
    lifetime.drain(podcast);
    holder.join();
    queued.join();
    // One cancellation is the holder's, whose write ran but ended after the close; the other is
    // that of the write that never started.
    EXPECT_EQ(cancellations.load(), 2);
    EXPECT_FALSE(secondRan);
    EXPECT_THROW(lifetime.mutate(podcast, {}, [] {}), CancellationError);
}

}  // namespace
}  // namespace velmarin
