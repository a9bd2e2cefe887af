/*
 * Checks the decisions behind a podcast's feed tab by calling the rules with plain values and
 * comparing what comes back. The title cases follow typed text to either a new title or nothing to
 * store. The feed cases turn an optional address and a privacy flag into a row kind and its text.
 * The last tests cover when the look-up button is enabled, the two audio captions and the refresh
 * note, which gets the current time as an argument.
 */
#include "rules/FeedTabRules.h"

#include <gtest/gtest.h>

namespace velmarin::app {
namespace {

using namespace std::chrono_literals;

TEST(FeedTabRulesTest, CommittedTitles) {
    struct Case {
        const char* name;
        const char* typed;
        const char* stored;
        // Empty means that nothing is to be stored. Blank input ends there, and so does input that
        // equals the stored title once trimmed: " Show " against "Show" gives no rename, while
        // "show" does.
        std::optional<std::string> renamed;
    };
    const Case cases[] = {
        {"blanks and line breaks only", " \n\t ", "Show", std::nullopt},
        {"empty", "", "Show", std::nullopt},
        {"trimmed", "  New Name \n", "Show", "New Name"},
        {"the same text", "Show", "Show", std::nullopt},
        {"the same text with blanks around it", " Show ", "Show", std::nullopt},
        {"letter case only", "show", "Show", "show"},
        {"inner blanks kept", "A  B", "Show", "A  B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedTabRules::titleToCommit(c.typed, c.stored), c.renamed);
    }
}

TEST(FeedTabRulesTest, FeedRowTexts) {
    using Kind = FeedTabRules::FeedRow::Kind;
    struct Case {
        const char* name;
        std::optional<std::string> feed;
        bool isPrivate;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"no feed", std::nullopt, false, Kind::none, "None yet"},
        {"no feed, private", std::nullopt, true, Kind::none, "None yet"},
        {"public feed", "https://feeds.example.com/show.xml?token=1", false, Kind::link,
         "https://feeds.example.com/show.xml?token=1"},
        {"private feed shows its host only", "https://feeds.example.com/show.xml?token=1", true, Kind::privateFeed,
         "Private feed on feeds.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Url> url;
        if (c.feed) url = Url::parse(*c.feed);
        const auto row = FeedTabRules::feedRow(url, c.isPrivate);
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.text, c.text);
    }
}

TEST(FeedTabRulesTest, PrivateFeedWithoutHostNamesTheHost) {
    // A urn address parses but has no authority part, so its host is empty. Both are asserted
    // first, so that the last check really reaches the fallback wording.
    const auto url = Url::parse("urn:isbn:0451450523");
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->host().empty());
    EXPECT_EQ(FeedTabRules::feedRow(url, true).text, "Private feed on the host");
}

TEST(FeedTabRulesTest, LookUpButtonAndCaptions) {
    EXPECT_FALSE(FeedTabRules::lookUpEnabled(" \t", false));
    EXPECT_TRUE(FeedTabRules::lookUpEnabled("\n", false)) << "only spaces and tabs are blank for the button";
    EXPECT_FALSE(FeedTabRules::lookUpEnabled("example.com", true));
    EXPECT_EQ(FeedTabRules::keepAudioCaption(true), "Downloads stay on disk as an archive.");
    EXPECT_EQ(FeedTabRules::keepAudioCaption(false),
              "Audio is deleted once an episode is transcribed; playback then streams from the host.");
}

TEST(FeedTabRulesTest, RefreshedText) {
    // A fixed instant stands in for the clock, so the wording does not depend on the day the test
    // runs.
    const Instant now{std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}};
    EXPECT_EQ(FeedTabRules::refreshedText(std::nullopt, now), "");
    EXPECT_EQ(FeedTabRules::refreshedText(now - 3h, now), "· refreshed 3 hours ago");
}

}  // namespace
}  // namespace velmarin::app
