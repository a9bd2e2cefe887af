/*
 * Checks that a start time is written in the shortest decimal digits that read back as the same
 * double, that an id joins the speaker and this start text with "@", and that equality covers all
 * four fields, with equal turns hashing alike. A change to the number format therefore changes ids
 * as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "speakers/Utterance.h"

namespace velmarin {
namespace {

TEST(UtteranceTest, StartTextForms) {
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    // The rows sit on both sides of each switch of form: 0.0001 stays decimal while 0.000099999
    // gets an exponent, and 9007199254740991 still carries ".0" while 1e16 doesn't.
    const Case cases[] = {
        {"zero", 0.0, "0.0"},
        {"negative zero", -0.0, "-0.0"},
        {"whole seconds get a fraction", 3.0, "3.0"},
        {"half second", 12.5, "12.5"},
        {"seven days", 604800.0, "604800.0"},
        {"shortest digits of a sum", 0.1 + 0.2, "0.30000000000000004"},
        {"tenth", 0.1, "0.1"},
        {"smallest decimal form", 0.0001, "0.0001"},
        {"just below the decimal form", 0.000099999, "9.9999e-05"},
        {"exponent form", 0.00001, "1e-05"},
        {"exponent form with digits", 0.000015, "1.5e-05"},
        {"smallest positive", std::numeric_limits<double>::denorm_min(), "5e-324"},
        {"negative", -2.5, "-2.5"},
        {"negative tiny", -0.00002, "-2e-05"},
        {"largest with room for a fraction", 9007199254740991.0, "9007199254740991.0"},
        {"too large for a fraction", 1e16, "1e+16"},
    };
    for (const auto& c : cases) {
        const auto text = Utterance::startText(c.value);
        EXPECT_EQ(text, c.text) << c.name;
        // The text reads back as the very same value.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << c.name;
        // 0.0 == -0.0 holds, so the comparison above can't notice a lost minus sign; the sign bit
        // can.
        EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(c.value)) << c.name;
    }
    // NaN doesn't equal itself, so it would fail the read-back check in the loop and is compared
    // as text only.
    EXPECT_EQ(Utterance::startText(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(Utterance::startText(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(UtteranceTest, IdIsSpeakerAtStart) {
    EXPECT_EQ((Utterance{"SPEAKER_01", 3.0, 4.2, "Hello"}.id()), "SPEAKER_01@3.0");
    EXPECT_EQ((Utterance{"", 0.00001, 1, "Hi"}.id()), "@1e-05");
    // The end and the text are not part of the identity.
    EXPECT_EQ((Utterance{"A", 12.5, 13, "x"}.id()), (Utterance{"A", 12.5, 99, "y"}.id()));
}

TEST(UtteranceTest, EqualityAndHashCoverEveryField) {
    const Utterance turn{"A", 1.5, 2.5, "so it goes"};
    Utterance copy = turn;
    EXPECT_EQ(copy, turn);
    EXPECT_EQ(std::hash<Utterance>{}(copy), std::hash<Utterance>{}(turn));

    struct Case {
        const char* name;
        Utterance changed;
    };
    const Case cases[] = {
        {"speaker", {"B", 1.5, 2.5, "so it goes"}},
        {"start", {"A", 1.25, 2.5, "so it goes"}},
        {"end", {"A", 1.5, 3.0, "so it goes"}},
        {"text", {"A", 1.5, 2.5, "so it went"}},
    };
    std::unordered_set<Utterance> set{turn, copy};
    for (const auto& c : cases) {
        EXPECT_NE(c.changed, turn) << c.name;
        set.insert(c.changed);
    }
    // The set starts with one element because turn and copy are equal. Each changed turn has to
    // add another, so 1 + 4 = 5; a field ignored by equality could make an insert do nothing.
    EXPECT_EQ(set.size(), 1 + std::size(cases));
    EXPECT_TRUE(set.count(Utterance{"A", 1.5, 2.5, "so it goes"}));
}

}  // namespace
}  // namespace velmarin
