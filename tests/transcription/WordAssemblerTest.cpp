/*
 * Checks how WordAssembler::words turns a segment's tokens into words with text, confidence, start
 * and end. Token times are in hundredths of a second, while segment bounds and word times are in
 * seconds, so a token time of 150 appears as 1.5. The plain tests cover grouping, byte repair,
 * confidence and blank groups, each with its own token list. Timing rules are table rows instead,
 * run one by one through a single parameterized body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "transcription/WordAssembler.h"

namespace velmarin {
namespace {

// Token timing unless every token carries an alignment time.
WhisperToken token(std::string_view text, std::int64_t t0, std::int64_t t1, float probability = 1,
                   std::int64_t tDTW = -1) {
    // The default tDTW of -1 means no alignment time, so tokens built without one are placed by t0
    // and t1.
    return WhisperToken(text, t0, t1, probability, tDTW);
}

// Drops times and confidence so that a test can compare the whole word list at once, including its
// length and order.
std::vector<std::string> texts(const std::vector<TranscriptWord>& words) {
    std::vector<std::string> result;
    for (const auto& word : words) {
        result.push_back(word.text);
    }
    return result;
}

TEST(WordAssembler, NoTokensGiveNoWords) { EXPECT_TRUE(WordAssembler::words({}, 0, 10).empty()); }

TEST(WordAssembler, WordsBeginAtLeadingSpacesAndPunctuationStaysWithItsWord) {
    auto words = WordAssembler::words(
        {token("Well", 0, 20), token(" Hello", 20, 50), token(",", 50, 55), token(" wor", 60, 70), token("ld", 70, 80),
         token("!", 80, 90), token("", 90, 95)},
        0, 10);
    // "Hello," spans two tokens and "world!" three, because only a leading space opens a new word;
    // that space is not kept in the text. The empty last token adds no word.
    EXPECT_EQ(texts(words), (std::vector<std::string>{"Well", "Hello,", "world!"}));
}

TEST(WordAssembler, RepairsCharactersSplitAcrossTokens) {
    // "é" is C3 A9; "€" is E2 82 AC; the last word ends in half a character.
    auto words = WordAssembler::words(
        {WhisperToken({' ', 'c', 'a', 'f', 0xC3}, 0, 10, 1, -1), WhisperToken({0xA9}, 10, 20, 1, -1),
         WhisperToken({' ', 0xE2, 0x82}, 20, 30, 1, -1), WhisperToken({0xAC, '5'}, 30, 40, 1, -1),
         WhisperToken({' ', 'x', 0xE2, 0x82}, 40, 50, 1, -1)},
        0, 10);
    // Bytes must be joined before decoding: C3 ends one token and A9 opens the next. The
    // unfinished E2 82 at the end gives one U+FFFD, not one per byte.
    EXPECT_EQ(texts(words), (std::vector<std::string>{"caf\u00E9", "\u20AC5", "x\uFFFD"}));
}

TEST(WordAssembler, ConfidenceIsTheMeanOfAllTokensClampedToZeroToOne) {
    auto words = WordAssembler::words(
        {token(" Hel", 0, 10, 0.5f), token("lo", 10, 20, 1.0f), token("", 20, 20, 0.0f),  // empty token counts
         token(" odd", 20, 30, 1.5f), token(" odder", 30, 40, -0.25f),
         token(" nan", 40, 50, std::numeric_limits<float>::quiet_NaN())},
        0, 10);
    ASSERT_EQ(words.size(), 4u);
    // (0.5 + 1.0 + 0.0) / 3 = 0.5; leaving out the empty token would give 0.75.
    EXPECT_DOUBLE_EQ(words[0].confidence, 0.5);
    EXPECT_EQ(words[1].confidence, 1.0);
    EXPECT_EQ(words[2].confidence, 0.0);
    // NaN has to be handled apart from the range limits, since comparisons with it are false.
    EXPECT_EQ(words[3].confidence, 0.0);
}

TEST(WordAssembler, WhitespaceOnlyGroupMakesNoWordAndLeavesTheCursor) {
    auto words = WordAssembler::words({token(" one", 100, 150), token(" ", 150, 400), token(" two", 120, 200)}, 1, 5);
    ASSERT_EQ(words.size(), 2u);
    // The blank group ended at 4.0 s, but the cursor stayed at one's end.
    EXPECT_DOUBLE_EQ(words[1].start, 1.5);
    EXPECT_DOUBLE_EQ(words[1].end, 2.0);
}

struct Span {
    double start;
    double end;
};

struct TimingCase {
    // Also used as the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<WhisperToken> tokens;
    double segmentStart;
    double segmentEnd;
    std::vector<Span> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TimingCase; without it, failures would print the row as raw bytes.
void PrintTo(const TimingCase& row, std::ostream* out) { *out << row.name; }

class WordTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WordTiming, PlacesWordsInsideTheSegmentInOrder) {
    const auto& row = GetParam();
    auto words = WordAssembler::words(row.tokens, row.segmentStart, row.segmentEnd);
    // Stops here on a count mismatch, since the loop indexes both lists.
    ASSERT_EQ(words.size(), row.expected.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
        EXPECT_DOUBLE_EQ(words[index].start, row.expected[index].start) << "word " << index;
        EXPECT_DOUBLE_EQ(words[index].end, row.expected[index].end) << "word " << index;
    }
}

// With alignment on every token, a word ends at its alignment time and starts at the previous
// word's end, or at the segment start: 140 and 190 in a segment from 1 give 1.0-1.4 and 1.4-1.9.
// One token at -1 switches the whole segment to token times, while 0 is a real alignment time. In
// token mode, starts and ends are held between the cursor and the segment end, so 120-130 after a
// word ending at 2.0 becomes 2.0-2.0.
INSTANTIATE_TEST_SUITE_P(
    Rows, WordTiming,
    ::testing::Values(TimingCase{"TokenTimesWhenAnyAlignmentIsMissing",
                                 {token(" a", 110, 130, 1, 500), token(" b", 150, 180, 1, -1)},
                                 1,
                                 3,
                                 {{1.1, 1.3}, {1.5, 1.8}}},
                      TimingCase{"AlignmentTimesIgnoreTokenStarts",
                                 {token(" a", 250, 260, 1, 140), token(" b", 270, 280, 1, 190)},
                                 1,
                                 3,
                                 {{1.0, 1.4}, {1.4, 1.9}}},
                      TimingCase{"ZeroAlignmentCountsAsPresent",
                                 {token(" a", 50, 60, 1, 0), token(" b", 70, 80, 1, 30)},
                                 0,
                                 1,
                                 {{0.0, 0.0}, {0.0, 0.3}}},
                      TimingCase{"FirstTokenBeforeSegmentStartsAtSegment", {token(" a", 50, 150)}, 1, 3, {{1.0, 1.5}}},
                      TimingCase{"LastTokenAfterSegmentEndsAtSegment",
                                 {token(" a", 150, 200), token(" b", 250, 900)},
                                 1,
                                 3,
                                 {{1.5, 2.0}, {2.5, 3.0}}},
                      TimingCase{"OverlappingTokenStartsAtPreviousEnd",
                                 {token(" a", 100, 200), token(" b", 150, 250)},
                                 1,
                                 3,
                                 {{1.0, 2.0}, {2.0, 2.5}}},
                      TimingCase{"EndBeforeCursorGivesZeroLength",
                                 {token(" a", 100, 200), token(" b", 120, 130)},
                                 1,
                                 3,
                                 {{1.0, 2.0}, {2.0, 2.0}}},
                      TimingCase{"StartPastSegmentEndIsHeldAtTheEnd", {token(" a", 400, 450)}, 1, 3, {{3.0, 3.0}}},
                      TimingCase{"PiecesOfAWordTakeFirstStartAndLastEnd",
                                 {token(" un", 100, 120), token("believ", 120, 160), token("able", 160, 210)},
                                 0,
                                 5,
                                 {{1.0, 2.1}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmarin
