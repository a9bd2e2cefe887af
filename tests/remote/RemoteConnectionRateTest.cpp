#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "remote/RemoteConnectionRate.h"

namespace velmarin {
namespace {

using std::chrono::milliseconds;

TEST(RemoteConnectionRate, ABucketEmptiesAndFillsAgainWithTime) {
    struct Step {
        milliseconds at;
        const char* key;
        bool taken;
    };
    // Two at once, one more every half second, never more than two saved up.
    const std::vector<Step> steps = {
        {milliseconds(0), "a", true},       {milliseconds(0), "a", true},      {milliseconds(0), "a", false},
        {milliseconds(0), "b", true},       {milliseconds(499), "a", false},   {milliseconds(500), "a", true},
        {milliseconds(500), "a", false},    {milliseconds(10'000), "a", true}, {milliseconds(10'000), "a", true},
        {milliseconds(10'000), "a", false}, {milliseconds(9'000), "a", false},  // a clock going back gives nothing
    };
    RemoteConnectionRate rate(2, 2);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(rate.take(steps[i].key, steps[i].at), steps[i].taken) << "step " << i;
    }
}

TEST(RemoteConnectionRate, PeersWhoseBucketIsFullAgainAreForgotten) {
    RemoteConnectionRate rate(4, 1);
    for (int i = 0; i < 5000; ++i) rate.take("192.0.2." + std::to_string(i), milliseconds(0));
    EXPECT_EQ(rate.tracked(), 5000u);  // all still owe a connection
    EXPECT_TRUE(rate.take("198.51.100.1", milliseconds(1000)));
    EXPECT_EQ(rate.tracked(), 1u);
    // A forgotten peer starts again with a full bucket, as before.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(rate.take("192.0.2.1", milliseconds(1000))) << i;
    EXPECT_FALSE(rate.take("192.0.2.1", milliseconds(1000)));
}

}  // namespace
}  // namespace velmarin
