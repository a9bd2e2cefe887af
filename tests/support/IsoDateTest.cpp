/*
 * Pins the text form of UTC times in whole seconds and the reading of it back. The tests build
 * expected time points with at(), so they never depend on the parser to check the parser.
 * parseIsoDate is held to one strict shape and answers nullopt for anything else, while
 * parseIsoDateWithFraction also takes fractional seconds and gives milliseconds.
 */
#include <gtest/gtest.h>

#include "support/IsoDate.h"

namespace velmarin {
namespace {

using namespace std::chrono;

// The fields are not range checked: February 30 or hour 24 would roll over into a later time, so
// pass real dates only.
TimePoint at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(IsoDate, FormatsUtcWithWholeSecondsAndZ) {
    EXPECT_EQ(formatIsoDate(at(2026, 12, 16, 19, 9, 24)), "2026-12-16T19:09:24Z");
    EXPECT_EQ(formatIsoDate(TimePoint{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatIsoDate(at(2024, 2, 29, 23, 59, 59)), "2024-02-29T23:59:59Z");
    // One second before the epoch is a count of -1, so the split into day and time must round
    // down, not toward zero.
    EXPECT_EQ(formatIsoDate(at(1969, 12, 31, 23, 59, 59)), "1969-12-31T23:59:59Z");
}

TEST(IsoDate, ReadsBackWhatItWrites) {
    for (const auto time : {at(2025, 3, 9, 14, 5, 0), at(1999, 12, 31, 23, 59, 59), at(2000, 2, 29, 0, 0, 0)}) {
        EXPECT_EQ(parseIsoDate(formatIsoDate(time)), time);
    }
}

TEST(IsoDate, Reading) {
    const struct {
        const char* name;
        const char* text;
        // nullopt marks text that must be refused.
        std::optional<TimePoint> expected;
    } cases[] = {
        {"Z", "2025-03-09T14:05:00Z", at(2025, 3, 9, 14, 5, 0)},
        {"positive offset", "2025-03-09T14:05:00+01:00", at(2025, 3, 9, 13, 5, 0)},
        {"negative offset crossing midnight", "2025-03-09T22:30:00-02:30", at(2025, 3, 10, 1, 0, 0)},
        {"fractional seconds", "2025-03-09T14:05:00.250Z", std::nullopt},
        {"no zone", "2025-03-09T14:05:00", std::nullopt},
        {"offset without colon", "2025-03-09T14:05:00+0100", std::nullopt},
        {"no seconds", "2025-03-09T14:05Z", std::nullopt},
        {"space instead of T", "2025-03-09 14:05:00Z", std::nullopt},
        {"date only", "2025-03-09", std::nullopt},
        {"February 30", "2025-02-30T00:00:00Z", std::nullopt},
        {"February 29 of a common year", "2025-02-29T00:00:00Z", std::nullopt},
        {"hour 24", "2025-03-09T24:00:00Z", std::nullopt},
        {"second 60", "2025-03-09T23:59:60Z", std::nullopt},
        {"trailing text", "2025-03-09T14:05:00Z ", std::nullopt},
        {"sign in year", "+025-03-09T14:05:00Z", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIsoDate(c.text), c.expected) << c.name;
    }
}

TEST(IsoDate, OutsideDatesMayCarryFractions) {
    // The offset is subtracted: 10:00 at +01:00 is 09:00 UTC, and the 250 ms stay.
    EXPECT_EQ(parseIsoDateWithFraction("2024-03-05T10:00:00.250+01:00"),
              sys_time<milliseconds>{at(2024, 3, 5, 9, 0, 0)} + milliseconds{250});
    EXPECT_EQ(parseIsoDateWithFraction("2024-03-05T10:00:00.5Z"),
              sys_time<milliseconds>{at(2024, 3, 5, 10, 0, 0)} + milliseconds{500});
    // Digits past the third do not reach the result: .123456 gives 123 ms.
    EXPECT_EQ(parseIsoDateWithFraction("2024-03-05T10:00:00.123456Z"),
              sys_time<milliseconds>{at(2024, 3, 5, 10, 0, 0)} + milliseconds{123});
    EXPECT_EQ(parseIsoDateWithFraction("2024-03-05T10:00:00Z"), sys_time<milliseconds>{at(2024, 3, 5, 10, 0, 0)});
    // A dot needs at least one digit after it.
    EXPECT_EQ(parseIsoDateWithFraction("2024-03-05T10:00:00.Z"), std::nullopt);
}

}  // namespace
}  // namespace velmarin
