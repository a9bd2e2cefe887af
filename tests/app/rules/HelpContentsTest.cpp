/*
 * Checks how help files become loaded documents, sidebar rows and rich text. Loading goes through
 * a reader function that returns a file's bytes or nothing, so most tests serve files from a map
 * and one reads the shipped guide from disk. Loaded documents then feed the sidebar, whose
 * identifiers join the document name and a block index. The remaining tests cover list markers,
 * indents and the conversion of styled runs to escaped markup.
 */
#include "rules/HelpContents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace velmarin {
namespace {

using Row = HelpContents::SidebarRow;

// Builds a reader over a map that it owns. The optional list of requested names is held by
// pointer, so it must outlive the reader.
HelpContents::Reader readerOf(std::map<std::string, std::string> files, std::vector<std::string>* asked = nullptr) {
    return [files = std::move(files), asked](std::string_view fileName) -> std::optional<std::string> {
        // Recorded before the lookup, so requests for missing files are noted as well.
        if (asked) asked->emplace_back(fileName);
        const auto found = files.find(std::string(fileName));
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

std::vector<std::string> namesOf(const std::vector<HelpContents::LoadedDocument>& loaded) {
    std::vector<std::string> names;
    for (const auto& document : loaded) names.push_back(document.name);
    return names;
}

TEST(HelpContentsTest, LoadsWhatIsThereInOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> loaded;
    };
    // An absent file and one with invalid UTF-8 are both left out without stopping the rest, while
    // an empty file counts as present. The byte E9 at the end of the text starts a multi-byte
    // sequence that is never completed, which makes it invalid.
    const Case cases[] = {
        {"both", {{"HowTo", "# How"}, {"About", "# About"}}, {"About Velmarin", "How to use it"}},
        {"only the how-to", {{"HowTo", "# How"}}, {"How to use it"}},
        {"about is not UTF-8", {{"About", "caf\xE9"}, {"HowTo", "# How"}}, {"How to use it"}},
        {"neither", {}, {}},
        {"an empty file still loads", {{"About", ""}}, {"About Velmarin"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> asked;
        const auto loaded = HelpContents::load(readerOf(test.files, &asked));
        EXPECT_EQ(namesOf(loaded), test.loaded);
        // Both names are requested, About first, even when neither exists.
        EXPECT_EQ(asked, (std::vector<std::string>{"About", "HowTo"}));
    }

    const auto loaded = HelpContents::load(readerOf({{"About", "# About\n\nText."}}));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].document, HelpDocument::parse("# About\n\nText."));
}

TEST(HelpContentsTest, SidebarListsLevelsOneAndTwoWithTheirBlockIdentifiers) {
    const HelpContents::LoadedDocument about{
        "About Velmarin", HelpDocument::parse("# Guide\n\n## Start\n\n### Deep\n\nText.\n\n## End\n\n#### Deeper\n")};
    // The number after # is the index among all blocks, not among the rows shown. Guide is 0,
    // Start 1, Deep 2 and the paragraph 3, so End gets 4 although it is the third row.
    EXPECT_EQ(HelpContents::sidebarRows(about), (std::vector<Row>{{"Guide", true, "About Velmarin#0"},
                                                                  {"Start", false, "About Velmarin#1"},
                                                                  {"End", false, "About Velmarin#4"}}));

    const HelpContents::LoadedDocument deepOnly{"How to use it", HelpDocument::parse("### Deep\n\nText.")};
    EXPECT_TRUE(HelpContents::sidebarRows(deepOnly).empty());
}

TEST(HelpContentsTest, ListMarkersAndIndents) {
    EXPECT_EQ(HelpContents::listMarker(std::nullopt), "\u2022");
    EXPECT_EQ(HelpContents::listMarker(3), "3.");
    EXPECT_EQ(HelpContents::listIndent(1), 0.0);
    // Each level below the first adds 24, so depth 3 gives (3 - 1) * 24 = 48. Depth 0 is held at 0
    // instead of going negative.
    EXPECT_EQ(HelpContents::listIndent(3), 48.0);
    EXPECT_EQ(HelpContents::listIndent(0), 0.0);
}

// Help text is ours, but it is still escaped: a "<" in the text must never open a tag.
TEST(HelpContentsTest, RichTextEscapesAndLinksOnlyTheWeb) {
    struct Case {
        const char* name;
        StyledText text;
        std::string expected;
    };
    const auto styled = [](std::vector<StyledText::Run> runs) {
        StyledText text;
        text.runs = std::move(runs);
        return text;
    };
    // A link becomes an anchor for the https addresses here, with & escaped inside the attribute
    // too. A quote in the address, a script scheme or a relative path leaves just the text, since
    // a raw quote would end the href attribute early.
    const Case cases[] = {
        {"Empty", StyledText(), ""},
        {"PlainIsEscaped", StyledText("a < b & \"c\" > d"), "a &lt; b &amp; &quot;c&quot; &gt; d"},
        {"LineBreak", StyledText("one\ntwo"), "one<br/>two"},
        {"Styles", styled({{"x", {.strong = true}}, {"y", {.emphasis = true}}, {"<z>", {.code = true}}}),
         "<b>x</b><i>y</i><code>&lt;z&gt;</code>"},
        {"StrongLink", styled({{"go", {.strong = true, .link = "https://example.org/?a=1&b=2"}}}),
         "<a href=\"https://example.org/?a=1&amp;b=2\"><b>go</b></a>"},
        {"QuoteInAddressIsNoLink", styled({{"go", {.link = "https://example.org/\"onclick=\"x"}}}), "go"},
        {"ScriptLinkIsText", styled({{"run", {.link = "javascript:alert(1)"}}}), "run"},
        {"RelativeLinkIsText", styled({{"file", {.link = "logo.png"}}}), "file"},
    };
    for (const auto& test : cases) EXPECT_EQ(HelpContents::richText(test.text), test.expected) << test.name;
}

// The guide that ships with the application loads whole, with a title and a table of contents.
TEST(HelpContentsTest, ShippedGuideLoads) {
    const auto folder = std::filesystem::path(VELMARIN_TEST_SOURCE_DIR) / ".." / "app" / "resources" / "Help";
    const auto loaded = HelpContents::load([&](std::string_view fileName) -> std::optional<std::string> {
        // Opened in binary mode so that the bytes reach the loader without line-ending
        // translation.
        std::ifstream file(folder / (std::string(fileName) + ".md"), std::ios::binary);
        if (!file) return std::nullopt;
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    });
    // Asserted rather than expected, because the loop below would pass without checking anything
    // if nothing had loaded.
    ASSERT_EQ(namesOf(loaded), (std::vector<std::string>{"About Velmarin", "How to use it"}));
    for (const auto& document : loaded) {
        SCOPED_TRACE(document.name);
        EXPECT_TRUE(document.document.title().has_value());
        EXPECT_GE(HelpContents::sidebarRows(document).size(), 3u);
    }
}

}  // namespace
}  // namespace velmarin
