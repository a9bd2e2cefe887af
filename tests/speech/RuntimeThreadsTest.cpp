#include "speech/runtime/RuntimeThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmarin {
namespace {

struct ThreadBudget {
    explicit ThreadBudget(int threads) { RuntimeThreads::setCount(threads); }
    ~ThreadBudget() { RuntimeThreads::setCount(0); }
};

void waitForWaiting(int threads) {
    while (RuntimeThreads::waiting() < threads) std::this_thread::yield();
}

// The free slot goes to urgent work before work that waited longer, and the
// threads an urgent parallelFor starts are urgent too.
TEST(RuntimeThreadsTest, UrgentWorkTakesTheNextFreeSlotBeforeOtherWaitingWork) {
    const ThreadBudget budget(2);
    std::mutex mutex;
    std::string order;
    const auto note = [&](char c) {
        std::lock_guard lock(mutex);
        order += c;
    };
    // Both slots taken, one here and one on another thread.
    std::optional<RuntimeThreads::Slot> held;
    held.emplace();
    std::atomic<bool> holding{false}, release{false};
    std::jthread holder([&] {
        const RuntimeThreads::Slot slot;
        holding.store(true);
        while (!release.load()) std::this_thread::yield();
    });
    while (!holding.load()) std::this_thread::yield();
    std::jthread other([&] {
        const RuntimeThreads::Slot slot;
        note('o');
    });
    waitForWaiting(1);
    std::jthread urgent([&] {
        const RuntimeThreads::Urgent urgency;
        RuntimeThreads::parallelFor(2, [&](std::int64_t) { note('u'); });
    });
    waitForWaiting(3);
    held.reset();
    release.store(true);
    urgent.join();
    other.join();
    EXPECT_EQ(order, "uuo");
}

// A body that runs a parallelFor of its own runs it on the slot it holds:
// with every slot taken by the outer items, the inner ones still all run.
TEST(RuntimeThreadsTest, NestedWorkRunsOnTheSlotItsThreadHolds) {
    const ThreadBudget budget(2);
    std::atomic<int> inner{0};
    RuntimeThreads::parallelFor(4,
                                [&](std::int64_t) { RuntimeThreads::parallelFor(3, [&](std::int64_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 12);
    EXPECT_EQ(RuntimeThreads::waiting(), 0);
}

}  // namespace
}  // namespace velmarin
