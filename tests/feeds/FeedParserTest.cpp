/*
 * Feeds small XML documents to FeedParser::parse and checks either the ParsedFeed that comes back
 * or the text of the FeedError thrown instead. Many tests write just a fragment: rss wraps it into
 * a complete document, onlyItem also wraps it in an item and hands back the one episode, and
 * errorText turns a refusal into a string to compare. The tests share no state, so they can run in
 * any order. Together they fix which of several competing elements wins, how often text is
 * unescaped, which addresses are kept, and where size, depth and entity growth are cut off.
 */
#include "feeds/FeedError.h"
#include "feeds/FeedParser.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarin {
namespace {

using namespace std::chrono;

std::string rss(const std::string& channel) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
     xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel>)" +
           channel + "</channel></rss>";
}

// Returns the first episode by value, since the feed it came from dies with this call. The count
// is checked with EXPECT because gtest's ASSERT macros need a function returning void. After a
// failed check an empty list still gives a default episode, as calling front on an empty vector is
// undefined.
ParsedEpisode onlyItem(const std::string& itemBody) {
    const auto feed = FeedParser::parse(rss("<title>T</title><item>" + itemBody + "</item>"));
    EXPECT_EQ(feed.episodes.size(), 1u);
    return feed.episodes.empty() ? ParsedEpisode{} : feed.episodes.front();
}

// Gives the message of a refused document. Anything but a FeedError passes through and fails the
// calling test, and a successful parse gives "no error", which none of the expected messages
// contain.
std::string errorText(const std::string& bytes) {
    try {
        FeedParser::parse(bytes);
    } catch (const FeedError& error) {
        return error.what();
    }
    return "no error";
}

TEST(FeedParserTest, ChannelFields) {
    struct Case {
        const char* name;
        std::string channel;
        // Compared as a whole, so a row names just the fields it expects to be set and the rest
        // must still hold their defaults. A row expecting {} therefore proves that nothing was
        // read from its fragment.
        ParsedFeed expected;
    };
    // Blank and empty descriptions differ on purpose. Three spaces count as a description that is
    // present, so the summary is the empty text left after trimming, while an element with no text
    // at all lets itunes:summary supply "Sum".
    const Case cases[] = {
        {"entities in the title", "<title>Tom &amp; Jerry</title>", {.title = "Tom & Jerry"}},
        {"CDATA markup in the title", "<title><![CDATA[<b>Show</b>]]></title>", {.title = "Show"}},
        {"itunes:image wins over image/url",
         R"(<image><url>https://x/a.jpg</url></image><itunes:image href="https://x/b.jpg"/>)",
         {.imageURL = Url::parse("https://x/b.jpg")}},
        {"itunes:image without href leaves image/url",
         R"(<itunes:image/><image><url>https://x/a.jpg</url></image>)",
         {.imageURL = Url::parse("https://x/a.jpg")}},
        {"blank description wins over itunes:summary",
         "<description>   </description><itunes:summary>Sum</itunes:summary>",
         {.summary = ""}},
        {"empty description falls back",
         "<description></description><itunes:summary>Sum</itunes:summary>",
         {.summary = "Sum"}},
        {"author trimmed, homepage",
         "<itunes:author>  Ann \n</itunes:author><link>https://example.com/</link>",
         {.homepage = Url::parse("https://example.com/"), .author = "Ann"}},
        {"blank author is absent", "<itunes:author>  </itunes:author>", {}},
        {"title inside an item's child is not the channel's", "<image><title>Logo</title></image>", {}},
    };
    // The row's name is streamed into the failure, since each row fails at this same line.
    for (const auto& c : cases) EXPECT_EQ(FeedParser::parse(rss(c.channel)), c.expected) << c.name;
}

