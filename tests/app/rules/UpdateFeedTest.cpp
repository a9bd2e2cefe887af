/*
 * Tests reading an update feed, first from bytes in memory and then over HTTP from a local server.
 * feed and feedItem assemble small RSS documents, parse turns them into releases in feed order,
 * newerThan picks the highest version above the current one, and check fetches, parses and picks
 * in one call. An item that can't be used is skipped, while a document that can't be used raises
 * UpdateFeedError, whose text is part of what is tested. No newer release is an empty answer, not
 * an error.
 */
#include "rules/UpdateFeed.h"

#include "rules/UpdatePolicy.h"

#include "kit/LoopbackServer.h"
#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmarin {
namespace {

using Release = UpdateFeed::Release;
using testkit::LoopbackServer;

std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Velmarin</title>" + items +
           "</channel></rss>";
}

// Version and link go in unescaped, so a case can pass an empty or unusable value as it stands;
// extra takes further elements of the item, such as displayVersion.
std::string feedItem(const std::string& version, const std::string& link = "https://example.org/download",
                     const std::string& extra = "") {
    return "<item><version>" + version + "</version><link>" + link + "</link>" + extra + "</item>";
}

TEST(UpdateFeedTest, ReadsTheReleases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Release> releases;
    };
    const Case cases[] = {
        {"two releases in feed order",
         feed(feedItem("1.14.0", "https://example.org/a", "<displayVersion>1.14</displayVersion>") +
              feedItem("1.13.9")),
         {{"1.14.0", "1.14", "https://example.org/a"}, {"1.13.9", "1.13.9", "https://example.org/download"}}},
        {"empty channel", feed(""), {}},
        {"text is trimmed, CDATA read",
         feed("<item><version>\n  1.14.0 </version><link><![CDATA[https://example.org/x]]></link></item>"),
         {{"1.14.0", "1.14.0", "https://example.org/x"}}},
        {"namespaced elements",
         "<rss xmlns:v=\"urn:velmarin\"><channel><item><v:version>2.0</v:version>"
         "<link>http://example.org/</link></item></channel></rss>",
         {{"2.0", "2.0", "http://example.org/"}}},
        {"items without a readable version are passed over",
         feed(feedItem("") + feedItem("soon") + feedItem("1.x") + feedItem("1.15")),
         {{"1.15", "1.15", "https://example.org/download"}}},
        {"links that are not web addresses are passed over",
         feed(feedItem("9.0", "javascript:alert(1)") + feedItem("9.1", "file:///etc/passwd") +
              feedItem("9.2", "/relative") + feedItem("9.3", "") + feedItem("9.4", "http:/no-host/download") +
              feedItem("9.5", "https:///download")),
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(UpdateFeed::parse(test.bytes), test.releases);
    }
}

TEST(UpdateFeedTest, MalformedOrHostileFeedsAreErrors) {
    // Each entity repeats the one before it ten times: a is 10 letters, b 100, c 1,000 and d
    // 10,000, all from a few short lines.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<rss><channel><item><version>&d;</version><link>https://example.org/</link></item></channel></rss>)";
    // The expected message is about the document type, so the feed is turned down for declaring
    // one, whatever the entity points to.
    const std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<rss><channel><item><version>1.0</version><link>&x;</link></item></channel></rss>)";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // any error when null
    };
    // The first 80 characters end inside the channel's title, before any element is closed. The
    // last case is well-formed XML whose filler alone has maxBytes characters, so the markup
    // around it takes it over the limit.
    const Case cases[] = {
        {"empty", "", "The update feed is not valid XML."},
        {"not XML", "{\"version\": \"2.0\"}", "The update feed is not valid XML."},
        {"cut off", feed(feedItem("2.0")).substr(0, 80), "The update feed is not valid XML."},
        // Refused by the parser itself or by the document-type check, depending on libxml2's version.
        {"entity expansion", laughs, nullptr},
        {"external entity", external, "The update feed declares a document type, which is not accepted."},
        {"an HTML page", "<html><body>Not found</body></html>", "The update feed is not an RSS feed."},
        {"RSS without a channel", "<rss version=\"2.0\"></rss>", "The update feed is not an RSS feed."},
        {"too large", feed(std::string(UpdateFeed::maxBytes, ' ')), "The update feed is too large."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            UpdateFeed::parse(test.bytes);
            ADD_FAILURE() << "no error";
        } catch (const UpdateFeedError& error) {
            // The entity case accepts any text, but it must still be an UpdateFeedError; another
            // type would leave the try block and fail the test.
            if (test.message) {
                EXPECT_STREQ(error.what(), test.message);
            }
        }
    }
}

