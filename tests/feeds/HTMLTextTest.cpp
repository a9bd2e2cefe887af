#include "feeds/HTMLText.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(HTMLTextTest, PlainText) {
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"plain text only collapses", "  a \t b  \n\n\n c ", "a b\n\nc"},
        {"paragraphs", "<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"break", "Line<br>Next", "Line\nNext"},
        {"self-closing break in capitals", "Line<BR />Next", "Line\nNext"},
        {"list", "<ul><li>A</li><li>B</li></ul>", "- A\n- B"},
        {"script dropped", "<script>var a = 1;</script>Hi", "Hi"},
        {"style in capitals dropped", "<STYLE>p {}</STYLE>Hi", "Hi"},
        {"script across lines", "<script type=\"x\">\nif (a < b) {}\n</script >Hi", "Hi"},
        {"no-break spaces collapse", "A&nbsp;&nbsp; B", "A B"},
        {"numeric references", "Fish &amp; Chips &#8212; &#x2014;", "Fish & Chips \u2014 \u2014"},
        {"hex reference either case", "&#X41;&#x41;", "AA"},
        {"escaped markup stays visible", "&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"blank lines collapse", "\n\n  indented\n\n\n\nText  \n\n", "indented\n\nText"},
        {"link is not a list item", "a<link rel=x>b", "ab"},
        {"pre is not a paragraph", "a<pre>b", "ab"},
        {"heading", "<h2>Title</h2>Body", "Title\nBody"},
        {"attributes on blocks", "<p class=\"x\">One</p>", "One"},
        {"unclosed tag survives", "a < b", "a < b"},
        {"empty angle pair survives", "a<>b", "a<>b"},
        {"tag starts at the first angle", "a<<b>c", "ac"},
        {"tabs and no-break spaces form one run", "a \t\u00a0 b", "a b"},
        {"script found in mixed case", "<ScRiPt>x</sCrIpT>y", "y"},
        {"script ends at its first closing tag", "<script>a<script>b</script>c</script>d", "cd"},
        {"unclosed script, closed style after it", "<script>x<style>y</style>z", "xz"},
        {"closing tag of the other name does not end it", "<script>a</style>b</script>c", "c"},
        {"two scripts in a row", "<script>a</script>b<style>c</style>d", "bd"},
        {"script opening tag without its end", "x<script", "x<script"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::plainText(c.html), c.expected) << c.name;
}

// Descriptions made of thousands of tags that never close still come out whole.
TEST(HTMLTextTest, UnclosedTagsInBulk) {
    std::string scripts;
    for (int i = 0; i < 100000; ++i) scripts += "<script>";
    EXPECT_EQ(HTMLText::plainText(scripts + "x"), "x");
    EXPECT_EQ(HTMLText::plainText(scripts + "x</script>y"), "y");

    std::string items;
    for (int i = 0; i < 100000; ++i) items += "<li";
    EXPECT_EQ(HTMLText::plainText(items + ">x"), "- x");
    EXPECT_EQ(HTMLText::plainText(items + "x"), items + "x");
}

TEST(HTMLTextTest, DecodeEntities) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"named", "Tom &amp; Jerry &hellip;", "Tom & Jerry \u2026"},
        {"accented names", "&eacute;&ntilde;&ccedil;", "\u00e9\u00f1\u00e7"},
        {"surrogate left alone", "&#55357;", "&#55357;"},
        {"too large left alone", "&#99999999999;", "&#99999999999;"},
        {"beyond unicode left alone", "&#x110000;", "&#x110000;"},
        {"names are exact", "&AMP;", "&AMP;"},
        {"unknown name", "&unknown;", "&unknown;"},
        {"no semicolon", "&amp x", "&amp x"},
        {"hex marker without digits", "&#x;&#;", "&#x;&#;"},
        {"ampersand before a reference", "&&amp;", "&&"},
        {"reference at the very end", "a&lt;", "a<"},
        {"tags untouched", "<b>&lt;</b>", "<b><</b>"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::decodeEntities(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace velmarin