TEST(FeedParserTest, ItemFields) {
    // Sets nearly every item field at once, with stray spaces, a line break in the guid, mixed
    // case in the episode type and a sign on the season, so each value below also shows how it is
    // cleaned up.
    const auto episode = onlyItem(R"(
        <guid>  abc 
</guid>
        <title>Part <i>one</i> two</title>
        <pubDate>Tue, 05 Mar 2024 10:00:00 +0100</pubDate>
        <description>Desc</description>
        <content:encoded><![CDATA[<p>Show &amp; notes</p>]]></content:encoded>
        <itunes:summary>Sum</itunes:summary>
        <link>https://example.com/1</link>
        <enclosure url="https://x/first.mp3" length="1" type="audio/x"/>
        <enclosure url="https://x/a b.mp3" length=" 42 " type=" audio/mpeg "/>
        <itunes:duration>1:02:03</itunes:duration>
        <itunes:episodeType>Full</itunes:episodeType>
        <itunes:episode> 12 </itunes:episode>
        <itunes:season>+3</itunes:season>
        <itunes:image href="https://x/ep.jpg"/>)");
    EXPECT_EQ(episode.guid, "abc");
    // Text before a child element is dropped: only what follows the last child counts.
    EXPECT_EQ(episode.title, "two");
    // Ten o'clock at an offset of +0100 is nine o'clock UTC, so the offset is subtracted and the
    // instant is kept in UTC.
    EXPECT_EQ(episode.publishedAt, Instant(sys_days(2024y / March / 5) + 9h));
    // Three elements compete for the summary here and content:encoded beats both description and
    // itunes:summary. The summary is its plain text, with the paragraph tags gone and the
    // reference decoded.
    EXPECT_EQ(episode.summary, "Show & notes");
    // The HTML form keeps its tags and its reference as written: CDATA is not unescaped by XML,
    // and decoding it here would change the markup before it is displayed.
    EXPECT_EQ(episode.descriptionHTML, "<p>Show &amp; notes</p>");
    EXPECT_EQ(episode.link, Url::parse("https://example.com/1"));
    // The last enclosure wins, all three attributes together; a space is encoded.
    ASSERT_TRUE(episode.enclosureURL);
    EXPECT_EQ(episode.enclosureURL->text(), "https://x/a%20b.mp3");
    // The length is written with a space on either side, and the type below it too; both are
    // trimmed before use. The first enclosure's length of 1 must not survive.
    EXPECT_EQ(episode.enclosureLength, 42);
    EXPECT_EQ(episode.enclosureType, "audio/mpeg");
    // One hour, two minutes and three seconds: 3600 + 120 + 3 = 3723.
    EXPECT_EQ(episode.duration, 3723.0);
    // Written as "Full" in the feed; the value is stored in lower case.
    EXPECT_EQ(episode.episodeType, "full");
    EXPECT_EQ(episode.episodeNumber, 12);
    // A leading plus sign is accepted, so "+3" reads as 3.
    EXPECT_EQ(episode.seasonNumber, 3);
    EXPECT_EQ(episode.imageURL, Url::parse("https://x/ep.jpg"));
}

TEST(FeedParserTest, ItemEdgeCases) {
    struct Case {
        const char* name;
        std::string body;
        // Each row brings its own checks, because the rows look at different fields and a shared
        // expected value would have to spell out the whole episode.
        std::function<void(const ParsedEpisode&)> check;
    };
    // The numeric rows mark the edges of what is accepted. "12a" is dropped whole and not cut to
    // 12, -1 is kept, and 9223372036854775808, one more than a signed 64-bit integer can hold, is
    // absent and neither wraps nor clamps.
    const Case cases[] = {
        {"blank guid is absent", "<guid>   </guid>", [](const auto& e) { EXPECT_EQ(e.guid, std::nullopt); }},
        {"enclosure without length", R"(<enclosure url="https://x/a.mp3"/>)",
         [](const auto& e) {
             // An enclosure with just an address still counts; the two missing attributes stay
             // absent and do not become zero or empty text.
             EXPECT_EQ(e.enclosureLength, std::nullopt);
             EXPECT_EQ(e.enclosureType, std::nullopt);
         }},
        {"episode number with letters", "<itunes:episode>12a</itunes:episode>",
         [](const auto& e) { EXPECT_EQ(e.episodeNumber, std::nullopt); }},
        {"negative episode number", "<itunes:episode>-1</itunes:episode>",
         [](const auto& e) { EXPECT_EQ(e.episodeNumber, -1); }},
        {"number beyond 64 bits", "<itunes:season>9223372036854775808</itunes:season>",
         [](const auto& e) { EXPECT_EQ(e.seasonNumber, std::nullopt); }},
        {"description before itunes:summary", "<description>D</description><itunes:summary>S</itunes:summary>",
         [](const auto& e) { EXPECT_EQ(e.summary, "D"); }},
        {"itunes:summary as last resort", "<itunes:summary>  S  </itunes:summary>",
         [](const auto& e) {
             // With no other element to draw on, itunes:summary fills both the summary and the
             // show notes, trimmed in each.
             EXPECT_EQ(e.summary, "S");
             EXPECT_EQ(e.descriptionHTML, "S");
         }},
        {"show notes are trimmed", "<description><![CDATA[ \n\t<p>Notes</p>\u00a0\n]]></description>",
         [](const auto& e) {
             // The no-break space after the closing tag goes as well, so trimming covers more than
             // ASCII white space.
             EXPECT_EQ(e.descriptionHTML, "<p>Notes</p>");
             EXPECT_EQ(e.summary, "Notes");
         }},
        // CDATA sections are handed over as written by one of the parser's two readers.
        {"line ends in CDATA and text read as newlines",
         "<description><![CDATA[<p>a\r\nb\rc\r\r\nd</p>\r]]></description><title>x\r\ny\rz</title>",
         [](const auto& e) {
             // A carriage return followed by a line feed becomes one newline, and a lone carriage
             // return becomes one too. The run after "c" is a lone return and then a pair, hence
             // two newlines before "d". The return at the very end is trimmed away.
             EXPECT_EQ(e.descriptionHTML, "<p>a\nb\nc\n\nd</p>");
             EXPECT_EQ(e.title, "x\ny\nz");
         }},
        // The XML layer has unescaped these once; the "&" left is the publisher's own.
        {"escaped ampersands stay as written",
         "<title>Love&amp;nothing</title><description>https://e.com/t?id=5&amp;region=eu&amp;section=2"
         "&amp;timestamp=60</description>",
         [](const auto& e) {
             EXPECT_EQ(e.title, "Love&nothing");
             // With neither guid nor enclosure, the key is built from the title followed by a bar.
             // A title decoded differently would therefore give the episode another key.
             EXPECT_EQ(e.key(), "Love&nothing|");
             // Names such as "reg", "sect" and "times" begin the words after each ampersand.
             // Decoding one without its semicolon would put a symbol into the address.
             EXPECT_EQ(e.summary, "https://e.com/t?id=5&region=eu&section=2&timestamp=60");
         }},
        {"another prefix is another element", "<it:duration xmlns:it=\"x\">90</it:duration>",
         [](const auto& e) { EXPECT_EQ(e.duration, std::nullopt); }},
        {"bad date and duration are absent", "<pubDate>yesterday</pubDate><itunes:duration>1::2</itunes:duration>",
         [](const auto& e) {
             // Neither value can be read, yet the item is still returned: a bad field costs just
             // that field.
             EXPECT_EQ(e.publishedAt, std::nullopt);
             EXPECT_EQ(e.duration, std::nullopt);
         }},
        {"address with percent and hash is encoded", R"(<link>https://x/a 100%#b</link>)",
         [](const auto& e) {
             // ASSERT leaves the lambda alone, not the test, so the rows after this one still run.
             // It guards the dereference on the next line.
             ASSERT_TRUE(e.link);
             // The percent sign has no two hex digits after it, so it is encoded as %25. The hash
             // becomes %23 and so does not start a fragment, and the space becomes %20.
             EXPECT_EQ(e.link->text(), "https://x/a%20100%25%23b");
         }},
    };
    for (const auto& c : cases) {
        // The checks sit inside lambdas, where a failure reports the lambda's own line; the trace
        // adds which row was running. It covers onlyItem's count check as well.
        SCOPED_TRACE(c.name);
        c.check(onlyItem(c.body));
    }
}

