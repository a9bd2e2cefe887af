#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace velmarin;
using text::ByteRange;

namespace {

struct Pair {
    const char* name;
    std::string input;
    std::string expected;
};

}  // namespace

TEST(TextFold, FoldsCaseAndDiacriticsWithoutLocale) {
    const std::vector<Pair> rows = {
        {"precomposed accent", "Éclair", "eclair"},
        {"capitals", "ECLAIR", "eclair"},
        {"decomposed accent", "E\u0301clair", "eclair"},
        {"sharp s grows", "Straße", "strasse"},
        {"capital sharp s", "\u1E9E", "ss"},
        {"ligature splits", "\uFB01sh", "fish"},
        {"dotted capital I", "\u0130stanbul", "istanbul"},
        {"greek with tonos", "Ωμέγα", "ωμεγα"},
        {"stacked marks", "\u0390", "\u03B9"},
        {"hangul stays composed", "한국어", "한국어"},
        {"empty", "", ""},
        {"invalid byte becomes replacement", "a\xFF", "a\uFFFD"},
        {"crlf kept", "A\r\nB", "a\r\nb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::fold(row.input), row.expected);
    }
}

TEST(TextFold, MapAgreesWithFoldAndPointsAtCharacterStarts) {
    const std::vector<std::string> texts = {
        "",
        "plain ascii\r\nline",
        "Straße",
        "a \uFB01ne Cafe\u0301",
        "\u0301leading mark",
        "🇩🇪 flag 👨‍👩‍👧 family",
        "x\xFF\xFEy",
        "e\u0301\u0302\u0303",
        "\u1112\u1161\u11AB jamo",
    };
    for (const auto& input : texts) {
        SCOPED_TRACE(input);
        const auto mapped = text::foldWithMap(input);
        EXPECT_EQ(mapped.folded, text::fold(input));
        ASSERT_EQ(mapped.originalOffset.size(), mapped.folded.size() + 1);
        EXPECT_EQ(mapped.originalOffset.back(), input.size());
        EXPECT_TRUE(std::is_sorted(mapped.originalOffset.begin(), mapped.originalOffset.end()));
        std::vector<std::size_t> starts;
        std::size_t at = 0;
        for (auto piece : text::graphemes(input)) {
            starts.push_back(at);
            at += piece.size();
        }
        starts.push_back(input.size());
        for (std::size_t offset : mapped.originalOffset) {
            EXPECT_NE(std::find(starts.begin(), starts.end(), offset), starts.end()) << offset;
        }
    }
}

TEST(TextFold, FindGivesRangesOfWholeOriginalCharacters) {
    struct Row {
        const char* name;
        std::string text;
        std::string query;
        std::vector<ByteRange> expected;
    };
    const std::vector<Row> rows = {
        {"query without accent finds accented word", "Un café noir", "CAFE", {{3, 8}}},
        {"decomposed accent stays inside the match", "Cafe\u0301 au lait", "cafe", {{0, 6}}},
        {"accented query finds plain text", "cafe", "é", {{3, 4}}},
        {"match inside a grown letter widens to it", "Straße", "ss", {{4, 6}}},
        {"match ending inside a grown letter", "Straße", "as", {{3, 6}}},
        {"match starting inside a grown letter", "Straße", "se", {{4, 7}}},
        {"one grown letter is one range", "ß", "s", {{0, 2}}},
        {"ligature split by the match", "a \uFB01ne", "in", {{2, 6}}},
        {"touching occurrences both found", "aaaa", "aa", {{0, 2}, {2, 4}}},
        {"overlaps only where found first", "aaa", "aa", {{0, 2}}},
        {"three occurrences", "Noël, noel, NOËL", "noel", {{0, 5}, {7, 11}, {13, 18}}},
        {"after multibyte text", "日本 Tokyo", "tokyo", {{7, 12}}},
        {"empty query", "abc", "", {}},
        {"query folding to nothing", "abc", "\u0301", {}},
        {"query longer than text", "ab", "abc", {}},
        {"absent", "hello", "world", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::findFolded(row.text, row.query), row.expected);
        EXPECT_EQ(text::containsFolded(row.text, row.query), !row.expected.empty() || text::fold(row.query).empty());
    }
}

TEST(TextFold, OriginalRangeClampsAndHandlesEmptyRanges) {
    const auto mapped = text::foldWithMap("Straße");
    EXPECT_EQ(mapped.originalRange(2, 2), (ByteRange{2, 2}));
    EXPECT_EQ(mapped.originalRange(0, 100), (ByteRange{0, 7}));
    EXPECT_EQ(mapped.originalRange(100, 200), (ByteRange{7, 7}));
    const auto empty = text::foldWithMap("");
    EXPECT_EQ(empty.originalRange(0, 0), (ByteRange{0, 0}));
}

TEST(TextGraphemes, CountsCutsAndSplitsUserPerceivedCharacters) {
    struct Row {
        const char* name;
        std::string input;
        std::size_t count;
    };
    const std::vector<Row> rows = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"combining sequence", "e\u0301", 1},
        {"flag", "🇩🇪", 1},
        {"family joined by zero-width joiners", "👨‍👩‍👧", 1},
        {"crlf is one", "a\r\nb", 3},
        {"hangul syllables", "한국", 2},
        {"hangul jamo", "\u1112\u1161\u11AB", 1},
        {"emoji with skin tone", "👍🏽!", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::graphemeCount(row.input), row.count);
        EXPECT_EQ(text::graphemes(row.input).size(), row.count);
    }

    EXPECT_EQ(text::graphemePrefix("e\u0301e\u0301x", 2), "e\u0301e\u0301");
    EXPECT_EQ(text::graphemePrefix("👨‍👩‍👧abc", 1), "👨‍👩‍👧");
    EXPECT_EQ(text::graphemePrefix("abc", 10), "abc");
    EXPECT_EQ(text::graphemePrefix("abc", 0), "");
    EXPECT_EQ(text::graphemePrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(text::graphemes("a\r\n,é"), (std::vector<std::string_view>{"a", "\r\n", ",", "é"}));
}

