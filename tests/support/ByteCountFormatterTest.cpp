/*
 * Checks two formatters against tables of inputs and exact texts: formatByteCount steps its units
 * by 1000, formatMemoryByteCount by 1024.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/ByteCountFormatter.h"

namespace velmarin {
namespace {

// Rounding can carry into the next unit: 999'999 bytes are 999.999 KB, which would round to 1000
// KB and so must read 1 MB. The smallest int64 has no positive counterpart, so plain negation
// would overflow on it.
TEST(ByteCountFormatter, DecimalFileSizes) {
    const struct {
        const char* name;
        std::int64_t bytes;
        const char* expected;
    } cases[] = {
        {"zero is spelled out", 0, "Zero KB"},
        {"one byte", 1, "1 byte"},
        {"largest plain byte count", 999, "999 bytes"},
        {"one kilobyte is a thousand bytes", 1000, "1 KB"},
        {"kilobytes are whole", 12'345, "12 KB"},
        {"kilobytes round half up", 12'500, "13 KB"},
        {"just below a megabyte rounds up to the next unit", 999'999, "1 MB"},
        {"megabytes keep one decimal", 12'345'678, "12.3 MB"},
        {"a trailing zero decimal is dropped", 5'000'000, "5 MB"},
        {"gigabytes keep two decimals", 1'234'567'890, "1.23 GB"},
        {"one decimal when the second is zero", 1'500'000'000, "1.5 GB"},
        {"terabytes", 3'500'000'000'000, "3.5 TB"},
        {"negative", -12'345'678, "-12.3 MB"},
        {"largest count", std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {"smallest count", std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatByteCount(c.bytes), c.expected) << c.name;
    }
}

// 1000 stays in bytes here because it is below 1024, and 1536 MB divided by 1024 gives 1.5 GB. The
// shifts start from int64 because 16 << 30 doesn't fit an int.
TEST(ByteCountFormatter, MemoryCountsInMultiplesOf1024) {
    const struct {
        std::int64_t bytes;
        const char* expected;
    } cases[] = {
        {1000, "1000 bytes"},
        {1024, "1 KB"},
        {std::int64_t{16} << 30, "16 GB"},
        {std::int64_t{1536} << 20, "1.5 GB"},
        {std::int64_t{256} << 20, "256 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMemoryByteCount(c.bytes), c.expected) << c.bytes;
    }
}

}  // namespace
}  // namespace velmarin