// A name without its ";" is the publisher's own "&" and a word: escaped once
// for XML in a title, or as written in CDATA notes, it reads as written, and
// the episode's key with it. A name with its ";" still stands for its character.
TEST(FeedParserTest, AmpersandsBeforeNamesStayAsWritten) {
    // Each text holds an ampersand directly before a name HTML knows, or before a word that starts
    // with one, and none of those names has its semicolon. Every row must come back byte for byte.
    const std::string written[] = {
        "https://e.com/j?a=1&reg_id=5&not-before=2&copy_id=3",
        "https://e.com/j?a=1&reg",
        "BTC&ETH price",
        "Ford&GT 40",
        "Bold&shy",
        "Good&times",
        "Love&not war",
        "&copy 2024, caf&eacute",
    };
    // Writes a text the way XML needs it in element content. Escaping just the ampersand is
    // enough, since none of the texts holds an angle bracket.
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) out += c == '&' ? std::string("&amp;") : std::string(1, c);
        return out;
    };
    for (const auto& text : written) {
        SCOPED_TRACE(text);
        // The same text goes in by both routes, escaped in the title and raw in CDATA. After the
        // XML layer the two are equal, so a difference between the fields would come from the
        // later HTML step.
        const auto episode = onlyItem("<title>" + escaped(text) + "</title><description><![CDATA[" + text +
                                      "]]></description>");
        EXPECT_EQ(episode.title, text);
        // The key is the title plus a bar, so it follows the title exactly; these episodes have no
        // guid or enclosure to take it from.
        EXPECT_EQ(episode.key(), text + "|");
        EXPECT_EQ(episode.summary, text);
        EXPECT_EQ(episode.descriptionHTML, text);
        // The channel's title and summary, which the Feed tab shows.
        const auto feed = FeedParser::parse(
            rss("<title>" + escaped(text) + "</title><description><![CDATA[" + text + "]]></description>"));
        EXPECT_EQ(feed.title, text);
        EXPECT_EQ(feed.summary, text);
    }
    // The title needs two steps: XML turns the escaped ampersand into a plain one, and the HTML
    // step then resolves the name. The notes arrive through CDATA, so they need just the second
    // step. Both end as the same word.
    const auto named = onlyItem("<title>Caf&amp;eacute;</title><description><![CDATA[Caf&eacute;]]></description>");
    EXPECT_EQ(named.title, "Caf\u00e9");
    EXPECT_EQ(named.summary, "Caf\u00e9");
}