TEST(TextWhitespace, TrimsAndCollapsesUnicodeWhitespace) {
    const std::vector<Pair> trimRows = {
        {"ascii spaces and newlines", " \t\n hello world \r\n", "hello world"},
        {"no-break and ideographic spaces", "\u00A0\u3000hi\u2003", "hi"},
        {"line and paragraph separators", "\u2028x\u2029", "x"},
        {"only whitespace", " \n\t\u00A0", ""},
        {"inner text untouched", "a  \n b", "a  \n b"},
        {"zero-width space is not whitespace", "\u200Bx", "\u200Bx"},
    };
    for (const auto& row : trimRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::trimmed(row.input), row.expected);
    }

    EXPECT_EQ(text::trimmedHorizontally("\t Bonus \n"), "Bonus \n");
    EXPECT_EQ(text::trimmedHorizontally("\u00A0Bonus\u2003"), "Bonus");

    const std::vector<Pair> collapseRows = {
        {"runs and ends", "  a \t\n b  ", "a b"},
        {"unicode separators", "a\u00A0\u2028b", "a b"},
        {"only whitespace", " \n ", ""},
        {"nothing to do", "a b", "a b"},
    };
    for (const auto& row : collapseRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::collapsedWhitespace(row.input), row.expected);
    }
    EXPECT_TRUE(text::isWhitespace(U'\u3000'));
    EXPECT_FALSE(text::isWhitespace(U'x'));
}

TEST(TextNormalisation, ComposesDecomposesAndLowercases) {
    EXPECT_EQ(text::toNFC("e\u0301"), "\u00E9");
    EXPECT_EQ(text::toNFD("\u00E9"), "e\u0301");
    EXPECT_EQ(text::toNFC("\u1112\u1161\u11AB"), "한");
    EXPECT_EQ(text::lowercased("ÀBÇ Straße"), "àbç straße");
    // Root rules: a capital dotted I keeps its dot, a plain I is a plain i.
    EXPECT_EQ(text::lowercased("I\u0130"), "ii\u0307");
}

