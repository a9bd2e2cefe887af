/*
 * Fetches feeds from a server on the local machine and checks which address was used, what was
 * sent and how failures are worded. Client tests register answers by path and then call fetchFeed,
 * which either reads the body as a feed or, for a web page, finds a feed link and makes a second
 * request. The result carries the address that was asked for or discovered, even when a redirect
 * supplied the content. The discovery tests at the end need no server: they hand HTML text
 * straight to the link search.
 */
#include "feeds/FeedClient.h"
#include "feeds/FeedError.h"
#include "kit/LoopbackServer.h"
#include "support/CancellationError.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace velmarin {
namespace {

using testkit::LoopbackServer;

// The declaration starts at the very first character, so the tests can put a byte order mark or
// spaces in front and know exactly what precedes the feed.
const std::string feedXML = R"(<?xml version="1.0"?><rss><channel><title>Found</title>
<item><guid>1</guid><title>One</title></item></channel></rss>)";

std::string page(const std::string& head) {
    return "<!DOCTYPE html><html><head>" + head + "</head><body>Hello</body></html>";
}

class FeedClientTest : public ::testing::Test {
protected:
    // Each test gets a new server, so registered paths and the recorded request list start empty.
    LoopbackServer server;
    FeedClient client{HttpClient()};

    // The parse result is dereferenced unchecked, so the path must form a valid address.
    Url address(const std::string& path) const { return *Url::parse(server.url(path)); }