// Show notes are trimmed where they were collected; a buffer far larger than
// what is left is not kept with them.
TEST(FeedParserTest, PaddedShowNotesKeepOnlyTheirText) {
    // Puts 100000 spaces before the five letters and as many newlines after them, so the collected
    // text is 200005 bytes before trimming.
    const auto feed = FeedParser::parse(rss("<item><description>" + std::string(100000, ' ') + "Notes" +
                                            std::string(100000, '\n') + "</description></item>"));
    ASSERT_EQ(feed.episodes.size(), 1u);
    EXPECT_EQ(feed.episodes[0].descriptionHTML, "Notes");
    // Trimming a string in place shortens it but keeps its allocation. The capacity is checked
    // because equal text alone would not show 200000 unused bytes held for as long as the episode
    // lives.
    EXPECT_LT(feed.episodes[0].descriptionHTML.capacity(), 1000u);
}

TEST(FeedParserTest, DocumentShapes) {
    // A channel with no items is a valid feed with an empty list, not an error.
    EXPECT_TRUE(FeedParser::parse(rss("<title>Empty</title>")).episodes.empty());

    // RSS 1.0: channel and items are siblings.
    const auto rdf = FeedParser::parse(R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
  <channel rdf:about="x"><title>Old</title><description>D</description></channel>
  <item rdf:about="1"><title>One</title><link>https://x/1</link></item>
  <item rdf:about="2"><title>Two</title></item>
</rdf:RDF>)");
    EXPECT_EQ(rdf.title, "Old");
    // The channel has closed before the first item opens here, so reading cannot stop at the
    // channel's end, and items must be accepted outside it.
    ASSERT_EQ(rdf.episodes.size(), 2u);
    EXPECT_EQ(rdf.episodes[1].title, "Two");

    // The declared encoding is honoured; a byte-order mark is fine.
    EXPECT_EQ(FeedParser::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                "<rss><channel><title>Caf\xe9</title></channel></rss>")
                  .title,
              "Caf\u00e9");
    // The three bytes are the UTF-8 byte-order mark. This document has no XML declaration either,
    // so UTF-8 is the encoding by default.
    EXPECT_EQ(FeedParser::parse("\xEF\xBB\xBF<rss><channel><title>B</title></channel></rss>").title, "B");

    // Items with the same guid are all kept, in order.
    const auto twice = FeedParser::parse(rss("<item><guid>g</guid><title>A</title></item>"
                                             "<item><guid>g</guid><title>B</title></item>"));
    ASSERT_EQ(twice.episodes.size(), 2u);
    // The parser does not merge by guid; a caller that needs unique episodes has to deal with
    // duplicates itself.
    EXPECT_EQ(twice.episodes[1].title, "B");

    // An item never closed before the next one starts is dropped.
    const auto unclosed = FeedParser::parse(rss("<item><title>Lost<item><title>Kept</title></item></title></item>"));
    // The outer title and item do close, but after the inner item has been taken. Those late end
    // tags must not add a second, empty episode.
    ASSERT_EQ(unclosed.episodes.size(), 1u);
    EXPECT_EQ(unclosed.episodes[0].title, "Kept");
}

TEST(FeedParserTest, Failures) {
    // Well-formed XML is not enough: the root decides. An Atom feed and an HTML page get the same
    // message, which differs from the one for broken XML.
    EXPECT_EQ(errorText(R"(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"><title>A</title></feed>)"),
              "That URL did not return an RSS feed.");
    EXPECT_EQ(errorText("<html><body>hi</body></html>"), "That URL did not return an RSS feed.");

    // Damage after the end of rss is ignored; the same damage before it names the line.
    const std::string good = rss("<title>T</title><item><title>A</title></item>");
    // A control character and an unfinished tag follow the closing rss tag. The episode read
    // before them is returned, so an error there does not undo a finished feed.
    EXPECT_EQ(FeedParser::parse(good + "\n\x01\x02 <junk").episodes.size(), 1u);
    const std::string broken = "<rss><channel>\n<title>T</title>\n<item>\x01</item></channel></rss>";
    const std::string text = errorText(broken);
    // Searching backwards from position 0 can match just at the start, so a result of 0 means the
    // text begins with this prefix. The library's own wording in the brackets is left unchecked.
    EXPECT_EQ(text.rfind("The feed is not well-formed XML (", 0), 0u) << text;
    EXPECT_NE(text.find(" at line 3)."), std::string::npos) << text;
    EXPECT_EQ(errorText("<rss><channel><title>T</title></channel>"),
              errorText("<rss><channel><title>T</title></channel>"));
    // A document cut off before rss closes is refused although all that was read up to then was
    // good; half a feed is not returned as a whole one.
    EXPECT_NE(errorText("<rss><channel><title>T</title></channel>").find("at line 1"), std::string::npos);
}