TEST(TextCollation, OrdersLikeAFileBrowser) {
    std::vector<std::string> names = {"Episode 10", "episode 2", "Zebra", "apple", "Episode 1", "Äpfel", "banana"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return text::localizedStandardCompare(a, b, "root") < 0;
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"Äpfel", "apple", "banana", "Episode 1", "episode 2", "Episode 10", "Zebra"}));

    struct Row {
        const char* name;
        std::string a;
        std::string b;
        int sign;
    };
    const std::vector<Row> rows = {
        {"digits by value", "Part 9", "Part 10", -1},
        {"case ignored before later letters", "a", "B", -1},
        {"identical", "file", "file", 0},
        {"canonically equal forms", "Cafe\u0301", "Caf\u00E9", 0},
        {"case alone still differs", "a", "A", -1},
        {"leading zeros still differ", "x02", "x2", -1},
        {"diacritic differs", "Zoe", "Zoë", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int forward = text::localizedStandardCompare(row.a, row.b, "root");
        int backward = text::localizedStandardCompare(row.b, row.a, "root");
        EXPECT_EQ((forward > 0) - (forward < 0), row.sign);
        EXPECT_EQ((backward > 0) - (backward < 0), -row.sign);
    }
    // The process locale (C.UTF-8 under the test runner) still orders without regard to case.
    EXPECT_LT(text::localizedStandardCompare("Track 2", "track 11"), 0);
    EXPECT_LT(text::localizedStandardCompare("apple", "Banana"), 0);
    EXPECT_LT(text::localizedStandardCompare("Apple", "banana"), 0);
}

TEST(TextCollation, CaseInsensitiveCompareIgnoresCaseOnlyAndReadsDigitsOneByOne) {
    EXPECT_EQ(text::localizedCaseInsensitiveCompare("apple", "APPLE"), 0);
    EXPECT_LT(text::localizedCaseInsensitiveCompare("apple", "Banana"), 0);
    EXPECT_GT(text::localizedCaseInsensitiveCompare("Banana", "apple"), 0);
    EXPECT_LT(text::localizedCaseInsensitiveCompare("Item 10", "item 2"), 0);
    EXPECT_NE(text::localizedCaseInsensitiveCompare("Zoe", "Zoë"), 0);
}

TEST(TextTransliteration, LatinAsciiAndStrippedForms) {
    const std::vector<Pair> latin = {
        {"cyrillic", "Москва", "Moskva"},
        {"greek keeps accents", "Αθήνα", "Athḗna"},
        {"latin unchanged", "Café", "Café"},
    };
    for (const auto& row : latin) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::transliterateToLatin(row.input), row.expected);
    }
    EXPECT_FALSE(text::transliterateToLatin("東京").empty());
    EXPECT_TRUE(text::isValidUtf8(text::transliterateToLatin("東京")));

    EXPECT_EQ(text::strippingDiacritics("Café Olé"), "Cafe Ole");
    EXPECT_EQ(text::strippingDiacritics("Straße øre"), "Straße øre");
    EXPECT_EQ(text::strippingDiacritics(text::transliterateToLatin("Αθήνα")), "Athena");
    EXPECT_EQ(text::transliterateToAscii("Straße Æther Москва"), "Strasse AEther Moskva");
}

TEST(TextUtf8, ValidatesAndRepairs) {
    struct Row {
        const char* name;
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const std::vector<Row> rows = {
        {"empty", "", true, ""},
        {"ascii and accents", "héllo 😀", true, "héllo 😀"},
        {"overlong slash", "a\xC0\xAF", false, "a\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
        {"above the last code point", "\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated three-byte form is one replacement",
         "a\xE2\x82"
         "b",
         false, "a\uFFFDb"},
        {"truncated four-byte form at the end", "x\xF0\x9F\x98", false, "x\uFFFD"},
        {"stray continuation byte", "\x80z", false, "\uFFFDz"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::isValidUtf8(row.bytes), row.valid);
        EXPECT_EQ(text::repairUtf8(row.bytes), row.repaired);
        EXPECT_TRUE(text::isValidUtf8(text::repairUtf8(row.bytes)));
    }
}
