/*
 * Checks the rules around updating: which feed address applies, whether a check may run, whether
 * to relaunch afterwards, the wording of trace lines, and how versions are read and ordered. The
 * address comes from a built-in one and a site kept in UserDefaults; a usable site other than the
 * default replaces the built-in address, but without a built-in address there is no feed at all.
 * Refusal and relaunch are decided from the command-line arguments passed in.
 */
#include "rules/UpdatePolicy.h"

#include "support/UserDefaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

const std::string builtInFeed = "https://exchange.velmarin.app/appcast.xml";

TEST(UpdatePolicyTest, FeedAddressByKeyAndSite) {
    struct Case {
        const char* name;
        std::optional<std::string> builtIn;
        std::optional<std::string> site;  // stored under "exchangeSite"
        std::optional<std::string> feed;
    };
    // "appcast.xml" is put below the site's path whether or not that ends in a slash:
    // ".../velmarin" gives ".../velmarin/appcast.xml". A site that is relative, unreadable or not
    // http falls back to the built-in address instead of turning updates off.
    const Case cases[] = {
        {"no feed key: updates off", std::nullopt, std::nullopt, std::nullopt},
        {"no feed key, another site: still off", std::nullopt, "https://mirror.example.org/", std::nullopt},
        {"site unset", builtInFeed, std::nullopt, builtInFeed},
        {"site not an address", builtInFeed, "not an address", builtInFeed},
        {"site is the default", builtInFeed, "https://exchange.velmarin.app/", builtInFeed},
        {"another site root", builtInFeed, "https://mirror.example.org/", "https://mirror.example.org/appcast.xml"},
        {"another site with a path", builtInFeed, "https://mirror.example.org/velmarin",
         "https://mirror.example.org/velmarin/appcast.xml"},
        {"relative site cannot be fetched", builtInFeed, "mirror/site", builtInFeed},
        {"site that is not http", builtInFeed, "ftp://mirror.example.org/", builtInFeed},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        UserDefaults defaults;
        if (test.site) defaults.set("exchangeSite", *test.site);
        EXPECT_EQ(UpdatePolicy::feedAddress(test.builtIn, defaults), test.feed);
    }
}

TEST(UpdatePolicyTest, ChangedSiteAppliesToTheNextQuestion) {
    // One object is used throughout, so each answer must come from the value stored at that
    // moment. Setting the default site counts as no override, just like no site at all.
    UserDefaults defaults;
    EXPECT_EQ(UpdatePolicy::feedOverride(defaults), std::nullopt);
    defaults.set("exchangeSite", "http://127.0.0.1:8080/");
    EXPECT_EQ(UpdatePolicy::feedOverride(defaults), "http://127.0.0.1:8080/appcast.xml");
    defaults.set("exchangeSite", "https://exchange.velmarin.app/");
    EXPECT_EQ(UpdatePolicy::feedOverride(defaults), std::nullopt);
}

TEST(UpdatePolicyTest, ScriptedRunRefusesOnlyScheduledChecks) {
    using Kind = UpdatePolicy::CheckKind;
    const std::optional<std::string> refused = "A scripted run checks on its own.";
    struct Case {
        Kind kind;
        std::vector<std::string> arguments;
        std::optional<std::string> refusal;
    };
    // A refusal needs both a scheduled check and the exact argument "--check-updates", wherever it
    // stands; "--check-updates=yes" doesn't count. A requested check is let through even in a
    // scripted run.
    const Case cases[] = {
        {Kind::scheduled, {"velmarin"}, std::nullopt},
        {Kind::scheduled, {"velmarin", "--trace", "/tmp/t", "--check-updates"}, refused},
        {Kind::requested, {"velmarin", "--check-updates"}, std::nullopt},
        {Kind::requested, {"velmarin"}, std::nullopt},
        {Kind::scheduled, {"velmarin", "--check-updates=yes"}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments.back());
        EXPECT_EQ(UpdatePolicy::refusal(test.kind, test.arguments), test.refusal);
    }
}

TEST(UpdatePolicyTest, RelaunchUnlessAskedNotTo) {
    EXPECT_TRUE(UpdatePolicy::relaunchAfterInstalling({"velmarin", "--check-updates"}));
    EXPECT_FALSE(UpdatePolicy::relaunchAfterInstalling({"velmarin", "--no-relaunch"}));
}

TEST(UpdatePolicyTest, TraceTexts) {
    // The display version comes first and the full version second, in brackets.
    EXPECT_EQ(UpdatePolicy::foundText("1.14", "1.14.0"), "found 1.14 (1.14.0)");
    EXPECT_EQ(UpdatePolicy::noneText("You're up to date."), "none (You're up to date.)");
    EXPECT_EQ(UpdatePolicy::abortedText("The update feed is not valid XML."),
              "aborted: The update feed is not valid XML.");
    EXPECT_EQ(UpdatePolicy::installingText("1.14"), "installing 1.14");
}

TEST(VersionTest, ParsesOnlyDottedNumbers) {
    // The limits lie at eight parts of nine digits: 999999999 is read and 1234567890 is not, eight
    // parts pass and nine don't. Signs, letters, blanks and empty parts are refused, not skipped.
    const char* valid[] = {"1", "1.13.2", "0.0.1", "999999999", "1.2.3.4.5.6.7.8"};
    for (const char* text : valid) EXPECT_TRUE(Version::parse(text).has_value()) << text;
    const char* invalid[] = {"", "1..2", "1.2.", ".1", "1.2a", "v1.2", " 1", "-1", "1234567890", "1.2.3.4.5.6.7.8.9"};
    for (const char* text : invalid) EXPECT_FALSE(Version::parse(text).has_value()) << text;
}

TEST(VersionTest, ComparesPartByPartAsNumbers) {
    struct Case {
        const char* left;
        const char* right;
        std::strong_ordering order;
    };
    // As text "1.13.10" would sort before "1.13.9"; as numbers 10 is above 9. The shorter version
    // is filled up with zeros, so 1.13 equals 1.13.0 but is below 1.13.0.1.
    const Case cases[] = {
        {"1.14.0", "1.13.2", std::strong_ordering::greater}, {"1.13.10", "1.13.9", std::strong_ordering::greater},
        {"1.13.2", "1.13.2", std::strong_ordering::equal},   {"1.13", "1.13.0", std::strong_ordering::equal},
        {"1.13.1", "1.13.2", std::strong_ordering::less},    {"1.99.99", "2", std::strong_ordering::less},
        {"1.13.0.1", "1.13", std::strong_ordering::greater},
    };
    for (const auto& test : cases) {
        // The parse results are used unchecked, so every text in the table must be a valid
        // version.
        EXPECT_EQ(*Version::parse(test.left) <=> *Version::parse(test.right), test.order)
            << test.left << " vs " << test.right;
    }
}

}  // namespace
}  // namespace velmarin
