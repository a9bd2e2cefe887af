/*
 * Checks the limits on numbers and the exact texts they produce. MediaTime turns seconds into
 * clock text or whole seconds and gives an empty result or a dash outside 0 to 604800, while the
 * NumericValidation functions throw InvalidNumericValue, whose message names the field and the
 * accepted range. Most checks are tables that sit on a limit and just beyond it.
 */
#include "support/InvalidNumericValue.h"
#include "support/MediaTime.h"
#include "support/NumericValidation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(MediaTimeTest, TextOfTimes) {
    struct Case {
        const char* name;
        std::optional<double> seconds;
        const char* expected;
    };
    // Rounding comes before the split into units: 59.5 becomes 60 and shows as 1:00, and 3599.5
    // becomes 3600 and gains an hour field. Hours are not folded into days, so 604800 / 3600 gives
    // 168:00:00.
    const Case cases[] = {
        {"absent", std::nullopt, "\u2014"},
        {"negative", -1.0, "\u2014"},
        {"nan", nan, "\u2014"},
        {"infinity", infinity, "\u2014"},
        {"just over seven days", 604800.5, "\u2014"},
        {"negative zero", -0.0, "0:00"},
        {"zero", 0.0, "0:00"},
        {"rounds down below half", 59.4, "0:59"},
        {"half rounds up", 59.5, "1:00"},
        {"last minute form", 3599.4, "59:59"},
        {"rounding reaches an hour", 3599.5, "1:00:00"},
        {"hours minutes seconds", 3661.0, "1:01:01"},
        {"maximum", 604800.0, "168:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(MediaTime::text(c.seconds), c.expected) << c.name;
}

TEST(MediaTimeTest, WholeSecondsRoundsAfterTheRangeTest) {
    // 2.5 lies exactly between two integers: away from zero gives 3, to even gives 2. The tie at
    // 3.5 goes to 4 under the even rule, which shows that it does not simply round down.
    EXPECT_EQ(MediaTime::wholeSeconds(2.5, RoundingRule::toNearestOrAwayFromZero), 3);
    EXPECT_EQ(MediaTime::wholeSeconds(2.5, RoundingRule::toNearestOrEven), 2);
    EXPECT_EQ(MediaTime::wholeSeconds(3.5, RoundingRule::toNearestOrEven), 4);
    EXPECT_EQ(MediaTime::wholeSeconds(2.1, RoundingRule::up), 3);
    EXPECT_EQ(MediaTime::wholeSeconds(2.9, RoundingRule::down), 2);
    EXPECT_EQ(MediaTime::wholeSeconds(2.9, RoundingRule::towardZero), 2);
    EXPECT_EQ(MediaTime::wholeSeconds(2.1, RoundingRule::awayFromZero), 3);
    EXPECT_EQ(MediaTime::wholeSeconds(604800.0, RoundingRule::up), 604800);
    // Rounding first would hide both values: -0.1 rounds up to 0 and 604800.4 rounds down to
    // 604800, each inside the range. The unrounded value is what must be tested, whatever the
    // rule.
    for (auto rule : {RoundingRule::toNearestOrAwayFromZero, RoundingRule::toNearestOrEven, RoundingRule::up,
                      RoundingRule::down, RoundingRule::towardZero, RoundingRule::awayFromZero}) {
        EXPECT_EQ(MediaTime::wholeSeconds(-0.1, rule), std::nullopt);
        EXPECT_EQ(MediaTime::wholeSeconds(604800.4, rule), std::nullopt);
    }
}

TEST(MediaTimeTest, ValidRangeIsInclusive) {
    EXPECT_TRUE(MediaTime::isValid(-0.0));
    EXPECT_TRUE(MediaTime::isValid(0.0));
    EXPECT_TRUE(MediaTime::isValid(604800.0));
    // nextafter gives the smallest double above the limit, so the upper bound is exact with no
    // tolerance.
    EXPECT_FALSE(MediaTime::isValid(std::nextafter(604800.0, infinity)));
    EXPECT_FALSE(MediaTime::isValid(-1e-300));
    EXPECT_FALSE(MediaTime::isValid(nan));
    EXPECT_FALSE(MediaTime::isValid(-infinity));
}

// Runs `check` and returns the error's text, or "passed".
template <class Check>
std::string outcome(Check&& check) {
    // Only InvalidNumericValue is turned into text; any other exception goes on and fails the
    // test.
    try {
        check();
        return "passed";
    } catch (const InvalidNumericValue& error) {
        return error.what();
    }
}

// Each outcome call runs while the table is being built, so the loop at the end merely compares
// finished strings. Messages print bounds in short decimal form, such as 2.0 and 1.01, and a span
// with two bad ends reports its start first: with -1 and NaN the text names "word start".
TEST(NumericValidationTest, BoundsTexts) {
    using namespace NumericValidation;
    struct Case {
        const char* name;
        std::string result;
        const char* expected;
    };
    // Each vector isolates the length rule: the components of both are well within 1.01, so 4096
    // against 4097 entries is the only reason one passes and the other fails.
    const std::vector<float> full(4096, 0.5f);
    const std::vector<float> tooMany(4097, 0.01f);
    const Case cases[] = {
        {"count zero", outcome([] { count(0, "tokens", 1000000000); }), "passed"},
        {"count at maximum", outcome([] { count(1000000000, "tokens", 1000000000); }), "passed"},
        {"count negative", outcome([] { count(-1, "tokens", 1000000000); }),
         "Invalid tokens: expected a count from 0 to 1000000000."},
        {"count above maximum", outcome([] { count(1000001, "package items", 1000000); }),
         "Invalid package items: expected a count from 0 to 1000000."},
        {"fraction at upper bound", outcome([] { fraction(2.0, "clustering threshold", 0.0, 2.0); }), "passed"},
        {"fraction just over", outcome([] { fraction(2.000001, "clustering threshold", 0.0, 2.0); }),
         "Invalid clustering threshold: expected a number from 0.0 to 2.0."},
        {"fraction negative range", outcome([] { fraction(1.0000001, "speaker confidence", -1.0, 1.0); }),
         "Invalid speaker confidence: expected a number from -1.0 to 1.0."},
        {"fraction nan", outcome([] { fraction(nan, "progress", 0.0, 1.0); }),
         "Invalid progress: expected a number from 0.0 to 1.0."},
        {"fraction shortest decimal", outcome([] { fraction(2.0, "confidence", 0.0, 1.01); }),
         "Invalid confidence: expected a number from 0.0 to 1.01."},
        {"embedding of 4096", outcome([&] { embedding(full); }), "passed"},
        {"embedding of 4097", outcome([&] { embedding(tooMany); }),
         "Invalid voice embedding: expected at most 4096 normalized components."},
        {"embedding at 1.01", outcome([] {
             // Both signs at the limit, since a component is bounded by its magnitude. The next
             // case, 1.0101, is just past it.
             embedding({1.01f, -1.01f});
         }),
         "passed"},
        {"embedding over 1.01", outcome([] { embedding({1.0101f}); }),
         "Invalid voice embedding: expected at most 4096 normalized components."},
        {"embedding nan", outcome([] { embedding({std::numeric_limits<float>::quiet_NaN()}); }),
         "Invalid voice embedding: expected at most 4096 normalized components."},
        {"embedding infinite", outcome([] { embedding({std::numeric_limits<float>::infinity()}); }),
         "Invalid voice embedding: expected at most 4096 normalized components."},
        {"embedding empty", outcome([] { embedding({}); }), "passed"},
        {"time over seven days", outcome([] { time(604801.0, "transcript duration"); }),
         "Invalid transcript duration: expected a time from 0 to 7 days."},
        {"span equal ends", outcome([] { span(5.0, 5.0, "start", "end", "transcript segment"); }), "passed"},
        {"span reversed", outcome([] { span(6.0, 5.0, "start", "end", "transcript segment"); }),
         "Invalid transcript segment: expected an end at or after its start."},
        {"span bad start first", outcome([] { span(-1.0, nan, "word start", "word end", "word"); }),
         "Invalid word start: expected a time from 0 to 7 days."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(NumericValidationTest, ErrorCarriesFieldAndExpectation) {
    const InvalidNumericValue error("speaker limit", "1 to 256 speakers");
    // The message is put together from the two arguments, with the final full stop added, so an
    // expectation is passed without one.
    EXPECT_STREQ(error.what(), "Invalid speaker limit: expected 1 to 256 speakers.");
    EXPECT_EQ(error.field(), "speaker limit");
    EXPECT_EQ(error.expected(), "1 to 256 speakers");
}

}  // namespace
}  // namespace velmarin
