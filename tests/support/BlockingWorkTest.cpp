/*
 * Runs small callables through BlockingWork::run and checks what comes back to the caller: a
 * value, a move-only object, or the exception thrown inside. The callables report on their own
 * thread, and the expectations are evaluated on the test's thread once run has returned.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "support/BlockingWork.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

// Linux limits a thread name to 16 bytes with its terminating null, so the zero-filled buffer has
// room to spare.
std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The attributes are filled in for the running thread, so this has to be called inside the work;
// they must be destroyed afterwards because they can own memory.
std::size_t currentStackBytes() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

TEST(BlockingWork, RunsOnANamedThreadWithABigStackAndReturnsTheValue) {
    const auto caller = std::this_thread::get_id();
    struct Seen {
        std::thread::id thread;
        std::string name;
        std::size_t stack;
    };
    const auto seen = BlockingWork::run([] {
        return Seen{std::this_thread::get_id(), currentThreadName(), currentStackBytes()};
    });
    EXPECT_NE(seen.thread, caller);
    EXPECT_EQ(seen.name, "vm-blocking");
    EXPECT_GE(seen.stack, 16u * 1024u * 1024u);

    // Move-only results come back too.
    auto owned = BlockingWork::run([] { return std::make_unique<int>(42); });
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 42);
}

TEST(BlockingWork, LongNamesAreCutToFifteenBytes) {
    // The given name has 22 characters, while Linux refuses anything over 15 plus the null.
    EXPECT_EQ(BlockingWork::run([] { return currentThreadName(); }, "velmarin.blocking-work"), "velmarin.blocki");
}

TEST(BlockingWork, RethrowsTheWorksOwnException) {
    EXPECT_THROW(BlockingWork::run([]() -> int { throw std::invalid_argument("bad model file"); }),
                 std::invalid_argument);
    try {
        BlockingWork::run([] { throw CancellationError(); });
        FAIL() << "expected the cancellation to come back";
    } catch (const std::exception& error) {
        EXPECT_TRUE(isCancellation(error));
    }
    int sideEffect = 0;
    // The local is captured by reference and read right after, which is sound only because run
    // waits for the work.
    BlockingWork::run([&] { sideEffect = 7; });
    EXPECT_EQ(sideEffect, 7);
}

TEST(BlockingWork, TheWorkPollsItsStopTokenOnItsOwnThread) {
    std::stop_source stop;
    const auto caller = std::this_thread::get_id();
    const auto before = BlockingWork::run(stop.get_token(), [&](const auto& isCancelled) {
        return std::pair{isCancelled(), std::this_thread::get_id() != caller};
    });
    EXPECT_EQ(before, std::pair(false, true));
    // A stopped token doesn't keep the work from starting: it still runs and sees the stop by
    // polling.
    stop.request_stop();
    EXPECT_TRUE(BlockingWork::run(stop.get_token(), [](const auto& isCancelled) { return isCancelled(); }));
}

}  // namespace
}  // namespace velmarin