TEST(FeedParserTest, NoExternalEntityIsRead) {
    // Declares one entity with its text inside the document and one that points to a local file.
    // The bars around the second show exactly what it expanded to.
    const std::string xxe = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY secret SYSTEM "file:///etc/hostname"><!ENTITY inner "safe text">]>
<rss><channel><title>&inner;|&secret;|</title></channel></rss>)";
    const auto feed = FeedParser::parse(xxe);
    // The internal entity is replaced by its text and the external one by nothing. The reference
    // is not an error, so a feed carrying such a declaration still reads.
    EXPECT_EQ(feed.title, "safe text||");

    const std::string remoteDtd = R"(<?xml version="1.0"?>
<!DOCTYPE rss SYSTEM "http://127.0.0.1:9/evil.dtd"><rss><channel><title>T</title></channel></rss>)";
    // The document type names a DTD on the local host's port 9. The title comes back without that
    // DTD having to be there.
    EXPECT_EQ(FeedParser::parse(remoteDtd).title, "T");
}

TEST(FeedParserTest, EntityExpansionStaysBounded) {
    // Builds a chain of entities in which each one refers ten times to the one before. Expanding
    // a12 in full would give ten to the twelfth power copies of a0, from a document of a few
    // kilobytes.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    for (int i = 1; i <= 12; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            // Level i names level i - 1, which has already been declared; for i = 1 that is the
            // plain text of a0.
            for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    bomb += "]><rss><channel><title>&a12;</title></channel></rss>";
    // Just the prefix is compared, as the reason in the brackets belongs to the XML library.
    EXPECT_EQ(errorText(bomb).rfind("The feed is not well-formed XML (", 0), 0u);
}

// One large entity referenced many times: a small document that would expand
// to hundreds of megabytes.
TEST(FeedParserTest, RepeatedLargeEntityIsRefused) {
    std::string feed = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY big \"" + std::string(100000, 'x') +
                       "\">]><rss><channel><title>";
    // 5000 references to 100000 bytes would be 500 million bytes of title, while the references
    // themselves add 25000 bytes to the document. There is no nesting, so a limit on entity depth
    // would not stop it.
    for (int i = 0; i < 5000; ++i) feed += "&big;";
    feed += "</title></channel></rss>";
    EXPECT_EQ(errorText(feed),
              "The feed is not well-formed XML (Maximum entity amplification factor exceeded at line 2).");

    // The same entity used a few times is fine.
    std::string few = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY big \"" + std::string(100000, 'x') +
                      "\">]><rss><channel><title>&big;&big;&big;</title></channel></rss>";
    // Three references give 300000 bytes. The limit is on growth, so a large entity used sparingly
    // must expand in full and not be cut short.
    EXPECT_EQ(FeedParser::parse(few).title, std::string(300000, 'x'));

    // The two entities refer to each other, so expansion would not end by itself; it has to be
    // refused as an error.
    const std::string loop = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY a "&b;"><!ENTITY b "&a;">]><rss><channel><title>&a;</title></channel></rss>)";
    EXPECT_EQ(errorText(loop).rfind("The feed is not well-formed XML (", 0), 0u) << errorText(loop);
}

TEST(FeedParserTest, ReferencesInAttributesAndText) {
    // The address uses a named reference, a numeric one for the same ampersand, and an escaped
    // less-than sign. All three are resolved once by the XML layer before the address is parsed.
    const auto item = onlyItem(R"(<enclosure url="http://e.com/a.mp3?x=1&amp;y=2&#38;z=&lt;3" type="audio/mpeg"/>)"
                               R"(<itunes:image href="http://e.com/i.jpg?a=1&amp;b=2"/>)");
    ASSERT_TRUE(item.enclosureURL);
    // Both ampersands come out plain, whereas the less-than sign is not allowed in a URL and is
    // encoded as %3C.
    EXPECT_EQ(item.enclosureURL->text(), "http://e.com/a.mp3?x=1&y=2&z=%3C3");
    // This item has neither guid nor title, so its key is the enclosure's address in encoded form.
    EXPECT_EQ(item.key(), "http://e.com/a.mp3?x=1&y=2&z=%3C3");
    ASSERT_TRUE(item.imageURL);
    EXPECT_EQ(item.imageURL->text(), "http://e.com/i.jpg?a=1&b=2");

    // A literal "&amp;" written as "&amp;amp;" stays one level escaped.
    EXPECT_EQ(onlyItem(R"(<enclosure url="http://e.com/?q=&amp;amp;"/>)").enclosureURL->text(),
              "http://e.com/?q=&amp;");

    // HTML names resolve with the old DOCTYPE (whose DTD is never read) and without any.
    const std::string doctype = R"(<?xml version="1.0"?>
<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" "http://my.netscape.com/publish/formats/rss-0.91.dtd">
<rss version="0.91"><channel><title>Caf&eacute;&nbsp;Bar</title>
<item><title>A&mdash;B</title><enclosure url="http://e.com/caf&eacute;.mp3?a=1&amp;b=2"/></item></channel></rss>)";
    const auto old = FeedParser::parse(doctype);
    EXPECT_EQ(old.title, "Caf\u00e9 Bar");
    ASSERT_EQ(old.episodes.size(), 1u);
    EXPECT_EQ(old.episodes[0].title, "A\u2014B");
    // An HTML name works inside an attribute too. The accented letter is then encoded as its two
    // UTF-8 bytes, C3 and A9.
    EXPECT_EQ(old.episodes[0].enclosureURL->text(), "http://e.com/caf%C3%A9.mp3?a=1&b=2");
    EXPECT_EQ(FeedParser::parse(rss("<title>Caf&eacute;&nbsp;&hellip;</title>")).title, "Caf\u00e9 \u2026");

    // Declared entities inside attribute values, and unknown names still fail.
    EXPECT_EQ(FeedParser::parse(R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY host "e.com">]>
<rss><channel><title>T</title><item><enclosure url="http://&host;/a&#x2e;mp3"/></item></channel></rss>)")
                  .episodes.at(0)
                  .enclosureURL->text(),
              "http://e.com/a.mp3");
    // A name that neither the document nor HTML defines is an error in element text. This differs
    // from CDATA and from text already unescaped once, where such a name stays as written.
    EXPECT_EQ(errorText(rss("<title>&nosuchname;</title>")).rfind("The feed is not well-formed XML (", 0), 0u);
}

