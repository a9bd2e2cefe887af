#include "rules/NotesHtml.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(NotesHtml, KeepsSimpleMarkupAndDropsWhatCouldActOrFetch) {
    struct Case {
        const char* name;
        const char* html;
        const char* shown;
    };
    const Case cases[] = {
        {"plain text becomes a paragraph", "Just words & more", "<p>Just words &amp; more</p>"},
        {"simple markup, attributes dropped", "<p class=\"x\" onclick=\"evil()\">Hi <b>there</b></p>",
         "<p>Hi <b>there</b></p>"},
        {"script with its content", "a<script>alert(1)</script>b", "<p>ab</p>"},
        {"style and iframe", "<style>p{}</style><iframe src=\"https://x\">in</iframe>ok", "ok"},
        {"picture: only its description", "<img src=\"https://tracker.example/p.gif\" alt=\"Cover\">x", "[Cover]x"},
        {"picture without description", "<img src=\"https://tracker.example/p.gif\">x", "x"},
        {"web link kept", "<a href=\"https://example.com/a?b=1&c=2\" target=\"_blank\">page</a>",
         "<a href=\"https://example.com/a?b=1&amp;c=2\">page</a>"},
        // Escaping a line break would put markup inside the address.
        {"web link with a line break, a space and a quote", "<a href=\"https://example.com/a\nb c&quot;\">x</a>",
         "<a href=\"https://example.com/a%0Ab%20c%22\">x</a>"},
        {"script link loses its address", "<a href=\"javascript:alert(1)\">click</a>", "click"},
        {"file link loses its address", "<a href=\"file:///etc/passwd\">file</a>", "file"},
        {"unknown tag keeps its text", "<span style=\"color:red\">red</span>", "red"},
        {"broken markup", "<p>open <b>bold", "<p>open <b>bold</b></p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotesHtml::sanitized(c.html), c.shown);
    }
    EXPECT_EQ(NotesHtml::sanitized(""), "");
}

// Feeds break their markup over lines; only notes written without markup, or
// preformatted text, mean those breaks.
TEST(NotesHtml, LineBreaksCountOnlyInPlainNotesAndPreformattedText) {
    struct Case {
        const char* name;
        const char* html;
        const char* shown;
    };
    const Case cases[] = {
        {"plain notes", "Line one\nLine two", "<p>Line one<br/>Line two</p>"},
        {"a break inside a paragraph", "<p>one\ntwo</p>", "<p>one two</p>"},
        {"preformatted", "<pre>a\nb</pre>", "<pre>a<br/>b</pre>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotesHtml::sanitized(c.html), c.shown);
    }
    // Markup laid out over lines, as feeds write it: no empty lines between the blocks.
    const auto shown = NotesHtml::sanitized("<p>Intro</p>\n<ul>\n<li>One</li>\n<li>Two</li>\n</ul>\n<p>End</p>");
    EXPECT_EQ(shown.find("<br"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<li>One</li>"), std::string::npos) << shown;
}

// Notes name their characters as titles do, with any of HTML's names, and
// read as the titles: what HTML 4 did not name is decoded too.
TEST(NotesHtml, NamedReferencesReadAsInTitles) {
    struct Case {
        const char* name;
        const char* html;
        const char* shown;
    };
    const Case cases[] = {
        {"names after HTML 4", "<p>&check; &star; &Eacute;t&eacute;</p>", "<p>\u2713 \u2606 \u00c9t\u00e9</p>"},
        {"a name HTML 4 read otherwise", "<p>&lang;x&rang;</p>", "<p>\u27e8x\u27e9</p>"},
        {"a name for two characters", "<p>a&NotEqualTilde;b</p>", "<p>a\u2242\u0338b</p>"},
        {"an escaped name stays as written", "<p>&amp;check; &amp;amp;</p>", "<p>&amp;check; &amp;amp;</p>"},
        {"unknown names and letter case stay", "<p>&bogus; &CHECK;</p>", "<p>&amp;bogus; &amp;CHECK;</p>"},
        {"in plain notes", "Done &check;", "<p>Done \u2713</p>"},
        {"in a link's address", "<a href=\"https://e.com/&check;\">x</a>", "<a href=\"https://e.com/\u2713\">x</a>"},
        // As in titles, a name without its ";" is the publisher's "&" and a word.
        {"names without their semicolon",
         "<p>BTC&ETH price, Ford&GT 40, Bold&shy, Good&times, Love&not war, &copy 2024, caf&eacute</p>",
         "<p>BTC&amp;ETH price, Ford&amp;GT 40, Bold&amp;shy, Good&amp;times, Love&amp;not war, &amp;copy 2024, "
         "caf&amp;eacute</p>"},
        {"without their semicolon in plain notes", "Bold&shy caf&eacute; https://e.com/j?a=1&reg",
         "<p>Bold&amp;shy caf\u00e9 https://e.com/j?a=1&amp;reg</p>"},
        {"names without their semicolon in an address",
         "<a href=\"https://e.com/j?a=1&reg_id=5&not-before=2&copy_id=3\">https://e.com/j?a=1&reg</a>",
         "<a href=\"https://e.com/j?a=1&amp;reg_id=5&amp;not-before=2&amp;copy_id=3\">https://e.com/j?a=1&amp;reg</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotesHtml::sanitized(c.html), c.shown);
    }
}

TEST(NotesHtml, OnlyWebLinksOpen) {
    for (const char* link : {"http://a.example", "HTTPS://a.example/x"})
        EXPECT_TRUE(NotesHtml::isWebLink(link)) << link;
    for (const char* link : {"", "https://", "ftp://a.example", "javascript:alert(1)", "file:///tmp/x", "mailto:a@b",
                             " https://a.example"}) {
        EXPECT_FALSE(NotesHtml::isWebLink(link)) << link;
    }
}

TEST(NotesHtml, DeepNestingStaysBounded) {
    std::string html;
    for (int i = 0; i < 5000; ++i) html += "<b>";
    html += "deep";
    const auto shown = NotesHtml::sanitized(html);
    EXPECT_LT(shown.size(), 1000u);
}

}  // namespace
}  // namespace velmarin
