/*
 * Checks which stretches of a text a search marks, and how they are turned into rich text. Table
 * rows run through marked(), which cuts the text at the returned ranges and also checks that these
 * are in order, so the rows can state plain strings instead of offsets. The remaining tests
 * compare whole richText results, where escaping and markup meet.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "transcription/MatchHighlighting.h"

namespace velmarin {
namespace {

using MatchHighlighting::TextRange;

// The original stretches the ranges mark.
std::vector<std::string> marked(std::string_view text, std::string_view query) {
    std::vector<std::string> pieces;
    std::size_t previousEnd = 0;
    for (const auto& range : MatchHighlighting::ranges(text, query)) {
        EXPECT_LT(range.begin, range.end);
        // Equality is allowed: touching matches, as in "abab", share an edge.
        EXPECT_LE(previousEnd, range.begin) << "ranges overlap or go back";
        EXPECT_LE(range.end, text.size());
        previousEnd = range.end;
        pieces.emplace_back(text.substr(range.begin, range.end - range.begin));
    }
    return pieces;
}

struct Case {
    const char* name;
    std::string text;
    std::string query;
    std::vector<std::string> expected;
};

// GoogleTest finds this by the argument's type and prints the row's name in failures, where it
// would otherwise dump the struct's bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class MatchRanges : public ::testing::TestWithParam<Case> {};

TEST_P(MatchRanges, MarkTheRightOriginalCharacters) {
    EXPECT_EQ(marked(GetParam().text, GetParam().query), GetParam().expected);
}

// ß folds to "ss": the query "SS" covers all of it and marks it, while "s" covers half, so in "ßs"
// just the last letter is marked. In "aaaa" the search goes on after each match, giving 0 to 2 and
// 2 to 4. The row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, MatchRanges,
    ::testing::Values(Case{"EmptyQuery", "Some text", "", {}}, Case{"NotThere", "Some text", "xyz", {}},
                      Case{"LongerThanTheText", "ab", "abc", {}},
                      Case{"LowerQueryMarksCapitals", "SHOUT and Shout", "shout", {"SHOUT", "Shout"}},
                      Case{"PlainQueryMarksAccentedWord", "Un café, une CAFÉ", "cafe", {"café", "CAFÉ"}},
                      Case{"AccentedQueryMarksPlainWord", "cafe", "CAFÉ", {"cafe"}},
                      Case{"DecomposedAccentStaysWithItsLetter", "cafe\u0301!", "cafe", {"cafe\u0301"}},
                      Case{"ThreeOccurrences", "la la la", "la", {"la", "la", "la"}},
                      Case{"TouchingOccurrences", "abab", "ab", {"ab", "ab"}},
                      Case{"OverlapsMarkedWhereFirstFound", "aaaa", "aa", {"aa", "aa"}},
                      Case{"OddOverlap", "aaa", "aa", {"aa"}},
                      Case{"AfterMultibyteText", "日本語 Tokyo 東京", "tokyo", {"Tokyo"}},
                      Case{"WholeExpansionMarks", "Straße", "SS", {"ß"}},
                      Case{"PartOfAnExpansionIsNotMarked", "ßs", "s", {"s"}},
                      Case{"QueryOfMarksOnly", "cafe\u0301", "\u0301", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatchHighlighting, RichTextEscapesOutsideMarkupAndWrapsOnlyTheMatches) {
    std::string text = "<b>Tom & \"Jerry\"</b>\nsaid <i>tom</i>";
    std::string rich = MatchHighlighting::richText(text, "tom");
    // Taken from the default markup, so a change of highlight style doesn't break this test; the
    // closing tag is spelled out.
    const std::string open = MatchHighlighting::Markup{}.open;
    EXPECT_EQ(rich, "&lt;b&gt;" + open + "Tom</b> &amp; &quot;Jerry&quot;&lt;/b&gt;<br/>said &lt;i&gt;" + open +
                        "tom</b>&lt;/i&gt;");
}

TEST(MatchHighlighting, MarkupInsideAMatchIsEscapedToo) {
    MatchHighlighting::Markup markup{"[", "]"};
    EXPECT_EQ(MatchHighlighting::richText("a <tag> b", "<TAG>", markup), "a [&lt;tag&gt;] b");
    // An empty query marks nothing, but the text is still escaped.
    EXPECT_EQ(MatchHighlighting::richText("x's", "", markup), "x&#39;s");
}

}  // namespace
}  // namespace velmarin