TEST(FeedParserTest, CdataKeepsBadBytesAndLargeValues) {
    // The first bad byte is a Latin-1 letter standing alone, the next three are the start of a
    // four-byte character whose last byte is missing, and the final two are a valid pair.
    const auto feed = FeedParser::parse(rss("<title><![CDATA[Caf\xE9 \xF0\x9F\x8E caf\xC3\xA9]]></title>"));
    // One replacement character stands for each broken sequence: the three bytes of the cut-off
    // character give one mark, not three. The valid letter beside them is untouched.
    EXPECT_EQ(feed.title, "Caf\uFFFD \uFFFD caf\u00e9");

    // Above the XML parser's usual ten million byte ceiling, below the feed limit.
    const std::string large(11'000'000, 'a');
    EXPECT_EQ(FeedParser::parse(rss("<title><![CDATA[" + large + "]]></title>")).title.size(), large.size());
    const auto attribute = onlyItem("<enclosure url=\"http://e.com/" + large + "\"/>");
    ASSERT_TRUE(attribute.enclosureURL);
    // The 13 extra characters are the scheme, host and slash before the run of letters. Checking
    // the full size shows that nothing was cut.
    EXPECT_EQ(attribute.enclosureURL->text().size(), large.size() + 13);
}

TEST(FeedParserTest, ItunesElementsAreKnownByNamespace) {
    // Elements are matched by this address and not by their prefix, so the rows below bind it in
    // other ways and expect the same values.
    const std::string uri = "http://www.itunes.com/dtds/podcast-1.0.dtd";
    struct Case {
        const char* name;
        std::string feed;
    };
    const Case cases[] = {
        {"another prefix",
         R"(<rss xmlns:it=")" + uri +
             R"("><channel><title>T</title><it:author>A</it:author>)"
             R"(<item><it:duration>90</it:duration><it:image href="http://e.com/i.jpg"/></item></channel></rss>)"},
        {"default namespace on the elements",
         R"(<rss><channel><title>T</title><author xmlns=")" + uri + R"(">A</author><item><duration xmlns=")" + uri +
             R"(">90</duration><image xmlns=")" + uri + R"(" href="http://e.com/i.jpg"/></item></channel></rss>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto feed = FeedParser::parse(c.feed);
        EXPECT_EQ(feed.author, "A");
        ASSERT_EQ(feed.episodes.size(), 1u);
        EXPECT_EQ(feed.episodes[0].duration, 90.0);
        // The test must stop here if there is no image, since the next line dereferences the
        // optional.
        ASSERT_TRUE(feed.episodes[0].imageURL);
        EXPECT_EQ(feed.episodes[0].imageURL->text(), "http://e.com/i.jpg");
    }
    // The binding ends with its element.
    const auto scoped = onlyItem(R"(<x xmlns:it=")" + uri + R"("/><it:duration>90</it:duration>)");
    // The prefix was bound on an element that has already closed, so it is unbound when duration
    // uses it. The item still reads; the element is just not taken as iTunes' one.
    EXPECT_EQ(scoped.duration, std::nullopt);
}

