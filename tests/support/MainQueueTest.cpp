/*
 * Checks a queue that holds posted closures until the test runs them, one at a time or all
 * together. The first test follows the order on a single thread, including a post made from inside
 * a running closure; the second posts from several threads at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/MainQueue.h"

namespace velmarin {
namespace {

TEST(ManualMainQueue, RunsClosuresOnlyOnDemandInPostedOrder) {
    ManualMainQueue queue;
    std::vector<int> ran;
    EXPECT_FALSE(queue.runOne());
    queue.post([&] { ran.push_back(1); });
    queue.post([&] {
        ran.push_back(2);
        queue.post([&] { ran.push_back(4); });  // posted while running: runs after what was already waiting
    });
    queue.post([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.pendingCount(), 3u);

    EXPECT_TRUE(queue.runOne());
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // Three runs, not two: closures 2 and 3 were waiting, and 2 posts 4 while runAll is at work.
    EXPECT_EQ(queue.runAll(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ManualMainQueue, AcceptsPostsFromOtherThreadsKeepingEachThreadsOrder) {
    ManualMainQueue queue;
    std::vector<std::pair<int, int>> ran;
    {
        std::vector<std::jthread> posters;
        for (int thread = 0; thread < 4; ++thread) {
            posters.emplace_back([&, thread] {
                for (int i = 0; i < 100; ++i) queue.post([&ran, thread, i] { ran.emplace_back(thread, i); });
            });
        }
    }
    // The jthreads joined when the block above ended, so all 4 x 100 posts are in.
    EXPECT_EQ(queue.runAll(), 400u);
    std::vector<int> next(4, 0);
    for (const auto& [thread, i] : ran) {
        EXPECT_EQ(i, next[thread]++);
    }
}

}  // namespace
}  // namespace velmarin
