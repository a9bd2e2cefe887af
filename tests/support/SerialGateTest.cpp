#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/CancellationError.h"
#include "support/SerialGate.h"

namespace velmarin {
namespace {

template <class Predicate>
void waitUntil(Predicate predicate) {
    while (!predicate()) std::this_thread::yield();
}

// Records the order in which callers got the gate; each releases at once.
struct GrantLog {
    std::mutex mutex;
    std::vector<std::string> order;
    void add(const std::string& name) {
        std::lock_guard lock(mutex);
        order.push_back(name);
    }
};

TEST(SerialGate, FreeGateIsTakenAtOnceAndAStrayReleaseKeepsItFree) {
    SerialGate gate;
    gate.release();
    EXPECT_FALSE(gate.isBusy());
    gate.acquire();
    EXPECT_TRUE(gate.isBusy());
    gate.release();
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.attemptCount(), 0u);
}

TEST(SerialGate, WaitersAreGrantedInArrivalOrder) {
    SerialGate gate;
    gate.acquire();
    GrantLog log;
    std::vector<std::jthread> callers;
    for (const std::string name : {"A", "B", "C"}) {
        const auto queuedBefore = gate.waitingCount();
        callers.emplace_back([&, name] {
            gate.acquire();
            log.add(name);
            gate.release();
        });
        waitUntil([&] { return gate.waitingCount() == queuedBefore + 1; });
    }
    EXPECT_TRUE(log.order.empty());
    gate.release();
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(log.order, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.attemptCount(), 0u);
}

TEST(SerialGate, ACancelledWaiterLeavesTheQueueAndTheOthersKeepTheirOrder) {
    SerialGate gate;
    gate.acquire();
    GrantLog log;
    std::stop_source cancelB;
    std::atomic<bool> bCancelled = false;
    std::vector<std::jthread> callers;
    for (const std::string name : {"A", "B", "C"}) {
        const auto queuedBefore = gate.waitingCount();
        callers.emplace_back([&, name] {
            try {
                gate.acquire(name == "B" ? cancelB.get_token() : std::stop_token{});
            } catch (const CancellationError&) {
                bCancelled = true;
                return;
            }
            log.add(name);
            gate.release();
        });
        waitUntil([&] { return gate.waitingCount() == queuedBefore + 1; });
    }
    cancelB.request_stop();
    waitUntil([&] { return bCancelled.load(); });
    EXPECT_EQ(gate.waitingCount(), 2u);
    EXPECT_TRUE(gate.isBusy()) << "the holder is unaffected";

    gate.release();
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(log.order, (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.attemptCount(), 0u);
}

TEST(SerialGate, AnAlreadyStoppedCallerNeverTouchesTheGate) {
    SerialGate gate;
    std::stop_source stopped;
    stopped.request_stop();
    std::vector<SerialGate::Checkpoint> seen;
    EXPECT_THROW(gate.acquire(stopped.get_token(), [&](SerialGate::Checkpoint c) { seen.push_back(c); }),
                 CancellationError);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.attemptCount(), 0u);
}

TEST(SerialGate, HookSeesEachCheckpointAndAStopBeforeAdmissionFails) {
    using C = SerialGate::Checkpoint;
    SerialGate gate;
    std::vector<C> seen;
    gate.acquire({}, [&](C c) { seen.push_back(c); });
    EXPECT_EQ(seen, (std::vector<C>{C::registered, C::beforeAdmission, C::acquired}));
    gate.release();

    // Stopped during the first hook call, on a free gate: still refused.
    seen.clear();
    std::stop_source source;
    EXPECT_THROW(gate.acquire(source.get_token(),
                              [&](C c) {
                                  seen.push_back(c);
                                  if (c == C::registered) source.request_stop();
                              }),
                 CancellationError);
    EXPECT_EQ(seen, (std::vector<C>{C::registered, C::beforeAdmission}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.attemptCount(), 0u);
}

TEST(SerialGate, ACancelRacingTheGrantEitherHoldsOrFailsNeverBoth) {
    int held = 0;
    int failed = 0;
    for (int round = 0; round < 200; ++round) {
        SerialGate gate;
        gate.acquire();
        std::stop_source source;
        std::atomic<int> outcome = 0;  // 1 holds, 2 failed
        std::jthread waiter([&] {
            try {
                gate.acquire(source.get_token());
                outcome = 1;
            } catch (const CancellationError&) {
                outcome = 2;
            }
        });
        waitUntil([&] { return gate.waitingCount() == 1; });
        std::jthread canceller([&] { source.request_stop(); });
        gate.release();
        canceller.join();
        waiter.join();
        ASSERT_NE(outcome.load(), 0);
        if (outcome == 1) {
            ++held;
            EXPECT_TRUE(gate.isBusy()) << "a granted waiter must release";
            gate.release();
        } else {
            ++failed;
        }
        EXPECT_FALSE(gate.isBusy());
        EXPECT_EQ(gate.attemptCount(), 0u);
    }
    EXPECT_EQ(held + failed, 200);
}

TEST(SerialGate, HoldersNeverOverlap) {
    SerialGate gate;
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    long counter = 0;  // unguarded on purpose: only the gate protects it
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    SerialGateHolder hold(gate);
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    ++counter;
                    inside.fetch_sub(1);
                }
            });
        }
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 2000);
    EXPECT_FALSE(gate.isBusy());
}

TEST(SerialGate, HolderReleasesOnEveryWayOut) {
    SerialGate gate;
    try {
        SerialGateHolder hold(gate);
        EXPECT_TRUE(gate.isBusy());
        throw std::runtime_error("write failed");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(gate.isBusy());

    SerialGateHolder first(gate);
    SerialGateHolder moved = std::move(first);
    first.release();  // moved-from: releases nothing
    EXPECT_TRUE(gate.isBusy());
    moved.release();
    EXPECT_FALSE(gate.isBusy());

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(SerialGateHolder(gate, stopped.get_token()), CancellationError);
    EXPECT_FALSE(gate.isBusy());
}

}  // namespace
}  // namespace velmarin
