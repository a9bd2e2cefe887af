#include <gtest/gtest.h>

#include <sched.h>

#include "support/Processors.h"

namespace velmarin {
namespace {

// A mask narrower than the machine (as `taskset` or a container sets it) is
// what counts, not the processors the machine has.
TEST(Processors, CountsTheAffinityMask) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(Processors::usable(), CPU_COUNT(&original));
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = Processors::usable();
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(narrowed, 1);
}

}  // namespace
}  // namespace velmarin
