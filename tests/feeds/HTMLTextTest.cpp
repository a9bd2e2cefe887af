/*
 * Runs pieces of HTML through HTMLText and compares the result byte for byte. plainText is the
 * whole conversion: it drops scripts and styles, turns breaks, blocks and list items into newlines
 * and dashes, strips the remaining tags, decodes references and collapses white space.
 * decodeEntities does the reference step alone and withTagsReplaced handles a single kind of tag,
 * so each can be checked by itself. The last test takes its expected text from feedtext::Pattern,
 * and so holds the hand-written tag reading to the meaning of a regular expression.
 */
#include "feeds/HTMLText.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "feeds/FeedPattern.h"

namespace velmarin {
namespace {

// The escaped markup row fixes the order of the steps: tags are stripped before references are
// decoded. The other way round, the decoded brackets would be taken for tags and the text the
// publisher meant to show would lose them.
TEST(HTMLTextTest, PlainText) {
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    // Newlines come from both ends of a block. Between two paragraphs the closing tag gives one
    // and the opening tag another, hence the blank line; those at the start and end of the text
    // are trimmed. In the nested script row, the first opening tag runs to the first closing tag,
    // which leaves "c", a stray closing tag that is stripped, and "d".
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
        {"script after white space in the tag", "< Style>a</style>b<\n\tscript>c</script>d", "bd"},
        {"script after a no-break space in the tag", "<\u00a0script>x</script>y", "y"},
        {"script written with the long s", "<\u017fcript>x</script>y", "y"},
        {"the word script outside a tag stays", "a script <b>here</b>", "a script here"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::plainText(c.html), c.expected) << c.name;
}

// A "<" that cannot begin a tag is text: what lies between it and the next ">"
// stays. Tags still go, wherever such a "<" stands beside them.
TEST(HTMLTextTest, ALessThanSignThatBeginsNoTagIsText) {
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    // Whether a sign begins a tag depends on the character right after it: a letter, slash,
    // exclamation mark or question mark does, while a space, digit or equals sign does not. So "3
    // <five and 7> 2" loses everything between the brackets. Breaks, blocks, list items, scripts
    // and styles are looser and allow white space after the bracket, unlike the b tag in the row
    // with a space inside.
    const Case cases[] = {
        {"before a space", "Why 3 < 5 and 7 > 2", "Why 3 < 5 and 7 > 2"},
        {"escaped in the notes", "Why 3 &lt; 5 and 7 &gt; 2", "Why 3 < 5 and 7 > 2"},
        {"before a digit", "a <5 and b> c", "a <5 and b> c"},
        {"before an equals sign", "x <= y and y >= z", "x <= y and y >= z"},
        {"before a tab", "3 <\t5 > 2", "3 < 5 > 2"},
        {"before a line break", "3 <\n5 > 2", "3 <\n5 > 2"},
        {"a space inside the brackets", "< b>bold</b>", "< b>bold"},
        {"beside real tags", "<p>3 < 5</p><b>and</b> 7 > 2", "3 < 5\nand 7 > 2"},
        {"a tag right after it", "1 <<b>2</b>", "1 2"},
        {"tags strip", "<b>bold</b> <i class=\"x\">it</i> <a href='u'>link</a>", "bold it link"},
        {"comments and doctypes strip", "<!DOCTYPE html><!-- note -->x<?php y ?>", "x"},
        {"closing and self-closing tags strip", "a</span>b<img src=x/>c", "abc"},
        {"a letter after it begins a tag", "3 <five and 7> 2", "3 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::plainText(c.html), c.expected) << c.name;
}

// Descriptions made of thousands of tags that never close still come out whole.
TEST(HTMLTextTest, UnclosedTagsInBulk) {
    // With no closing tag anywhere, a search to the end of the text from each of the 100000
    // openings would make the work grow with the square of their number.
    std::string scripts;
    for (int i = 0; i < 100000; ++i) scripts += "<script>";
    EXPECT_EQ(HTMLText::plainText(scripts + "x"), "x");
    // The first opening tag pairs with the single closing one, so all the openings between them go
    // as script content.
    EXPECT_EQ(HTMLText::plainText(scripts + "x</script>y"), "y");

    std::string items;
    for (int i = 0; i < 100000; ++i) items += "<li";
    // The text holds one closing bracket, so the first opening runs up to it across all the others
    // and the whole row is a single list item.
    EXPECT_EQ(HTMLText::plainText(items + ">x"), "- x");
    // Without that bracket no tag is complete, so every byte stays as text.
    EXPECT_EQ(HTMLText::plainText(items + "x"), items + "x");
}

// Space runs are found eight bytes at a time: a run, a lone space or a
// no-break space must come out the same wherever it falls in such a word.
TEST(HTMLTextTest, SpaceRunsAtEveryOffset) {
    struct Case {
        const char* name;
        const char* run;
        const char* expected;  // the run between two words
    };
    // A no-break space is the two bytes C2 A0 in UTF-8. The rows with a lone C2 check that the
    // first byte is not taken for white space until the second has been seen.
    const Case cases[] = {
        {"one space stays", " ", " "},
        {"two spaces", "  ", " "},
        {"nine spaces", "         ", " "},
        {"tab", "\t", " "},
        {"no-break space", "\u00a0", " "},
        {"mixed run", " \u00a0\t \u00a0\u00a0 ", " "},
        {"no-break spaces in a row", "\u00a0\u00a0", " "},
        {"lone lead byte stays", "\xc2", "\xc2"},
        {"lead byte before a space", "\xc2 ", "\xc2 "},
        {"words with single spaces", " x y z ", " x y z "},
    };
    for (const auto& c : cases) {
        // The head grows from 1 to 18 letters, so the run starts at each position of an eight-byte
        // word at least twice.
        for (std::size_t offset = 0; offset < 18; ++offset) {
            // Words longer than eight bytes after each run, so that the run
            // meets the word-at-a-time reading on both sides.
            const std::string head(offset + 1, 'a'), middle(9, 'b'), tail(9, 'c');
            // The run appears twice with nine letters between, so one text tests two positions. It
            // stands between words in both places, which keeps trimming at the ends of the text
            // out of the result.
            const std::string html = head + c.run + middle + c.run + tail;
            EXPECT_EQ(HTMLText::plainText(html), head + c.expected + middle + c.expected + tail)
                << c.name << " after " << head.size() << " letters";
        }
    }
}

// Summaries are kept with every episode: one made from markup-heavy notes
// does not keep a buffer the size of the markup.
TEST(HTMLTextTest, PlainTextKeepsNoMarkupSizedBuffer) {
    std::string html;
    // Seven bytes a round make 70000 bytes of markup around a single letter of text.
    for (int i = 0; i < 10000; ++i) html += "<b></b>";
    const std::string text = HTMLText::plainText(html + "x");
    EXPECT_EQ(text, "x");
    // The capacity shows what the string still holds in memory; comparing the text alone would not
    // reveal a leftover buffer.
    EXPECT_LT(text.capacity(), 1000u);
}

TEST(HTMLTextTest, DecodeEntities) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // What cannot be decoded stays exactly as written. 55357 is the surrogate D83D, which is no
    // character by itself, and hex 110000 is one past the last Unicode code point. In the row with
    // two ampersands, the first matches nothing and must not swallow the second, which begins a
    // real reference. Tags pass through, since this step does not strip them.
    const Case cases[] = {
        {"named", "Tom &amp; Jerry &hellip;", "Tom & Jerry \u2026"},
        {"accented names", "&eacute;&ntilde;&ccedil;", "\u00e9\u00f1\u00e7"},
        {"surrogate left alone", "&#55357;", "&#55357;"},
        {"too large left alone", "&#99999999999;", "&#99999999999;"},
        {"beyond unicode left alone", "&#x110000;", "&#x110000;"},
        {"names are exact", "&Amp;&AMP;", "&Amp;&"},
        {"unknown name", "&unknown;", "&unknown;"},
        {"no semicolon where the name needs one", "&hellip x", "&hellip x"},
        {"hex marker without digits", "&#x;&#;", "&#x;&#;"},
        {"ampersand before a reference", "&&amp;", "&&"},
        {"reference at the very end", "a&lt;", "a<"},
        {"tags untouched", "<b>&lt;</b>", "<b><</b>"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::decodeEntities(c.text), c.expected) << c.name;
}

// Titles and notes reach these steps already unescaped once: a "&" there is
// the publisher's own, as in an address written out in plain text or a word
// joined by "&". A name counts only with its ";", whatever follows it, in
// both operations alike.
TEST(HTMLTextTest, NamesCountOnlyWithTheirSemicolon) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // None of these texts holds a tag, a no-break space or a run of white space, so both
    // operations must give the same result and one expected value serves for the two.
    const Case cases[] = {
        {"an address's query", "https://e.com/t?id=5&region=us", "https://e.com/t?id=5&region=us"},
        {"times before a letter", "?a=1&timestamp=60", "?a=1&timestamp=60"},
        {"sect before a letter", "?a=1&section=2", "?a=1&section=2"},
        {"copy before a letter", "&copyright=3 &copyright", "&copyright=3 &copyright"},
        {"not before a letter", "Love&nothing", "Love&nothing"},
        {"names right before =", "&currency= &center= &degree= &notify= &gte=",
         "&currency= &center= &degree= &notify= &gte="},
        {"a name that is the whole run before =", "?a=1&copy=2&lt=3", "?a=1&copy=2&lt=3"},
        {"before a letter or digit", "&copyx &copy2024 &amp2", "&copyx &copy2024 &amp2"},
        {"names before _ and -", "https://e.com/j?a=1&reg_id=5&not-before=2&copy_id=3",
         "https://e.com/j?a=1&reg_id=5&not-before=2&copy_id=3"},
        {"an address ending in a name", "https://e.com/j?a=1&reg", "https://e.com/j?a=1&reg"},
        {"words joined by &", "BTC&ETH price, Ford&GT 40, Good&times, Love&not war",
         "BTC&ETH price, Ford&GT 40, Good&times, Love&not war"},
        {"a word that names an invisible character", "Bold&shy", "Bold&shy"},
        {"before a space", "&copy 2024", "&copy 2024"},
        {"at the very end", "caf&eacute", "caf&eacute"},
        {"a short name at the very end", "a&gt", "a&gt"},
        {"amp before a space", "Fish &amp x", "Fish &amp x"},
        {"before punctuation", "&copy, &lt.", "&copy, &lt."},
        {"with its semicolon", "caf&eacute; &copy; 2024", "caf\u00e9 \u00a9 2024"},
        {"with its semicolon before a letter", "&copy;2024 &amp;region=eu", "\u00a92024 &region=eu"},
    };
    for (const auto& c : cases) {
        // Checked through the full conversion and then through the decoding step alone, so the two
        // cannot come to treat names differently.
        EXPECT_EQ(HTMLText::plainText(c.text), c.expected) << c.name;
        EXPECT_EQ(HTMLText::decodeEntities(c.text), c.expected) << c.name;
    }
}

// Show notes and titles use any of HTML's named references, most of them
// for the letters of languages other than English.
TEST(HTMLTextTest, PlainTextDecodesEveryNamedReference) {
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    // Some names stand for two characters, and their UTF-8 can be longer than the reference. The
    // five bytes of nGt with its ampersand and semicolon become six, so code that writes the
    // result over its own input would run ahead of what it has read. The row with two shorter
    // references before it tests the same growth once there is room to spare.
    const Case cases[] = {
        {"letters of other languages", "&Uuml;ber &agrave; la f&ecirc;te, Stra&szlig;e",
         "\u00dcber \u00e0 la f\u00eate, Stra\u00dfe"},
        {"currency and quotes", "&euro;5 &pound;3 &laquo;x&raquo;", "\u20ac5 \u00a33 \u00abx\u00bb"},
        {"names with digits", "&frac12; &sup2; &there4;", "\u00bd \u00b2 \u2234"},
        {"letter case tells names apart", "&Eacute;&eacute;&EAcute;", "\u00c9\u00e9&EAcute;"},
        {"a name for two characters", "a&NotEqualTilde;b", "a\u2242\u0338b"},
        {"two characters longer than their name", "&nGt;&nLt;&amp;", "\u226b\u20d2\u226a\u20d2&"},
        {"longer than its name after shorter ones", "&lt;&lt;&nGt;x", "<<\u226b\u20d2x"},
        {"names without their semicolon", "&copy 2024, caf&eacute", "&copy 2024, caf&eacute"},
        {"a name runs into letters and digits", "&copy2024 &notit; &amp=", "&copy2024 &notit; &amp="},
        {"longest name wins", "&notin; &not;", "\u2209 \u00ac"},
        {"no name goes without its semicolon", "&hellip &euro x", "&hellip &euro x"},
        {"unknown name", "&unknown; &bogus;", "&unknown; &bogus;"},
        {"letters past the longest name", "&CounterClockwiseContourIntegralX;", "&CounterClockwiseContourIntegralX;"},
        {"names of the small table keep their characters",
         "&amp;&lt;&gt;&quot;&apos;&hellip;&mdash;&ndash;&lsquo;&rsquo;&ldquo;&rdquo;&copy;&reg;&trade;&bull;"
         "&eacute;&egrave;&aacute;&iacute;&oacute;&uacute;&ntilde;&uuml;&ouml;&auml;&ccedil;x&nbsp;y",
         "&<>\"'\u2026\u2014\u2013\u2018\u2019\u201c\u201d\u00a9\u00ae\u2122\u2022"
         "\u00e9\u00e8\u00e1\u00ed\u00f3\u00fa\u00f1\u00fc\u00f6\u00e4\u00e7x y"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLText::plainText(c.html), c.expected) << c.name;

    // Many references longer than their names in a long text.
    std::string html, expected;
    // Each round turns ten bytes into seven: the first reference grows from five to six and the
    // second shrinks from five to one. The very first reference has no earlier saving to draw on.
    for (int i = 0; i < 2000; ++i) {
        html += "&nGt;&amp;";
        expected += "\u226b\u20d2&";
    }
    EXPECT_EQ(HTMLText::plainText(html), expected);
}

// Each tag step reads plain ASCII tags itself and leaves other tags to its
// pattern; whatever the markup, the result is what the pattern alone gives.
// Unicode spaces, letters that fold to ASCII ones (the Kelvin sign, the long s),
// bad UTF-8 and tags that close late or never are mixed in on purpose.
TEST(HTMLTextTest, TagStepsDoWhatTheirPatternsDo) {
    using Kind = HTMLText::TagStepKind;
    // The pattern and the replacement spell out what a kind means. The replacement is given to the
    // pattern alone; withTagsReplaced chooses its own, and the two must agree.
    struct Step {
        Kind kind;
        const char* pattern;
        const char* replacement;
    };
    // The word boundary after a name decides near misses. "li-x" counts as a list item because a
    // hyphen ends the word, while "li2", "li_x" and "link" do not. Closing tags and breaks take no
    // attributes, so nothing but white space, or a slash for a break, may stand before their
    // bracket.
    const Step steps[] = {
        {Kind::lineBreak, R"(<\s*br\s*/?\s*>)", "\n"},
        {Kind::blockEnd, R"(<\s*/\s*(p|div|li|h[1-6]|tr|blockquote|ul|ol)\s*>)", "\n"},
        {Kind::listItem, R"(<\s*li\b[^>]*>)", "- "},
        {Kind::blockStart, R"(<\s*(p|h[1-6]|blockquote)\b[^>]*>)", "\n"},
    };
    // These list inputs and no answers, since the pattern supplies those. The literal with the 1c
    // byte is split in two because a hex escape takes as many hex digits as follow, and the "b" of
    // "br" would be read as one more.
    const std::string written[] = {
        "a<br>b<BR/>c< br / >d<br\t\n>e<brx>f<br/x>",
        "</p></ P ></div></li></h1></h6></h7></tr></blockquote></ul></ol></pre></p",
        "<li><LI class=x><link><li_x><li2><li-x><li\n>",
        "<p><P class='x'><pre><h2 id=a><h0><blockquote cite=u><blockquotes><p_",
        "<li <br>x>",
        "<p <li>>",
        "</ li\v>",
        "<\x1c"
        "br>",
        "<br\x1f>",
        "<br\u00a0>",
        "<\u2003li>",
        "</\u0085p>",
        "<li\u00e9>",
        "<p\u00e9 x>",
        "<li x\u00e9>",
        "</bloc\u212aquote>",
        "<bloc\u212aquote x>",
        "<\u017fcript>",
        "<li \xff>",
        "<li\xc3>",
        "<p \xe2\x82>",
        "<\xff</div>",
        "<\xc3<li>",
        "<\xe2\x82<p>",
        "<li<li<li>",
        "<<li>>",
        "<li",
        "li>",
        "<>",
    };
    // Both angle brackets appear twice among the 40 pieces and so are drawn twice as often, which
    // yields more texts with tags in them. Pieces also join up: "h" followed by "1" or "6" makes a
    // heading, followed by "9" it does not, and the cut-off byte sequences can land right before a
    // bracket.
    const std::string pieces[] = {
        "<",          "<",      ">",      ">",      "/",      " ",      "\t",     "\n",   "\v",   "\x1c",
        "x",          "_",      "1",      "6",      "9",      "=",      "\"",     "br",   "BR",   "p",
        "P",          "li",     "Li",     "h",      "H",      "div",    "tr",     "ul",   "ol",   "blockquote",
        "BLOCKQUOTE", "\u212a", "\u017f", "\u00a0", "\u2003", "\u0085", "\u00e9", "\xff", "\xc3", "\xe2\x82",
    };
    std::vector<std::string> texts(std::begin(written), std::end(written));
    // The fixed seed makes runs repeatable with the same standard library, so a failing text turns
    // up again.
    std::mt19937 random(36);
    // The upper bound is inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
        texts.push_back(std::move(text));
    }
    // Every kind runs over all the texts, so a tag of one kind is also checked as something the
    // other kinds must leave alone.
    for (const auto& step : steps) {
        const feedtext::Pattern pattern(step.pattern, feedtext::Pattern::ignoreCase);
        int failures = 0;
        for (const auto& text : texts) {
            // The expected text is computed by the pattern for each input. A change to a step's
            // rules therefore has to be made in the pattern above as well.
            const std::string expected = pattern.replaceAll(text, step.replacement);
            const std::string actual = HTMLText::withTagsReplaced(text, step.kind);
            EXPECT_EQ(actual, expected) << step.pattern << " on " << text;
            // Counts just the mismatches and stops at the sixth. The break leaves the loop over
            // texts, so the remaining kinds are still checked.
            if (actual != expected && ++failures > 5) break;  // a few show the fault
        }
    }
}

}  // namespace
}  // namespace velmarin
