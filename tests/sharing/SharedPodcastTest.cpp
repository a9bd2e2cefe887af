/*
 * Checks how catalogue podcasts and packages are decoded from JSON: what may be absent, what must
 * be there, and how the records compare and hash. The tests take valid JSON from the fixtures,
 * change or erase a key and hand the result to fromJson. Optional addresses and dates are stored
 * as the text that was sent and parsed when asked for, so a value that does not parse gives an
 * empty result without failing the decoding.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "SharingFixtures.h"
#include "sharing/SharedPodcast.h"
#include "support/RecordDecodingError.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using sharingtest::packageJson;
using sharingtest::podcastJson;

TEST(SharedPodcast, DecodesWithDerivedAddressesAndDates) {
    auto json = podcastJson();
    json["artwork"] = nullptr;
    json["page"] = "not an address";
    // A key the record does not know must not stop the decoding.
    json["packages"][0]["kind-we-ignore"] = true;
    json["packages"][0]["dimensions"][0]["kind"] = "mood";
    json["packages"][0]["approvedAt"] = "2026-03-02T10:00:00.500Z";
    const auto podcast = SharedPodcast::fromJson(json);

    EXPECT_EQ(podcast.id(), "show");
    EXPECT_EQ(podcast.feed()->text(), "https://show.example.org/feed.xml");
    EXPECT_FALSE(podcast.artwork) << "null is absent";
    EXPECT_FALSE(podcast.artworkURL());
    EXPECT_FALSE(podcast.pageURL()) << "text that does not parse";
    ASSERT_TRUE(podcast.package());
    const auto package = *podcast.package();
    EXPECT_EQ(package.dimensions[0], (SharedDimension{"guests", "Guests", "mood"})) << "kinds are stored as sent";
    EXPECT_EQ(package.downloadURL()->text(), "https://cdn.example.org/p.zip");
    EXPECT_EQ(package.exported(), parseIsoDate("2026-03-01T10:00:00Z"));
    EXPECT_EQ(package.approved(), std::nullopt) << "fractional seconds are not accepted";
    EXPECT_EQ(package.approvedAt, "2026-03-02T10:00:00.500Z") << "while the record stays readable";

    // The round trip holds although toJson leaves the artwork out, since a null and a missing key
    // both read as absent.
    EXPECT_EQ(SharedPodcast::fromJson(podcast.toJson()), podcast);
    EXPECT_FALSE(podcast.toJson().contains("artwork"));
}

TEST(SharedPodcast, EmptyPackagesAndMissingOptionals) {
    auto json = podcastJson();
    // An empty array is accepted, while the next test shows that leaving the key out is not.
    json["packages"] = nlohmann::json::array();
    json.erase("homepage");
    json.erase("feedURL");
    const auto podcast = SharedPodcast::fromJson(json);
    EXPECT_FALSE(podcast.package());
    EXPECT_FALSE(podcast.feed());

    auto package = packageJson();
    package.erase("exportedAt");
    EXPECT_FALSE(SharedPackage::fromJson(package).exported());
}

TEST(SharedPodcast, RequiredKeysHaveNoDefaults) {
    for (const char* key : {"isPrivate", "author", "summary", "packages", "slug"}) {
        auto json = podcastJson();
        json.erase(key);
        EXPECT_THROW(SharedPodcast::fromJson(json), RecordDecodingError) << key;
    }
    auto wrongType = podcastJson();
    // The string "false" is not converted to a bool; a wrong type fails like a missing key.
    wrongType["isPrivate"] = "false";
    EXPECT_THROW(SharedPodcast::fromJson(wrongType), RecordDecodingError);

    auto noDownload = packageJson();
    noDownload.erase("download");
    EXPECT_THROW(SharedPackage::fromJson(noDownload), RecordDecodingError) << "\"downloads\" is another key";
    auto nested = podcastJson();
    nested["packages"][0]["dimensions"][0].erase("label");
    EXPECT_THROW(SharedPodcast::fromJson(nested), RecordDecodingError) << "one bad dimension spoils the podcast";
}

TEST(SharedPodcast, EqualityAndHashCoverEveryField) {
    const auto a = SharedPodcast::fromJson(podcastJson());
    auto changed = podcastJson();
    // The fixture says 12, so a and b differ in one number inside the package.
    changed["packages"][0]["downloads"] = 13;
    const auto b = SharedPodcast::fromJson(changed);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, SharedPodcast::fromJson(podcastJson()));
    EXPECT_EQ(std::hash<SharedPodcast>{}(a), std::hash<SharedPodcast>{}(SharedPodcast::fromJson(podcastJson())));
    // Three records go in and two stay, because the third equals a. That needs equal hashes for
    // equal records, but not different ones for a and b.
    const std::unordered_set<SharedPodcast> set{a, b, SharedPodcast::fromJson(podcastJson())};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace velmarin
