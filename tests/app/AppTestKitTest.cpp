#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "AppTestKit.h"

namespace velmarin::app::testing {
namespace {

using ::testing::HasSubstr;

// A wait whose condition never holds ends the test with the awaiting line, not
// with ctest's timeout.
TEST(PumpedMainQueue, AnUnmetWaitEndsWithWhatItAwaited) {
    PumpedMainQueue queue;
    queue.setWaitLimit(std::chrono::milliseconds(0));
    bool ready = false;
    const int line = __LINE__ + 2;
    try {
        queue.runUntil([&] { return ready; });
        ADD_FAILURE() << "the wait returned although nothing made it ready";
    } catch (const WaitRanOut& error) {
        EXPECT_THAT(error.what(), HasSubstr("AppTestKitTest.cpp:" + std::to_string(line)));
        EXPECT_THAT(error.what(), HasSubstr("queue.runUntil([&] { return ready; });"));
    }
}

}  // namespace
}  // namespace velmarin::app::testing
