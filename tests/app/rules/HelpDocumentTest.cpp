/*
 * Checks how Markdown turns into a flat list of blocks, and what titles, headings and plain text
 * are read from that list. Small builders make the expected blocks, and a table of named cases
 * runs as one parameterized test that compares whole block lists. Nesting is not kept as a tree: a
 * list item carries its own ordinal and depth. Further tests cover heading indexes, plain text and
 * very deep nesting.
 */
#include "rules/HelpDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmarin {
namespace {

using Block = HelpDocument::Block;
using Heading = HelpDocument::Heading;

InlineStyle strong() { return {.strong = true}; }
InlineStyle emphasis() { return {.emphasis = true}; }
InlineStyle code() { return {.code = true}; }
InlineStyle link(std::string destination) { return {.link = std::move(destination)}; }

// Joins runs that differ in style. Block lists are compared exactly, so the text must be split
// into the same runs as the parser makes.
StyledText styled(std::vector<StyledText::Run> runs) {
    StyledText text;
    text.runs = std::move(runs);
    return text;
}

Block heading(std::int64_t level, const char* text) { return Block::heading(level, StyledText(text)); }
Block paragraph(const char* text) { return Block::paragraph(StyledText(text)); }
// An empty ordinal stands for a bullet, a number for an item of a numbered list. Depth starts at 1
// for the outermost list.
Block item(std::optional<std::int64_t> ordinal, std::int64_t depth, const char* text) {
    return Block::listItem(ordinal, depth, StyledText(text));
}

struct ParseCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits,
    // without blanks or punctuation.
    const char* name;
    std::string markdown;
    std::vector<Block> blocks;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// dumping the parameter's contents.
void PrintTo(const ParseCase& test, std::ostream* out) { *out << test.name; }

class HelpDocumentParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(HelpDocumentParseTest, GivesTheBlocks) {
    const auto& test = GetParam();
    EXPECT_EQ(HelpDocument::parse(test.markdown).blocks, test.blocks) << test.markdown;
}

// A second paragraph in an item repeats that item's marker and depth, even after a nested list:
// "After" comes back as ordinal 2 at depth 1. A heading or code block inside an item drops the
// list information, and quotes leave no trace. Code loses line breaks at both ends, but trimming
// stops at the first space, so the indentation of its first line survives. Code and headings
// without text give no block, and neither do rules and HTML blocks.
const ParseCase parseCases[] = {
    {"Empty", "", {}},
    {"HeadingsThenParagraph",
     "# Guide\n\n## Start\n\nFirst steps.\n",
     {heading(1, "Guide"), heading(2, "Start"), paragraph("First steps.")}},
    {"SetextHeading", "Guide\n=====\n", {heading(1, "Guide")}},
    {"StrongWordStaysInOneParagraph",
     "Press **Start** now.",
     {Block::paragraph(styled({{"Press ", {}}, {"Start", strong()}, {" now.", {}}}))}},
    {"EmphasisCodeAndLink",
     "Open *the* `folder` at [the site](https://example.org/a).",
     {Block::paragraph(styled({{"Open ", {}},
                               {"the", emphasis()},
                               {" ", {}},
                               {"folder", code()},
                               {" at ", {}},
                               {"the site", link("https://example.org/a")},
                               {".", {}}}))}},
    {"StrongInsideLinkKeepsBoth",
     "[**go**](https://example.org)",
     {Block::paragraph(styled({{"go", {.strong = true, .link = "https://example.org"}}}))}},
    {"SoftBreakJoinsLinesWithASpace", "one\ntwo", {paragraph("one two")}},
    {"HardBreakKeepsTheLineBreak", "one  \ntwo", {paragraph("one\ntwo")}},
    {"TwoParagraphs", "one\n\ntwo", {paragraph("one"), paragraph("two")}},
    {"NumberedList", "1. One\n2. Two\n", {item(1, 1, "One"), item(2, 1, "Two")}},
    {"NumberedListFromThree", "3. Three\n4. Four\n", {item(3, 1, "Three"), item(4, 1, "Four")}},
    {"BulletList", "- One\n- Two\n", {item(std::nullopt, 1, "One"), item(std::nullopt, 1, "Two")}},
    {"BulletHoldingNumberedList",
     "- Top\n  1. Inner a\n  2. Inner b\n",
     {item(std::nullopt, 1, "Top"), item(1, 2, "Inner a"), item(2, 2, "Inner b")}},
    {"NumberedHoldingBulletList",
     "1. Top\n   - Inner\n2. Next\n",
     {item(1, 1, "Top"), item(std::nullopt, 2, "Inner"), item(2, 1, "Next")}},
    {"ThreeLevels",
     "- a\n  - b\n    1. c\n",
     {item(std::nullopt, 1, "a"), item(std::nullopt, 2, "b"), item(1, 3, "c")}},
    {"ItemWithTwoParagraphs", "1. First\n\n   Second\n", {item(1, 1, "First"), item(1, 1, "Second")}},
    {"ParagraphAfterNestedListBelongsToItsItem",
     "2. Top\n   - Inner\n\n   After\n",
     {item(2, 1, "Top"), item(std::nullopt, 2, "Inner"), item(2, 1, "After")}},
    {"HeadingInsideListItem", "- # Inside\n", {heading(1, "Inside")}},
    {"CodeInsideListItem", "- Item\n\n  ```\n  x\n  ```\n", {item(std::nullopt, 1, "Item"), Block::codeBlock("x")}},
    {"QuotedParagraph", "> Quoted\n", {paragraph("Quoted")}},
    {"QuoteInsideListItem", "1. > Quoted\n", {item(1, 1, "Quoted")}},
    {"ListInsideQuote", "> - Quoted\n", {item(std::nullopt, 1, "Quoted")}},
    {"FencedCodeOfOneLine", "```\nmake build\n```\n", {Block::codeBlock("make build")}},
    {"CodeLanguageIgnored", "```sh\nls\n```\n", {Block::codeBlock("ls")}},
    {"CodeKeepsIndentationAndInnerBreaks",
     "```\n\n\n    indented\n  two\n\n```\n",
     {Block::codeBlock("    indented\n  two")}},
    {"SpacesStopTheTrimming", "```\n  x  \n```\n", {Block::codeBlock("  x  ")}},
    {"UnicodeSeparatorsTrimmed", "```\n\u2028x\u2029\n```\n", {Block::codeBlock("x")}},
    {"IndentedCode", "Text\n\n    first\n      second\n", {paragraph("Text"), Block::codeBlock("first\n  second")}},
    {"EmptyCodeGivesNothing", "```\n```\n", {}},
    {"EmptyHeadingGivesNothing", "#\n", {}},
    {"RuleAndHtmlBlockDropped",
     "Before\n\n---\n\n<div>\nhtml\n</div>\n\nAfter\n",
     {paragraph("Before"), paragraph("After")}},
    {"InlineHtmlIsShownAsWritten", "a <b>bold</b>", {paragraph("a <b>bold</b>")}},
    {"ImageGivesItsDescription", "![the logo](logo.png)", {paragraph("the logo")}},
    {"InvalidUtf8ReadsAsReplacement", "caf\xE9", {paragraph("caf\xEF\xBF\xBD")}},
};

// The name generator replaces the default numeric suffixes, so a failing case can be recognized
// and filtered by its name.
INSTANTIATE_TEST_SUITE_P(Cases, HelpDocumentParseTest, testing::ValuesIn(parseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelpDocumentTest, TitleAndHeadings) {
    struct Case {
        const char* markdown;
        std::optional<std::string> title;
        std::vector<Heading> headings;
    };
    // The last number of a heading is its block index, counting paragraphs too. In the fifth case
    // Deep is 0, Top 1, the paragraph 2, Deeper 3 and Second 4. The title is the first level-one
    // heading, so Top wins although Deep comes before it, and a document that has just a level-two
    // heading has no title.
    const Case cases[] = {
        {"", std::nullopt, {}},
        {"Just text.", std::nullopt, {}},
        {"# Guide\n\n## Start\n\nText.", "Guide", {{1, "Guide", 0}, {2, "Start", 1}}},
        {"## Start\n\nText.", std::nullopt, {{2, "Start", 0}}},
        {"### Deep\n\n# Top\n\nText.\n\n#### Deeper\n\n# Second",
         "Top",
         {{3, "Deep", 0}, {1, "Top", 1}, {4, "Deeper", 3}, {1, "Second", 4}}},
        {"# The *quick* `guide`", "The quick guide", {{1, "The quick guide", 0}}},
    };
    for (const auto& test : cases) {
        const auto document = HelpDocument::parse(test.markdown);
        EXPECT_EQ(document.title(), test.title) << test.markdown;
        EXPECT_EQ(document.headings(), test.headings) << test.markdown;
    }
}

TEST(HelpDocumentTest, PlainTextDropsFormattingAndCodeIsItsString) {
    // The same asterisks are markup in the paragraph and literal text in the fence, so one input
    // shows both treatments. The code's leading blanks must survive as well.
    const auto document = HelpDocument::parse("A **bold** [link](https://example.org).\n\n```\n  raw *text*\n```");
    ASSERT_EQ(document.blocks.size(), 2u);
    EXPECT_EQ(document.blocks[0].plainText(), "A bold link.");
    EXPECT_EQ(document.blocks[1].plainText(), "  raw *text*");
}

// The walk must not recurse per level: hostile nesting would exhaust the stack.
TEST(HelpDocumentTest, DeepNestingParses) {
    // Quotes add no block and no depth, so 50,000 levels of them still come down to one plain
    // paragraph.
    const std::string quotes = std::string(50'000, '>') + " deep";
    EXPECT_EQ(HelpDocument::parse(quotes).blocks, std::vector<Block>{paragraph("deep")});

    std::string bullets;
    // Two more blanks per line put each bullet inside the one before it: level 3 is written as six
    // blanks and "- x".
    for (int level = 0; level < 2'000; ++level)
        bullets += std::string(static_cast<std::size_t>(level) * 2, ' ') + "- x\n";
    const auto document = HelpDocument::parse(bullets);
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // parsed.
    ASSERT_FALSE(document.blocks.empty());
    EXPECT_EQ(document.blocks.back().kind, Block::Kind::listItem);
    // Compares the deepest level with the number of blocks, not with 2,000: with one item per
    // level, the last depth equals the count.
    EXPECT_EQ(document.blocks.back().depth, static_cast<std::int64_t>(document.blocks.size()));
}

}  // namespace
}  // namespace velmarin
