#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transcription/ByteSearch.h"

namespace velmarin {
namespace {

using ByteSearch::Width;

// A text of `length` filler bytes with `needle` written at each of `at`.
std::string textHolding(std::size_t length, const std::string& needle, std::vector<std::size_t> at, char filler = '.') {
    std::string text(length, filler);
    for (std::size_t place : at) text.replace(place, needle.size(), needle);
    return text;
}

struct SearchRow {
    const char* name;
    std::string text;
    std::size_t from;
    std::string needle;
};

// Each row's answer is std::string_view::find's; every scan this processor
// runs must give it, whichever vector width it steps by.
std::vector<SearchRow> searchRows() {
    const std::string longNeedle = "a needle longer than any vector: " + std::string(80, 'n') + " and its end";
    std::vector<SearchRow> rows = {
        {"empty text", "", 0, "a"},
        {"text shorter than the needle", "ab", 0, "abc"},
        {"from past the end", "abc", 4, "c"},
        {"from at the end", "abc", 3, "c"},
        {"one byte, last position", textHolding(200, "x", {199}), 0, "x"},
        {"bytes above 0x7f", textHolding(150, "\xC3\xA9t\xC3\xA9", {97}), 0, "\xC3\xA9t\xC3\xA9"},
        {"first and last bytes match, middle does not", textHolding(300, "qxxz", {10, 70, 140}) + "qyyz", 0, "qyyz"},
        {"the first of two matches in one step", textHolding(256, "abc", {100, 20}), 0, "abc"},
        {"the lower block's match before the upper's", textHolding(256, "abc", {70, 63}), 0, "abc"},
        {"a match across the 64-byte step", textHolding(256, "abcdef", {61}), 0, "abcdef"},
        {"a match across the 128-byte step", textHolding(300, "abcdef", {126}), 0, "abcdef"},
        {"a match before from is passed over", textHolding(300, "abc", {5, 250}), 6, "abc"},
        {"from inside a match", textHolding(300, "abc", {100}), 101, "abc"},
        {"a needle longer than a vector", textHolding(400, longNeedle, {190}), 0, longNeedle},
        {"a long needle ending at the last byte", textHolding(400, longNeedle, {400 - longNeedle.size()}), 3,
         longNeedle},
        {"missing", std::string(1000, 'z'), 0, "zy"},
    };
    // The last position at every length around each step's edge, where a
    // scan hands its remainder to the next narrower one.
    for (std::size_t length : {15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257}) {
        rows.push_back({"needle ending the text", textHolding(length, "the", {length - 3}), 0, "the"});
        rows.push_back({"needle starting at the first place", textHolding(length, "the", {0}), 0, "the"});
    }
    return rows;
}

TEST(ByteSearch, EveryWidthFindsWhatStringFindFinds) {
    ASSERT_EQ(ByteSearch::supported().front(), Width::portable);
    for (const SearchRow& row : searchRows()) {
        const std::size_t expected = std::string_view(row.text).find(row.needle, row.from);
        for (Width width : ByteSearch::supported()) {
            EXPECT_EQ(ByteSearch::find(row.text, row.from, row.needle, width), expected)
                << row.name << " (" << row.text.size() << " bytes) with " << ByteSearch::name(width);
        }
        EXPECT_EQ(ByteSearch::find(row.text, row.from, row.needle), expected) << row.name << " with the widest";
    }
}

// Texts of three letters, where candidates that fail on the middle bytes are
// everywhere, and needles of every length up to past two vectors.
TEST(ByteSearch, WidthsAgreeOnRandomTexts) {
    std::mt19937 random(59);
    auto letters = [&](std::size_t length) {
        std::string text(length, 'a');
        for (char& c : text) c = static_cast<char>('a' + random() % 3);
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string text = letters(random() % 400);
        std::string needle = letters(1 + random() % 140);
        if (round % 3 == 0 && text.size() > needle.size())
            needle = text.substr(random() % (text.size() - needle.size()), needle.size());
        const std::size_t from = random() % (text.size() + 2);
        const std::size_t expected = std::string_view(text).find(needle, from);
        for (Width width : ByteSearch::supported()) {
            ASSERT_EQ(ByteSearch::find(text, from, needle, width), expected)
                << ByteSearch::name(width) << " in \"" << text << "\" from " << from << " for \"" << needle << "\"";
        }
    }
}

// Every entry of find()'s table is the scan of its own kind: a wrong one gives
// the same answers, only slower, which no search above would notice.
TEST(ByteSearch, EachKindIsScannedByItsOwnScan) {
    const std::pair<Width, ByteSearch::Scan> entries[] = {
        {Width::portable, ByteSearch::scans::portable},
#if defined(__x86_64__)
        {Width::sse2, ByteSearch::scans::sse2},
        {Width::avx2, ByteSearch::scans::avx2},
        {Width::avx512, ByteSearch::scans::avx512},
#endif
    };
    for (const auto& [width, scan] : entries) EXPECT_EQ(ByteSearch::scanFor(width), scan) << ByteSearch::name(width);
}

}  // namespace
}  // namespace velmarin