    // Success becomes the text "no error", which lets good and bad cases share one table. Only
    // FeedError is caught; any other exception escapes and fails the calling test.
    std::string errorText(const Url& url) const {
        try {
            client.fetchFeed(url);
        } catch (const FeedError& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(FeedClientTest, ReadsAFeedAndSendsItsHeaders) {
    server.serve("/feed.xml", LoopbackServer::Response::text(feedXML, 200, "application/rss+xml"));
    const auto result = client.fetchFeed(address("/feed.xml"));
    EXPECT_EQ(result.feed.title, "Found");
    EXPECT_EQ(result.feedURL.text(), server.url("/feed.xml"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compared in full, so a change to the client's name or version has to be made here too.
    EXPECT_EQ(requests[0].header("user-agent"), "Velmarin/1.13.2 (Linux podcast client)");
    EXPECT_EQ(requests[0].header("accept"),
              "application/rss+xml, application/xml, text/xml, text/html;q=0.5, */*;q=0.1");
}

TEST_F(FeedClientTest, DiscoversARelativeLinkWithAnEncodedAmpersand) {
    // The page writes the separator as an HTML entity. It has to be decoded before the address is
    // used, or the second parameter would be requested as "amp;b".
    server.serve("/show", LoopbackServer::Response::text(
                              page(R"(<link rel='alternate' type='application/rss+xml' href='/feed.xml?a=1&amp;b=2'>)"),
                              200, "text/html; charset=utf-8"));
    // Registered without a query, yet it is expected to answer the request that carries one.
    server.serve("/feed.xml", LoopbackServer::Response::text(feedXML, 200, "text/xml"));
    const auto result = client.fetchFeed(address("/show"));
    EXPECT_EQ(result.feedURL.text(), server.url("/feed.xml?a=1&b=2"));
    EXPECT_EQ(result.feed.episodes.size(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Checks the request as the server received it, not just the address the client reports.
    EXPECT_EQ(requests[1].target, "/feed.xml?a=1&b=2");
}

TEST_F(FeedClientTest, PrefersRSSOverAnEarlierAtomLink) {
    // The Atom link comes first in the page, so taking the first match would pick it. Nothing is
    // served at that path.
    server.serve("/show", LoopbackServer::Response::text(
                              page(R"(<link rel="alternate" type="application/atom+xml" href="/atom.xml">)"
                                   R"(<link rel="alternate" type="application/rss+xml" href="/rss.xml">)"),
                              200, "text/html"));
    server.serve("/rss.xml", LoopbackServer::Response::text(feedXML, 200, "application/rss+xml"));
    EXPECT_EQ(client.fetchFeed(address("/show")).feedURL.text(), server.url("/rss.xml"));
}

TEST_F(FeedClientTest, RelativeLinksResolveAgainstWhereThePageWasServed) {
    // The page is asked for under /old but served under /new, so "feed.xml" must become
    // /new/feed.xml. Resolving against the address asked for would give /old/feed.xml.
    server.serve("/old/show", LoopbackServer::Response::redirect("/new/show"));
    server.serve("/new/show",
                 LoopbackServer::Response::text(
                     page(R"(<link rel="alternate" type="application/rss+xml" href="feed.xml">)"), 200, "text/html"));
    server.serve("/new/feed.xml", LoopbackServer::Response::text(feedXML, 200, "application/rss+xml"));
    EXPECT_EQ(client.fetchFeed(address("/old/show")).feedURL.text(), server.url("/new/feed.xml"));
}

TEST_F(FeedClientTest, ARedirectedFeedKeepsTheAddressAskedFor) {
    // Even a permanent redirect leaves feedURL alone. A redirect changes the base for links found
    // in a page, as in the test above, but not the reported address of a feed.
    server.serve("/moved.xml", LoopbackServer::Response::redirect("/feed.xml", 301));
    server.serve("/feed.xml", LoopbackServer::Response::text(feedXML, 200, "application/rss+xml"));
    EXPECT_EQ(client.fetchFeed(address("/moved.xml")).feedURL.text(), server.url("/moved.xml"));
}

TEST_F(FeedClientTest, Failures) {
    // A perfectly good feed under an HTML content type: the type sends it to the link search,
    // which finds nothing.
    server.serve("/html-feed", LoopbackServer::Response::text(feedXML, 200, "text/html"));
    // The reverse case: the type says XML, but an html tag near the start of the body makes the
    // client treat it as a page.
    server.serve("/xml-page", LoopbackServer::Response::text(
                                  "<rss><channel><description>&lt;html&gt; <html></description></channel></rss>", 200,
                                  "application/xml"));
    server.serve("/gone", LoopbackServer::Response::text("nope", 404, "text/plain"));
    server.serve("/empty", LoopbackServer::Response::text("", 200, "application/rss+xml"));
    server.serve("/atom",
                 LoopbackServer::Response::text(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title></feed>)",
                                                200, "application/atom+xml"));
    server.serve("/dead-link",
                 LoopbackServer::Response::text(
                     page(R"(<link rel="alternate" type="application/rss+xml" href="/missing">)"), 200, "text/html"));
    server.serve("/api",
                 LoopbackServer::Response::text(R"({"title": "Not a feed", "items": []})", 200, "application/json"));
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one, after 8 of the 16 bytes.
    server.serve("/picture.png",
                 LoopbackServer::Response::text(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 200, "image/png"));
    // The first three bytes are the UTF-8 byte order mark. Here plain words follow it, while
    // /bom-feed puts a real feed behind the same mark, so the mark alone decides nothing.
    server.serve("/plain", LoopbackServer::Response::text("\xEF\xBB\xBF \n  feed goes here", 200, "text/plain"));
    server.serve("/bom-feed", LoopbackServer::Response::text("\xEF\xBB\xBF" + feedXML, 200, "application/xml"));
    server.serve("/spaced-feed", LoopbackServer::Response::text("\n  <rss><channel><title>S</title></channel></rss>",
                                                                200, "application/rss+xml"));
    struct Case {
        const char* name;
        std::string path;
        std::string text;
    };
    // Whole messages are compared because they are shown to users. The dead-link row expects the
    // same text as a feed that is itself missing: the error of the second request comes through
    // unchanged.
    const Case cases[] = {
        {"json is no feed", "/api", "That URL did not return an RSS feed."},
        {"a picture is no feed", "/picture.png", "That URL did not return an RSS feed."},
        {"text after a byte order mark is no feed", "/plain", "That URL did not return an RSS feed."},
        {"a byte order mark before a feed is fine", "/bom-feed", "no error"},
        {"white space before a feed is fine", "/spaced-feed", "no error"},
        {"a feed sent as html is searched, never parsed", "/html-feed", "That page does not link to an RSS feed."},
        {"html early in an xml body makes it a page", "/xml-page", "That page does not link to an RSS feed."},
        {"not found", "/gone",
         "The feed's server refused: not found (HTTP 404). The feed may have moved; check the podcast's website "
         "for the current address."},
        {"empty body", "/empty", "The server returned nothing."},
        {"atom is not read", "/atom", "That URL did not return an RSS feed."},
        {"the discovered link fails", "/dead-link",
         "The feed's server refused: not found (HTTP 404). The feed may have moved; check the podcast's website "
         "for the current address."},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(address(c.path)), c.text) << c.name;
}

// The scheme rule is checked at each way an address can arrive: given by the caller, found as a
// link in a page, and reached through a redirect.
TEST_F(FeedClientTest, OnlyWebAddressesAreRead) {
    EXPECT_EQ(errorText(*Url::parse("file:///etc/passwd")),
              "Only web addresses (http or https) can be read as feeds, not file:///etc/passwd.");
    server.serve("/show", LoopbackServer::Response::text(
                              page(R"(<link rel="alternate" type="application/rss+xml" href="file:///etc/hostname">)"),
                              200, "text/html"));
    EXPECT_EQ(errorText(address("/show")),
              "Only web addresses (http or https) can be read as feeds, not file:///etc/hostname.");
    server.serve("/to-file", LoopbackServer::Response::redirect("file:///etc/hostname"));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(errorText(address("/to-file")).rfind("Only web addresses", 0), 0u);
}

TEST_F(FeedClientTest, AnOversizedBodyStopsWithAClearError) {
    const FeedClient small(HttpClient(), 1024);
    // Without the limit this would be a readable feed, since white space in front is accepted. The
    // 4096 spaces alone exceed the 1024 bytes allowed, so only the size can cause the error.
    server.serve("/big.xml", LoopbackServer::Response::text(std::string(4096, ' ') + feedXML, 200, "text/xml"));
    try {
        small.fetchFeed(address("/big.xml"));
        FAIL() << "read";
    } catch (const FeedError& error) {
        EXPECT_EQ(error.kind(), FeedError::Kind::tooLarge);
    }
}

TEST_F(FeedClientTest, ACancelledCallIsACancellation) {
    // The feed is there and valid, so the stop request is the only reason for the call to throw.
    server.serve("/feed.xml", LoopbackServer::Response::text(feedXML, 200, "application/rss+xml"));
    std::stop_source stop;
    stop.request_stop();
    try {
        client.fetchFeed(address("/feed.xml"), stop.get_token());
        FAIL() << "read";
    } catch (...) {
        // Catches everything and lets isCancellation judge, so an ordinary feed error fails the
        // check. The current exception is only available inside the handler.
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
}

TEST(FeedDiscoveryTest, LinkRules) {
    // The page sits in a folder so the two relative forms differ: "a.xml" becomes /shows/a.xml,
    // while "/a.xml" becomes /a.xml.
    const Url base = *Url::parse("https://example.com/shows/page.html");
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> expected;
    };
    // The search works on text rather than on a parsed document, which is why a link inside a
    // comment counts and why data-rel is taken for rel when it comes first. The rel value is split
    // into words, but the type must match exactly. Duplicates are judged after resolving, so
    // "/a.xml" and its full address are one entry.
    const Case cases[] = {
        {"rel with several words in capitals",
         R"(<LINK REL="Alternate stylesheet" TYPE="application/rss+xml" HREF="a.xml">)",
         {"https://example.com/shows/a.xml"}},
        {"type with parameters does not count",
         R"(<link rel="alternate" type="application/rss+xml; charset=utf-8" href="a.xml">)",
         {}},
        {"same address once",
         R"(<link rel="alternate" type="application/rss+xml" href="/a.xml"><link rel=alternate type=application/rss+xml href=https://example.com/a.xml>)",
         {"https://example.com/a.xml"}},
        {"data-rel before rel decides",
         R"(<link data-rel="icon" rel="alternate" type="application/rss+xml" href="a.xml">)",
         {}},
        {"atom after rss, rss listed first",
         R"(<link rel="alternate" type="application/atom+xml" href="/x.atom"><link rel="alternate" type="application/rss+xml" href="/x.rss">)",
         {"https://example.com/x.rss", "https://example.com/x.atom"}},
        {"atom also listed as rss is not repeated",
         R"(<link rel="alternate" type="application/rss+xml" href="/x"><link rel="alternate" type="application/atom+xml" href="/x">)",
         {"https://example.com/x"}},
        {"missing href", R"(<link rel="alternate" type="application/rss+xml">)", {}},
        {"inside a comment still counts",
         R"(<!-- <link rel="alternate" type="application/rss+xml" href="c.xml"> -->)",
         {"https://example.com/shows/c.xml"}},
        {"not a link tag", R"(<a rel="alternate" type="application/rss+xml" href="a.xml">)", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        // The vectors are compared in order, so the RSS-before-Atom rule is checked along with the
        // addresses.
        for (const auto& link : FeedDiscovery::feedLinks(c.html, base)) texts.push_back(link.text());
        EXPECT_EQ(texts, c.expected) << c.name;
    }
}

TEST(FeedDiscoveryTest, AttributeForms) {
    EXPECT_EQ(FeedDiscovery::attribute("href", R"(<link href = "a b">)"), "a b");
    // The value comes back raw, with the entity still encoded; decoding is a separate step on the
    // way to an address.
    EXPECT_EQ(FeedDiscovery::attribute("href", R"(<link href='x&amp;y'>)"), "x&amp;y");
    EXPECT_EQ(FeedDiscovery::attribute("href", R"(<link href=plain>)"), "plain");
    EXPECT_EQ(FeedDiscovery::attribute("title", R"(<link TITLE="T">)"), "T");
    // A missing attribute is nullopt, which keeps it distinct from one that is present but empty.
    EXPECT_EQ(FeedDiscovery::attribute("href", R"(<link rel="x">)"), std::nullopt);
}

}  // namespace
}  // namespace velmarin
