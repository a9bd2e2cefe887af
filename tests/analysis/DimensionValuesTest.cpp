#include "analysis/DimensionValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using nlohmann::json;

TEST(DimensionBooleanTest, ReadsWordsAfterTrimmingAndLowerCasing) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"yes with spaces and a line break", "  Yes \n", true},
        {"upper case", "YES", true},
        {"single letter", "n", false},
        {"digit one", "1", true},
        {"digit zero", "0", false},
        {"yes followed by words", "yes, mostly", std::nullopt},
        {"other digit", "2", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DimensionBoolean::value(c.text), c.expected) << c.name;
    }
}

TEST(DimensionBooleanTest, ParsesRawAnswerValues) {
    struct Case {
        const char* name;
        json raw;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"boxed one", 1.0, true},
        {"boxed zero", 0, false},
        {"boxed half", 0.5, std::nullopt},
        {"json boolean", false, false},
        {"text", "no", false},
        {"first deciding element", json::array({"maybe", "no"}), false},
        {"nested arrays", json::array({json::array({"maybe"}), json::array({json::array({"yes"})})}), true},
        {"empty array", json::array(), std::nullopt},
        {"null", nullptr, std::nullopt},
        {"object", json{{"value", true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DimensionBoolean::parse(&c.raw), c.expected) << c.name;
    }
    EXPECT_EQ(DimensionBoolean::parse(nullptr), std::nullopt);
}

TEST(DimensionBooleanTest, DeeplyNestedArraysDoNotExhaustTheStack) {
    json raw = "yes";
    for (int i = 0; i < 200000; ++i) raw = json::array({std::move(raw)});
    EXPECT_EQ(DimensionBoolean::parse(&raw), true);
}

TEST(DimensionNumberTest, ParsesRawAnswerValues) {
    struct Case {
        const char* name;
        json raw;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"json number", 4.5, 4.5},
        {"json boolean", true, std::nullopt},
        {"number between words", "about 42 minutes", 42},
        {"comma decimal then word", "-3,5 stars", -3.5},
        {"comma groups read as decimal", "1,234,567", 1.234},
        {"first element with digits", json::array({"none", "12"}), 12},
        {"text without digits", "many", std::nullopt},
        {"minus without digits", "- 5", 5},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DimensionNumber::parse(&c.raw), c.expected) << c.name;
    }
}

TEST(DimensionNumberTest, ValueReadsWholeTextInCLocaleManner) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"spaces around", " 7 ", 7},
        {"tab around", "\t7\t", 7},
        {"exponent", "1e3", 1000},
        {"leading point", ".5", 0.5},
        {"negative", "-0.5", -0.5},
        {"unit after", "7 km", std::nullopt},
        {"comma decimal", "1,5", std::nullopt},
        {"line break after", "7\n", std::nullopt},
        {"line break before", "\n7", std::nullopt},
        {"infinity", "inf", std::nullopt},
        {"not a number", "nan", std::nullopt},
        {"overflow", "1e999", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank", "  ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DimensionNumber::value(c.text), c.expected) << c.name;
    }
}

TEST(DimensionNumberTest, TextRoundsToThreeDecimals) {
    struct Case {
        const char* name;
        double value;
        std::string expected;
    };
    const Case cases[] = {
        {"whole", 3, "3"},
        {"negative whole", -2.0, "-2"},
        {"one decimal", 1.5, "1.5"},
        {"three decimals", 0.125, "0.125"},
        {"half away from zero", 2.0625, "2.063"},
        {"negative half away from zero", -2.0625, "-2.063"},
        {"rounds to whole", 1.0004, "1"},
        {"negative rounds to zero", -0.0004, "0"},
        {"large whole keeps point", 1e15, "1000000000000000."},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DimensionNumber::text(c.value), c.expected) << c.name;
    }
    // Scaling by 1000 overflows here; the text must still read back as the number.
    const auto huge = DimensionNumber::value(DimensionNumber::text(1e307));
    ASSERT_TRUE(huge.has_value());
    EXPECT_DOUBLE_EQ(*huge, 1e307);
}

TEST(DimensionNumberTest, AllNumbers) {
    EXPECT_FALSE(DimensionNumber::allNumbers({}));
    EXPECT_TRUE(DimensionNumber::allNumbers({"1", " 2 ", "3.5"}));
    EXPECT_FALSE(DimensionNumber::allNumbers({"1", ""}));
    EXPECT_FALSE(DimensionNumber::allNumbers({"1", "two"}));
    EXPECT_FALSE(DimensionNumber::allNumbers({"1", "inf"}));
}

}  // namespace
}  // namespace velmarin
