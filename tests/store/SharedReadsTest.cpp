/*
 * Drives SharedReads from several threads to pin down when callers of one key share a single read
 * and when a new read starts. Threads are steered by atomic flags and waitUntil rather than by
 * sleeps: a read is held open until the test has seen the other callers arrive. The flags are
 * declared before the threads that use them, so the joining destructors of std::jthread run while
 * the flags still exist.
 */
#include "store/SharedReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SpinWait.h"

namespace velmarin {
namespace {

using testing::waitUntil;

// A read that blocks until let go, counting how often it ran.
struct HeldRead {
    std::atomic<int> runs{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> letGo{false};

    template <class Seal>
    std::string operator()(const Seal& seal, std::string value) {
        // Counted before `inside` is raised, so a test that has seen `inside` also sees this run
        // in `runs`.
        ++runs;
        inside = true;
        waitUntil([&] { return letGo.load(); });
        // Sealing comes after the wait, so callers arriving while the read is held can still join
        // it.
        seal();
        return value;
    }
};

TEST(SharedReadsTest, CallersComingWhileAReadIsOpenShareIt) {
    SharedReads<std::string, std::string> reads;
    HeldRead held;
    std::vector<std::string> got(4);
    std::vector<std::jthread> callers;
    callers.emplace_back(
        [&] { got[0] = reads.get("list", [&](const auto& seal) { return held(seal, "first read"); }); });
    // The first read must be open before the others start, or one of them could become the reader
    // and return "another read".
    waitUntil([&] { return held.inside.load(); });
    for (std::size_t n = 1; n < got.size(); ++n)
        callers.emplace_back(
            [&, n] { got[n] = reads.get("list", [&](const auto& seal) { return held(seal, "another read"); }); });
    // Each other caller is waiting, or (were the read not shared) inside a read of its own.
    waitUntil([&] { return reads.waiting("list") + (held.runs - 1) == got.size() - 1; });
    // Another key is read on its own, at once.
    EXPECT_EQ(reads.get("other", [](const auto&) { return std::string("other"); }), "other");
    // Must precede clear(), which joins the threads and would otherwise wait on the held read
    // forever.
    held.letGo = true;
    callers.clear();
    EXPECT_EQ(held.runs.load(), 1);
    EXPECT_EQ(got, std::vector<std::string>(got.size(), "first read"));
    EXPECT_EQ(reads.waiting("list"), 0u);
}

TEST(SharedReadsTest, ACallerComingAfterTheSealReadsAnew) {
    SharedReads<std::string, int> reads;
    std::atomic<bool> sealed{false};
    std::atomic<bool> laterAsked{false};
    std::jthread first([&] {
        reads.get("list", [&](const auto& seal) {
            seal();
            sealed = true;
            waitUntil([&] { return laterAsked.load(); });
            return 1;
        });
    });
    waitUntil([&] { return sealed.load(); });
    // Set before the call below, so a wrongly shared read would still end and show up as 1 instead
    // of hanging.
    laterAsked = true;
    EXPECT_EQ(reads.get("list", [](const auto&) { return 2; }), 2);
}

TEST(SharedReadsTest, EveryoneSharingAFailedReadGetsItsErrorAndTheNextCallReadsAgain) {
    SharedReads<std::string, int> reads;
    std::atomic<int> runs{0};
    std::atomic<bool> letGo{false};
    std::atomic<int> failures{0};
    auto failing = [&](const auto&) -> int {
        ++runs;
        waitUntil([&] { return letGo.load(); });
        throw std::runtime_error("the disk is gone");
    };
    auto call = [&] {
        try {
            reads.get("list", failing);
        } catch (const std::runtime_error& error) {
            if (std::string(error.what()) == "the disk is gone") ++failures;
        }
    };
    {
        std::jthread first(call);
        waitUntil([&] { return runs == 1; });
        std::jthread second(call);
        // Shared, this is 1 + 0; unshared, 0 + 1. Either way the wait ends and the count of runs
        // decides.
        waitUntil([&] { return reads.waiting("list") + (runs - 1) == 1; });
        letGo = true;
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(failures.load(), 2);
    EXPECT_EQ(reads.get("list", [](const auto&) { return 3; }), 3);
}

}  // namespace
}  // namespace velmarin
