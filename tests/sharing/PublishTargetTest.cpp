/*
 * Checks how typed text becomes a site URL, how an id is derived from a URL's text, and how the
 * list of targets is kept in UserDefaults as one JSON string. The storage test drives save and
 * load through a single defaults object, and also sets raw text under the key to see what load
 * makes of it. Its steps depend on their order, since what one step stores is what the next load
 * reads.
 */
#include <gtest/gtest.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include "sharing/PublishTarget.h"
#include "support/Sha256.h"
#include "support/UserDefaults.h"

namespace velmarin {
namespace {

TEST(PublishTargets, TypedAddresses) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  podcasts.example.org \n", "https://podcasts.example.org"},
        {"http://podcasts.example.org:8080/base/?x=1#top", "http://podcasts.example.org:8080/base/?x=1#top"},
        {"HTTPS://Podcasts.Example.org", "HTTPS://Podcasts.Example.org"},
        {"ftp://files.example.org", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"example.org/a?next=://b", std::nullopt},  // holds "://", so no scheme is added, and it has none
        {"has space.example.org", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        const auto url = PublishTargets::siteURL(typed);
        EXPECT_EQ(url ? std::optional(url->text()) : std::nullopt, expected) << typed;
    }
}

TEST(PublishTargets, StableIDsFollowTheExactText) {
    const auto site = *Url::parse("https://podcasts.example.org");
    const auto id = PublishTarget::stableID(site);
    EXPECT_EQ(id, PublishTarget::stableID(*Url::parse("https://podcasts.example.org")));
    // The trailing slash is part of the hashed text, so it alone gives another id.
    EXPECT_NE(id, PublishTarget::stableID(*Url::parse("https://podcasts.example.org/")));
    // The digest's first 16 bytes, with no version or variant bits forced.
    std::string hex;
    // Without dashes and capitals the id is 32 hex digits, two for each of 16 bytes. The cast
    // matters because tolower is undefined for a negative char.
    for (const char c : id.text())
        if (c != '-') hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    EXPECT_EQ(hex, sha256Hex("https://podcasts.example.org").substr(0, 32));
}

TEST(PublishTargets, StoredListRoundTripsAndAnyBadElementEmptiesIt) {
    UserDefaults defaults;
    EXPECT_TRUE(PublishTargets::load(defaults).empty());

    const std::vector<PublishTarget> targets = {
        {*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), "Home", *Url::parse("https://home.example.org/")},
        {PublishTarget::stableID(*Url::parse("http://lab.example.org")), "Lab", *Url::parse("http://lab.example.org")},
    };
    PublishTargets::save(targets, defaults);
    EXPECT_EQ(PublishTargets::load(defaults), targets);
    EXPECT_TRUE(defaults.stringValue(PublishTargets::defaultsKey)
                    .starts_with(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Home","site":)"))
        << "compact, upper-case ids, fields in order";

    PublishTargets::save({}, defaults);
    // An empty list is stored as "[]" and the key stays; load gives the same empty result as for a
    // key that was not set.
    EXPECT_EQ(defaults.stringValue(PublishTargets::defaultsKey), "[]");
    EXPECT_TRUE(PublishTargets::load(defaults).empty());

    // The first element is complete and the second lacks its site, so a load that skipped bad
    // elements would return one target here.
    const std::string broken =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Home","site":"https://home.example.org/"},)"
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"No site"}])";
    defaults.set(PublishTargets::defaultsKey, broken);
    EXPECT_TRUE(PublishTargets::load(defaults).empty());
    EXPECT_EQ(defaults.stringValue(PublishTargets::defaultsKey), broken) << "left for the next save to replace";

    defaults.set(PublishTargets::defaultsKey, R"([{"id":"not-a-uuid","name":"x","site":"https://x.example"}])");
    EXPECT_TRUE(PublishTargets::load(defaults).empty());
    defaults.set(PublishTargets::defaultsKey, "{not json");
    EXPECT_TRUE(PublishTargets::load(defaults).empty());
}

}  // namespace
}  // namespace velmarin
