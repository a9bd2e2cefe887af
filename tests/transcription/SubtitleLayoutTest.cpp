/*
 * Checks how timed words are packed into subtitle lines, which rows show at a given second, and
 * how a transcript becomes timed words. Widths come from a fake measure, so line breaks follow
 * from plain arithmetic and not from a font. shape() reduces a layout to line and word ids for
 * comparison. The timing tests rest on one rule: a word is lit from its whole second up to, but
 * not including, that second plus the lifetime.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "transcription/PlaybackAsset.h"
#include "transcription/SubtitleLayout.h"

namespace velmarin {
namespace {

// A fake text measure: a table of widths, recording what it was asked.
struct FakeMeasure {
    std::map<std::string, double> widths;
    // The width given to a text that isn't in the table.
    double otherwise = 10;
    std::vector<std::string> asked;

    SubtitleLayout::Measure function() {
        // Holds a pointer to this object, so the FakeMeasure must outlive its use by the layout.
        // Requests are recorded in order, repeats included.
        return [this](std::string_view text) {
            asked.emplace_back(text);
            auto found = widths.find(std::string(text));
            return found == widths.end() ? otherwise : found->second;
        };
    }
};

std::vector<SubtitleWord> wordsAt(std::initializer_list<double> starts) {
    std::vector<SubtitleWord> words;
    for (double start : starts) {
        // The size before the push gives the word its index, so names run w0, w1 and so on.
        words.push_back({"w" + std::to_string(words.size()), start});
    }
    return words;
}

// Line ids, and for each line the ids of its words.
std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> shape(const SubtitleLayout& layout) {
    std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> result;
    for (const auto& line : layout.lines()) {
        std::vector<std::size_t> ids;
        for (const auto& word : line.words) {
            ids.push_back(word.id);
        }
        result.emplace_back(line.id, ids);
    }
    return result;
}

using Shape = std::vector<std::pair<std::int64_t, std::vector<std::size_t>>>;

TEST(SubtitleLayout, ClampsRowsAndLifetime) {
    FakeMeasure measure;
    struct Row {
        std::int64_t rows, lifetime, expectedRows, expectedLifetime;
    };
    // Rows are held to 1 through 256 and the lifetime to 1 through 604800 seconds; the last row
    // lies inside both and passes unchanged.
    for (auto row : {Row{0, 0, 1, 1}, Row{-3, -1, 1, 1}, Row{300, 604801, 256, 604800}, Row{3, 5, 3, 5}}) {
        SubtitleLayout layout({}, 100, row.rows, 4.5, row.lifetime, measure.function());
        EXPECT_EQ(layout.rows(), row.expectedRows) << row.rows;
        EXPECT_EQ(layout.lifetime(), row.expectedLifetime) << row.lifetime;
        // There is one slot for each row even when the layout has no words at all.
        EXPECT_EQ(layout.rows(0).size(), static_cast<std::size_t>(row.expectedRows));
    }
}

TEST(SubtitleLayout, WrapsWhenTheGapAndNextWordWouldOverflow) {
    FakeMeasure measure{{{"wide", 150}}, 50};
    std::vector<SubtitleWord> words = {{"a", 0}, {"b", 0}, {"c", 0}, {"wide", 0}, {"d", 0}};
    SubtitleLayout layout(words, 100, 10, 4.5, 5, measure.function());
    // 50 + 4.5 + 50 > 100: every word of width 50 is alone; the over-wide word
    // stays alone on its line and the next one starts a new line.
    EXPECT_EQ(shape(layout), (Shape{{0, {0}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}}));
    // One request for each word: the gap of 4.5 is passed in as a number and not measured as a
    // space.
    EXPECT_EQ(measure.asked, (std::vector<std::string>{"a", "b", "c", "wide", "d"}));

    FakeMeasure narrow{{}, 20};
    SubtitleLayout packed(words, 100, 10, 4.5, 5, narrow.function());
    // 20, 44.5, 69, 93.5 all fit; the fifth word would make 118.
    EXPECT_EQ(shape(packed), (Shape{{0, {0, 1, 2, 3}}, {1, {4}}}));
}

TEST(SubtitleLayout, SkipsWordsWithoutAValidStartButKeepsInputPositions) {
    FakeMeasure measure;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<SubtitleWord> words = {{"bad", -1},  {"ok", 1},         {"nan", nan},
                                       {"inf", inf}, {"far", 604800.5}, {"last", 604800}};
    // The accepted words start at 1 and 604800. The gap of 604799 is within the lifetime, so they
    // share a line, and their ids 1 and 5 are their places in the input.
    SubtitleLayout layout(words, 1000, 2, 4.5, 604800, measure.function());
    EXPECT_EQ(shape(layout), (Shape{{0, {1, 5}}}));
    EXPECT_EQ(measure.asked, (std::vector<std::string>{"ok", "last"})) << "skipped words are not measured";
}

TEST(SubtitleLayout, SecondsNeverGoBack) {
    FakeMeasure measure;
    SubtitleLayout layout(wordsAt({10.7, 8.2}), 1000, 2, 4.5, 5, measure.function());
    ASSERT_EQ(layout.lines().size(), 1u);
    // 10.7 is cut to 10. The next word would give 8, but is raised to the 10 before it.
    EXPECT_EQ(layout.lines()[0].words[0].second, 10);
    EXPECT_EQ(layout.lines()[0].words[1].second, 10);
}

TEST(SubtitleLayout, PauseLongerThanTheLifetimeStartsTheNextBlock) {
    FakeMeasure measure;
    // Gap of 6 > 5: next block of two rows begins at line 2.
    EXPECT_EQ(shape(SubtitleLayout(wordsAt({0, 6}), 1000, 2, 4.5, 5, measure.function())), (Shape{{0, {0}}, {2, {1}}}));
    // A gap of exactly the lifetime keeps the line.
    EXPECT_EQ(shape(SubtitleLayout(wordsAt({0, 5}), 1000, 2, 4.5, 5, measure.function())), (Shape{{0, {0, 1}}}));
    // From row 1 of block 0 the next block still starts at line 2, not 3.
    FakeMeasure wide{{}, 60};
    EXPECT_EQ(shape(SubtitleLayout(wordsAt({0, 1, 9}), 100, 2, 4.5, 5, wide.function())),
              (Shape{{0, {0}}, {1, {1}}, {2, {2}}}));
    EXPECT_EQ(shape(SubtitleLayout(wordsAt({0, 1, 2, 9}), 100, 2, 4.5, 5, wide.function())),
              (Shape{{0, {0}}, {1, {1}}, {2, {2}}, {4, {3}}}));
}

TEST(SubtitleLayout, RowsShowTheLatestLinesInTheirSlotsUntilTheyGoOut) {
    FakeMeasure wide{{}, 60};
    // One word per line: lines 0, 1, 2 light up at seconds 0, 1, 2.
    SubtitleLayout layout(wordsAt({0, 1, 2}), 100, 2, 4.5, 5, wide.function());
    ASSERT_EQ(layout.lines().size(), 3u);

    auto slots = layout.rows(2);
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_TRUE(slots[0] && slots[1]);
    EXPECT_EQ(slots[0]->id, 2);
    EXPECT_EQ(slots[1]->id, 1);

    auto before = SubtitleLayout(wordsAt({3}), 100, 2, 4.5, 5, wide.function()).rows(2);
    EXPECT_FALSE(before[0] || before[1]) << "nothing before the first word";

    // Line 1 goes out at 1 + 5 = 6; line 2 stays until 7.
    auto later = layout.rows(6);
    ASSERT_TRUE(later[0]);
    EXPECT_EQ(later[0]->id, 2);
    EXPECT_FALSE(later[1]);
    EXPECT_TRUE(layout.hasWords(6));
    // The last word lit up at 2, so 2 + 5 = 7 is the first second with nothing to show.
    EXPECT_FALSE(layout.hasWords(7));
    EXPECT_FALSE(layout.rows(7)[0]);
}

TEST(SubtitleLayout, LineStaysForTheLifetimeOfItsLastWord) {
    FakeMeasure measure;
    SubtitleLayout layout(wordsAt({18, 20}), 1000, 1, 4.5, 5, measure.function());
    // The last word is lit at 20, which keeps the line through 24; at 25 it is gone.
    EXPECT_TRUE(layout.rows(24)[0]);
    EXPECT_FALSE(layout.rows(25)[0]);

    const auto& word = layout.lines()[0].words[0];  // lit at 18
    EXPECT_FALSE(layout.isLit(word, 17));
    EXPECT_TRUE(layout.isLit(word, 18));
    EXPECT_TRUE(layout.isLit(word, 22));
    EXPECT_FALSE(layout.isLit(word, 23));
    // At 23 the line still shows (its last word is lit) though its first word is out.
    EXPECT_TRUE(layout.hasWords(23));
}

TEST(SubtitleLayout, WordsLightUpOneAtATime) {
    FakeMeasure measure;
    SubtitleLayout layout(wordsAt({10, 11, 12, 13}), 1000, 2, 4.5, 5, measure.function());
    ASSERT_EQ(layout.lines().size(), 1u);
    const auto& words = layout.lines()[0].words;
    auto litCount = [&](std::int64_t second) {
        std::size_t lit = 0;
        for (const auto& word : words) {
            lit += layout.isLit(word, second) ? 1 : 0;
        }
        return lit;
    };
    EXPECT_EQ(litCount(9), 0u);
    EXPECT_EQ(litCount(10), 1u);
    EXPECT_EQ(litCount(12), 3u);
    // 10 + 5 = 15 is already out, while the words of 11, 12 and 13 are still lit.
    EXPECT_EQ(litCount(15), 3u);  // the word of 10 went out
    EXPECT_EQ(litCount(18), 0u);
}

TEST(Subtitles, TakesTrimmedWordsWhenTheTranscriptHasThem) {
    Transcript transcript;
    transcript.segments = {{0, 4, "ignored when there are words"}};
    // The blank word is empty after trimming and is dropped, and the no-break space before "world"
    // is trimmed like an ordinary one. Just the start times are kept.
    transcript.words = {{" Hello", 1.5, 2, 0.9}, {" ", 2, 2.1, 0.1}, {"\u00A0world\n", 3.25, 4, 1}};
    EXPECT_EQ(Subtitles::words(transcript), (std::vector<SubtitleWord>{{"Hello", 1.5}, {"world", 3.25}}));
}

TEST(Subtitles, SpreadsSegmentPiecesEvenlyWithoutWords) {
    Transcript transcript;
    // Pieces are spaced by the segment's length over their number: (14 - 10) / 4 puts the four
    // words one second apart. A segment that ends before it starts counts as having no length, so
    // both its words get 20, and one of white space alone gives no words.
    transcript.segments = {
        {10, 14, "one  two\tthree\nfour"}, {20, 19, "back wards"}, {30, 31, " \n "}, {40, 42, "single"}};
    EXPECT_EQ(Subtitles::words(transcript),
              (std::vector<SubtitleWord>{
                  {"one", 10}, {"two", 11}, {"three", 12}, {"four", 13}, {"back", 20}, {"wards", 20}, {"single", 40}}));
}

TEST(PlaybackAsset, AsksForPreciseTimingOnlyForLocalFiles) {
    // The scheme is matched without regard to case, and "fil" below is shorter than the scheme
    // itself, so the comparison must cope with too little text.
    EXPECT_TRUE(PlaybackAsset::options("file:///home/me/Podcasts/a.mp3").preferPreciseDurationAndTiming);
    EXPECT_TRUE(PlaybackAsset::options("FILE:///tmp/a.m4a").preferPreciseDurationAndTiming);
    EXPECT_FALSE(PlaybackAsset::options("https://example.com/file.mp3").preferPreciseDurationAndTiming);
    EXPECT_FALSE(PlaybackAsset::options("fil").preferPreciseDurationAndTiming);
}

}  // namespace
}  // namespace velmarin
