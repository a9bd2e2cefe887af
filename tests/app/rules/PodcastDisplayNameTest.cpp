#include "rules/PodcastDisplayName.h"

#include <gtest/gtest.h>

namespace velmarin::app {
namespace {

TEST(PodcastDisplayNameTest, TitleOrWhereTheFeedLives) {
    struct Case {
        const char* name;
        const char* title;
        const char* feed;  // nullptr: no feed address
        const char* shown;
    };
    const Case cases[] = {
        {"a title wins", "Loopback Show", "https://feeds.example.com/show.xml", "Loopback Show"},
        {"a title is shown as it stands", " Show ", "https://feeds.example.com/show.xml", " Show "},
        {"empty title: host and path", "", "https://feeds.example.com/show.xml", "feeds.example.com/show.xml"},
        {"blank title counts as empty", " \n\t", "https://example.com/rss", "example.com/rss"},
        {"two feeds of one host differ", "", "https://example.com/other/rss", "example.com/other/rss"},
        {"trailing slashes dropped", "", "https://example.com/feed/", "example.com/feed"},
        {"host only", "", "https://example.com", "example.com"},
        {"port kept", "", "http://127.0.0.1:8080/feed.xml", "127.0.0.1:8080/feed.xml"},
        {"IPv6 host in brackets", "", "http://[::1]:8080/feed.xml", "[::1]:8080/feed.xml"},
        {"user info left out", "", "https://user:token@example.com/feed", "example.com/feed"},
        {"query and fragment left out", "", "https://example.com/feed?key=secret#top", "example.com/feed"},
        {"no feed address", "", nullptr, "Untitled Podcast"},
        {"an address without host", "", "urn:isbn:123", "Untitled Podcast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto feed = c.feed ? Url::parseAbsolute(c.feed) : std::nullopt;
        if (c.feed) {
            ASSERT_TRUE(feed.has_value());
        }
        EXPECT_EQ(PodcastDisplayName::of(c.title, feed), c.shown);
    }
}

}  // namespace
}  // namespace velmarin::app