// A default namespace bound to iTunes on a container reaches RSS's own
// elements below it: they keep their meaning, and only iTunes' names are its.
TEST(FeedParserTest, DefaultItunesNamespaceLeavesRssElementsAlone) {
    // The leading space lets the declaration be appended straight after an element's name.
    const std::string ns = R"( xmlns="http://www.itunes.com/dtds/podcast-1.0.dtd")";
    struct Case {
        const char* container;
        std::string feed;
    };
    // No element here has a prefix, so each one inherits the container's default namespace. Title,
    // guid, link, description and enclosure must still read as RSS, while duration and summary are
    // iTunes names.
    const std::string item = "<title>E</title><guid>g</guid><link>https://x/e</link><description>D</description>"
                             "<enclosure url=\"https://x/e.mp3\"/><duration>90</duration><summary>S</summary>";
    const Case cases[] = {
        {"rss", "<rss" + ns + "><channel><title>T</title><item>" + item + "</item></channel></rss>"},
        {"channel", "<rss><channel" + ns + "><title>T</title><item>" + item + "</item></channel></rss>"},
        {"item", "<rss><channel><title>T</title><item" + ns + ">" + item + "</item></channel></rss>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        const auto feed = FeedParser::parse(c.feed);
        EXPECT_EQ(feed.title, "T");
        ASSERT_EQ(feed.episodes.size(), 1u);
        const auto& episode = feed.episodes[0];
        EXPECT_EQ(episode.title, "E");
        EXPECT_EQ(episode.guid, "g");
        // The description wins over the iTunes summary "S" as it does in an ordinary feed, so the
        // namespace does not change the precedence.
        EXPECT_EQ(episode.summary, "D");
        ASSERT_TRUE(episode.link);
        EXPECT_EQ(episode.link->text(), "https://x/e");
        ASSERT_TRUE(episode.enclosureURL);
        EXPECT_EQ(episode.enclosureURL->text(), "https://x/e.mp3");
        // RSS has no duration element, so this value shows that the inherited namespace is used
        // for the names iTunes defines.
        EXPECT_EQ(episode.duration, 90.0);
    }
}

// Of the names both vocabularies define, a title under an iTunes default
// namespace is still the title, an image is iTunes' one when it has an "href"
// that is not blank and RSS's otherwise, and an author is the author,
// declared there or above.
TEST(FeedParserTest, DefaultItunesNamespaceOnNamesBothDefine) {
    const std::string ns = R"( xmlns="http://www.itunes.com/dtds/podcast-1.0.dtd")";
    // What was read, one field after the other: the channel's title, artwork
    // and author, then the one item's title and artwork.
    const auto read = [](const ParsedFeed& feed) {
        const auto address = [](const std::optional<Url>& url) { return url ? url->text() : std::string("-"); };
        std::string fields = feed.title + " | " + address(feed.imageURL) + " | " + feed.author.value_or("-");
        for (const auto& episode : feed.episodes) fields += " | " + episode.title + " | " + address(episode.imageURL);
        return fields;
    };
    struct Case {
        const char* name;
        std::string channel;
        const char* fields;
    };
    // In the blank href rows the image is treated as RSS's: the channel falls back to the url
    // element inside it, and the item, which has none, ends up without artwork.
    const Case cases[] = {
        {"title declaring it in the channel", "<channel><title" + ns + ">Show</title><item/></channel>",
         "Show | - | - |  | -"},
        {"title declaring it in an item", "<channel><item><title" + ns + ">Ep</title></item></channel>",
         " | - | - | Ep | -"},
        {"RSS image declaring it", "<channel><image" + ns + "><url>https://x/a.jpg</url></image><item/></channel>",
         " | https://x/a.jpg | - |  | -"},
        {"RSS image under it", "<channel" + ns + "><image><url>https://x/a.jpg</url></image><item/></channel>",
         " | https://x/a.jpg | - |  | -"},
        {"image with href under it",
         "<channel" + ns + "><image href=\"https://x/b.jpg\"/><item><image href=\"https://x/e.jpg\"/></item></channel>",
         " | https://x/b.jpg | - |  | https://x/e.jpg"},
        {"image with a blank href and a url under it",
         "<channel" + ns +
             "><image href=\"\"><url>https://x/a.jpg</url></image><item><image href=\" \"/></item>"
             "</channel>",
         " | https://x/a.jpg | - |  | -"},
        {"author under it", "<channel" + ns + "><author>Ann</author><item/></channel>", " | - | Ann |  | -"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(FeedParser::parse("<rss>" + c.channel + "</rss>")), c.fields) << c.name;
}

// Audio, artwork and links are played, fetched or opened later: a feed may
// name only web addresses there, never a local file, a share or another scheme.
TEST(FeedParserTest, AudioArtworkAndLinksAreWebAddressesOnly) {
    struct Case {
        const char* address;
        bool kept;
    };
    // Just http and https pass, in any letter case. The rest are other schemes, plain paths, a
    // relative name and an address without a scheme; surrounding spaces do not help one through.
    const Case cases[] = {
        {"https://x/a.jpg", true},
        {"HTTP://x/a.jpg", true},
        {"file:///dev/zero", false},
        {"file:///etc/passwd", false},
        {"/tmp/fifo", false},
        {"FILE:/etc/passwd", false},
        {"a.jpg", false},
        {"javascript:alert(1)", false},
        {"ftp://x/a.jpg", false},
        {"data:image/png;base64,AA", false},
        {"data:audio/mpeg;base64,AA", false},
        {"file://localhost/etc/passwd", false},
        {"  file:///dev/zero  ", false},
        {"file:///home/me/private mix.mp3", false},
        {"smb://nas/share/a.mp3", false},
        {"sftp://host/a.mp3", false},
        {"rtsp://host/a", false},
        {"//host/a.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string address = c.address;
        // The same address goes into all five places that hold one: link and artwork of the
        // channel, then link, artwork and enclosure of the item. A check left out for one of them
        // shows up in each rejected row.
        const auto feed = FeedParser::parse(rss("<link>" + address + "</link><itunes:image href=\"" + address +
                                                "\"/><item><link>" + address + "</link><itunes:image href=\"" +
                                                address + "\"/><enclosure url=\"" + address + "\"/></item>"));
        // Kept addresses are compared with what Url::parse makes of them, so the capital scheme
        // needs no separate expectation. A refused one must leave the field absent.
        const auto expected = c.kept ? Url::parse(address) : std::nullopt;
        EXPECT_EQ(feed.homepage, expected);
        EXPECT_EQ(feed.imageURL, expected);
        // A refused address does not cost the episode: the item is still listed, without its link,
        // artwork or audio.
        ASSERT_EQ(feed.episodes.size(), 1u);
        EXPECT_EQ(feed.episodes[0].link, expected);
        EXPECT_EQ(feed.episodes[0].imageURL, expected);
        EXPECT_EQ(feed.episodes[0].enclosureURL, expected);
    }
    // An itunes:image that is not kept leaves image/url in use.
    EXPECT_EQ(
        FeedParser::parse(rss(R"(<itunes:image href="file:///dev/zero"/><image><url>https://x/a.jpg</url></image>)"))
            .imageURL,
        Url::parse("https://x/a.jpg"));
}

// A document nested ever deeper is refused at the XML library's own default
// depth, whether or not it would close; a feed nested to just that depth reads.
TEST(FeedParserTest, NestingDepthIsBounded) {
    // Builds a document whose deepest element sits at the given depth. The title is closed before
    // the nesting starts and so adds no level. With closed false the document just stops after the
    // last opening tag.
    const auto nested = [](std::size_t depth, bool closed) {
        // "rss" and "channel" are the first two levels.
        std::string feed = "<rss><channel><title>T</title>";
        // Starts at 2 for the two levels already open, so a depth of 256 adds 254 elements.
        for (std::size_t i = 2; i < depth; ++i) feed += "<x>";
        if (closed)
            for (std::size_t i = 2; i < depth; ++i) feed += "</x>";
        if (closed) feed += "</channel></rss>";
        return feed;
    };
    // The limit itself is still allowed; one level more is refused below.
    EXPECT_EQ(FeedParser::parse(nested(FeedParser::maximumDepth, true)).title, "T");
    const std::string expected =
        "The feed nests its elements more than 256 deep at line 1, deeper than any feed needs, so it was not read. "
        "Make sure the address is the podcast's feed, or ask its publisher to fix it.";
    EXPECT_EQ(errorText(nested(FeedParser::maximumDepth + 1, true)), expected);
    EXPECT_EQ(errorText(nested(200'000, false)), expected);
}

TEST(FeedParserTest, ItemTitleWithComparisonSigns) {
    // The XML layer turns the references into real angle brackets before the title's tags are
    // stripped. The less-than sign is followed by a space and so begins no tag; otherwise the
    // words up to the greater-than sign would vanish.
    EXPECT_EQ(onlyItem("<title>Why 3 &lt; 5 and 7 &gt; 2</title>").title, "Why 3 < 5 and 7 > 2");
}

TEST(FeedParserTest, OversizedBodyIsRefusedBeforeParsing) {
    // One byte over the limit, and nothing but spaces. This is no XML document either, so the kind
    // checked below shows that the size is tested first.
    const std::string huge(FeedParser::maximumFeedBytes + 1, ' ');
    try {
        FeedParser::parse(huge);
        // Reached just when parse returns normally; it records the failure and leaves the test.
        FAIL() << "parsed";
    } catch (const FeedError& error) {
        // The kind is checked as well as the text, so code can tell this refusal from others
        // without comparing messages.
        EXPECT_EQ(error.kind(), FeedError::Kind::tooLarge);
        EXPECT_STREQ(error.what(), "The feed is larger than 64 MiB; it was not read.");
    }
}

}  // namespace
}  // namespace velmarin