// Damaged copies of a good feed either read or fail with the feed's own error, never otherwise.
TEST(UpdateFeedTest, DamagedFeedsFailCleanly) {
    const std::string good = feed(feedItem("1.14.0", "https://example.org/a", "<displayVersion>1.14</displayVersion>") +
                                  feedItem("1.13.9"));
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run. Plain remainders are used because the results of the library's
    // distributions differ between implementations.
    std::mt19937 random(22);
    for (int round = 0; round < 2'000; ++round) {
        std::string damaged = good;
        const auto edits = 1 + random() % 4;
        for (unsigned edit = 0; edit < edits; ++edit) {
            const auto at = random() % damaged.size();
            switch (random() % 3) {
            case 0: damaged[at] = static_cast<char>(random() % 256); break;
            // erase stops at the end of the string, so a count of up to 8 is fine near the end.
            case 1: damaged.erase(at, 1 + random() % 8); break;
            // The literal holds five visible characters and a null written out, so indices 0 to 5
            // are all meant, and a null byte can land in the middle of the feed.
            default: damaged.insert(at, 1, "<>&;\"\0"[random() % 6]); break;
            }
            // Edits may remove everything, and the next edit takes a remainder by the size, which
            // must not be zero.
            if (damaged.empty()) damaged = "<";
        }
        try {
            // Whatever survives the damage must still keep parse's promises: a version that
            // Version can read and a display text that isn't empty.
            for (const auto& release : UpdateFeed::parse(damaged)) {
                EXPECT_TRUE(Version::parse(release.version).has_value()) << release.version;
                EXPECT_FALSE(release.displayVersion.empty());
            }
        } catch (const UpdateFeedError&) {}
    }
}

TEST(UpdateFeedTest, NewestReleaseAboveTheCurrentVersion) {
    const auto release = [](const char* version) { return Release{version, version, "https://example.org/"}; };
    struct Case {
        const char* name;
        std::vector<Release> releases;
        std::optional<Release> newer;
    };
    const Case cases[] = {
        {"newer", {release("1.14.0")}, release("1.14.0")},
        {"equal", {release("1.13.2")}, std::nullopt},
        {"equal with fewer parts", {release("1.13.2.0")}, std::nullopt},
        {"older", {release("1.13.1"), release("1.2")}, std::nullopt},
        {"newest of several, in any order", {release("1.13.10"), release("1.14"), release("1.13.3")}, release("1.14")},
        {"none", {}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(UpdateFeed::newerThan(test.releases, "1.13.2"), test.newer);
    }
}

// Gives each test its own server and client, with 1.13.2 as the current version throughout.
class UpdateFeedCheckTest : public testing::Test {
protected:
    std::optional<Release> check(const std::string& path) {
        return UpdateFeed::check(client, server.url(path), "1.13.2");
    }

    // Takes a whole address instead of a path, so that a case can use another scheme. Success
    // comes back as "no error", which then fails the caller's comparison and shows up in its
    // output.
    std::string errorOf(const std::string& address) {
        try {
            UpdateFeed::check(client, address, "1.13.2");
        } catch (const UpdateFeedError& error) {
            return error.what();
        }
        return "no error";
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    LoopbackServer server;
    HttpClient client;
};

TEST_F(UpdateFeedCheckTest, AnswersFromTheFeed) {
    server.serve("/newer.xml", LoopbackServer::Response::text(feed(feedItem("1.14.0", "https://example.org/1.14",
                                                                            "<displayVersion>1.14</displayVersion>") +
                                                                   feedItem("1.13.2")),
                                                              200, "application/rss+xml"));
    server.serve("/same.xml", LoopbackServer::Response::text(feed(feedItem("1.13.2")), 200, "application/xml"));

    EXPECT_EQ(check("/newer.xml"), (Release{"1.14.0", "1.14", "https://example.org/1.14"}));
    EXPECT_EQ(check("/same.xml"), std::nullopt);
    // One check makes one request. The assertion on the count also guards the indexing below.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(UpdateFeedCheckTest, FailuresBecomeMessages) {
    server.serve("/broken.xml", LoopbackServer::Response::text("<rss><channel>", 200, "application/xml"));
    server.serve("/gone.xml", LoopbackServer::Response::text("gone", 404));
    // Twice the limit fails while the feed is being read, so the error starts with the reading
    // text and not with the "too large" text that parse gives.
    server.serve("/huge.xml", LoopbackServer::Response::text(std::string(2 * UpdateFeed::maxBytes, 'x')));

    EXPECT_EQ(errorOf(server.url("/broken.xml")), "The update feed is not valid XML.");
    EXPECT_EQ(errorOf(server.url("/gone.xml")), "The update feed answered with status 404.");
    // Only the start is compared; what follows is the detail of the particular failure.
    EXPECT_TRUE(errorOf(server.url("/huge.xml")).starts_with("Couldn't read the update feed: "));
    EXPECT_TRUE(errorOf("ftp://127.0.0.1/appcast.xml").starts_with("Couldn't read the update feed: "));
}

}  // namespace
}  // namespace velmarin
