/*
 * Pins down how an episode's text key is chosen from its feed fields and how a key becomes a file
 * stem. The key is the guid if it is not empty, else the enclosure address, else the title and
 * publication second joined by a bar. The stem is a fixed-length hash of the key, and the identity
 * of an episode carries that stem.
 */
#include "feeds/ParsedFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace velmarin {
namespace {

using namespace std::chrono;

ParsedEpisode item(std::optional<std::string> guid, std::optional<std::string> enclosure, std::string title,
                   std::optional<Instant> publishedAt) {
    ParsedEpisode episode;
    episode.guid = std::move(guid);
    if (enclosure) episode.enclosureURL = Url::parse(*enclosure);
    episode.title = std::move(title);
    episode.publishedAt = publishedAt;
    return episode;
}

TEST(EpisodeKeyTest, KeyRules) {
    // The extra 0.9 seconds shows that the fraction is dropped, not rounded: the key ends in
    // 1700000000. Likewise -1.5 seconds gives -1, where rounding down would give -2.
    const Instant pilotTime = Instant(microseconds(1'700'000'000'900'000));
    struct Case {
        const char* name;
        ParsedEpisode episode;
        std::string key;
    };
    const Case cases[] = {
        {"guid wins over the enclosure", item("episode-17", "https://cdn.example/a.mp3", "T", pilotTime), "episode-17"},
        {"guid kept exactly as stored", item(" spaced ", std::nullopt, "T", std::nullopt), " spaced "},
        {"enclosure text without guid", item(std::nullopt, "https://cdn.example/a.mp3?x=1", "T", pilotTime),
         "https://cdn.example/a.mp3?x=1"},
        {"empty guid falls through", item("", "https://cdn.example/b.mp3", "T", std::nullopt),
         "https://cdn.example/b.mp3"},
        {"title and whole seconds", item(std::nullopt, std::nullopt, "Pilot", pilotTime), "Pilot|1700000000"},
        {"undated", item(std::nullopt, std::nullopt, "Pilot", std::nullopt), "Pilot|"},
        {"empty title undated", item(std::nullopt, std::nullopt, "", std::nullopt), "|"},
        {"before 1970 toward zero", item(std::nullopt, std::nullopt, "Old", Instant(milliseconds(-1500))), "Old|-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.episode.key(), c.key) << c.name;
}

TEST(EpisodeKeyTest, FileStems) {
    // These are the first 20 hex digits of the SHA-256 of "abc".
    EXPECT_EQ(EpisodeKey::fileStem("abc"), "ba7816bf8f01cfea4141");
    // An empty key, a very long one and bytes that are not UTF-8 must all give a stem of the same
    // form.
    for (const std::string& key : {std::string(), std::string(5000, 'x'), std::string("\xff\xfe")}) {
        const auto stem = EpisodeKey::fileStem(key);
        EXPECT_EQ(stem.size(), 20u);
        EXPECT_TRUE(std::all_of(stem.begin(), stem.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
    }
    EXPECT_NE(EpisodeKey::fileStem(" abc"), EpisodeKey::fileStem("abc"));
    EXPECT_NE(EpisodeKey::fileStem("abc "), EpisodeKey::fileStem("abc"));
}

TEST(EpisodeKeyTest, DescriptionMarkupTakesNoPartInTheKey) {
    auto a = item("g", std::nullopt, "T", std::nullopt);
    auto b = a;
    b.descriptionHTML = "<p>other</p>";
    // The description does count when whole episodes are compared, so the equal keys below are not
    // just a result of equal episodes.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.key(), b.key());
    EXPECT_EQ(a.identity().identityStem, EpisodeKey::fileStem("g"));
}

}  // namespace
}  // namespace velmarin
