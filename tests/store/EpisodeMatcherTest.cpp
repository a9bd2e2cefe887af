/*
 * Tests how incoming feed items are paired with stored episodes. The helpers build one side each,
 * stored episodes as EpisodeRef and incoming items as EpisodeIdentity, and match returns a map
 * from an item's identity stem to the key of the episode it was paired with. Items without a
 * partner are absent from the map. Further tests feed in whole parsed items and check the title,
 * address and date helpers on their own.
 */
#include "store/Episode.h"
#include "store/EpisodeMatcher.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using namespace std::chrono;
using Result = std::unordered_map<std::string, std::string>;

// Midnight UTC, the common base from which the cases measure their time gaps.
const Instant day = Instant(sys_days(2024y / March / 5));

EpisodeRef stored(std::string key, std::optional<std::string> guid, std::optional<std::string> enclosure,
                  std::string title, std::optional<Instant> publishedAt) {
    ParsedEpisode item;
    item.guid = std::move(guid);
    if (enclosure) item.enclosureURL = Url::parse(*enclosure);
    item.title = std::move(title);
    item.publishedAt = publishedAt;
    Episode episode(item, day);
    // The key is replaced after construction, so a case can choose it freely, such as key "k"
    // beside guid "g". The reference is made last so that it is built from the replaced key.
    episode.key = std::move(key);
    return EpisodeRef(episode);
}

EpisodeIdentity incoming(std::string stem, std::optional<std::string> guid, std::optional<std::string> enclosure,
                         std::string title, std::optional<Instant> publishedAt) {
    std::optional<Url> url;
    if (enclosure) url = Url::parse(*enclosure);
    // The stem is taken as given and not hashed from the other fields. A short one like "s"
    // therefore cannot equal the stem of a stored key, and the case has to be decided by guid,
    // address or title.
    return EpisodeIdentity{std::move(stem), std::move(guid), url, std::move(title), publishedAt};
}

TEST(EpisodeMatcherTest, Rules) {
    struct Case {
        const char* name;
        std::vector<EpisodeIdentity> items;
        std::vector<EpisodeRef> episodes;
        // Maps stems to stored keys. An empty map means that nothing may be paired.
        Result expected;
    };
    // The cases also fix precedence. An exact address beats a bare one: "?v=2" picks k2 although
    // k1 comes first and shares the bare address. An address beats a title even across items: s2
    // gets k by address, and s1, listed earlier with the same title, gets nothing. So title
    // matches cannot be settled item by item before the addresses of later items are known. A
    // stored episode is used up once paired: with two items of guid "g", s1 takes k1 and s2 has to
    // find k2 by another field.
    const Case cases[] = {
        {"nothing incoming", {}, {stored("k", "g", std::nullopt, "T", day)}, {}},
        {"nothing stored", {incoming("s", "g", std::nullopt, "T", day)}, {}, {}},
        {"identity stem wins whatever else differs",
         {incoming(EpisodeKey::fileStem("k"), "other", "https://x/other.mp3", "Other", std::nullopt)},
         {stored("k", "g", "https://x/a.mp3", "T", day)},
         {{EpisodeKey::fileStem("k"), "k"}}},
        {"changed guid, same audio address",
         {incoming("s", "new-guid", "https://x/a.mp3?u=1", "T2", std::nullopt)},
         {stored("k", "old-guid", "https://x/a.mp3?u=1", "T", day)},
         {{"s", "k"}}},
        {"tracking parameters match the bare address",
         {incoming("s", std::nullopt, "https://x/a.mp3?utm=2#t", "T2", std::nullopt)},
         {stored("k", std::nullopt, "https://x/a.mp3?utm=1", "T", day)},
         {{"s", "k"}}},
        {"exact address before bare address",
         {incoming("s", std::nullopt, "https://x/a.mp3?v=2", "", std::nullopt)},
         {stored("k1", std::nullopt, "https://x/a.mp3?v=1", "", day),
          stored("k2", std::nullopt, "https://x/a.mp3?v=2", "", day)},
         {{"s", "k2"}}},
        {"empty guids never match by guid",
         {incoming("s", "", std::nullopt, "A", day)},
         {stored("k", "", std::nullopt, "B", day)},
         {}},
        {"loose title match within 36 hours inclusive",
         {incoming("s", std::nullopt, std::nullopt, " the  SHOW \u00e9pisode", day + hours(36))},
         {stored("k", std::nullopt, std::nullopt, "The Show Episode", day)},
         {{"s", "k"}}},
        {"title one second past 36 hours",
         {incoming("s", std::nullopt, std::nullopt, "The Show", day + hours(36) + seconds(1))},
         {stored("k", std::nullopt, std::nullopt, "The Show", day)},
         {}},
        {"titles both undated agree",
         {incoming("s", std::nullopt, std::nullopt, "T", std::nullopt)},
         {stored("k", std::nullopt, std::nullopt, "T", std::nullopt)},
         {{"s", "k"}}},
        {"one dated one not",
         {incoming("s", std::nullopt, std::nullopt, "T", day)},
         {stored("k", std::nullopt, std::nullopt, "T", std::nullopt)},
         {}},
        {"empty titles match by title",
         {incoming("s", std::nullopt, std::nullopt, "  ", day)},
         {stored("k", std::nullopt, std::nullopt, "", day)},
         {{"s", "k"}}},
        {"first of two items with one guid takes it; second falls to its address",
         {incoming("s1", "g", std::nullopt, "A", day), incoming("s2", "g", "https://x/b.mp3", "B", day)},
         {stored("k1", "g", std::nullopt, "X", day), stored("k2", std::nullopt, "https://x/b.mp3", "Y", day)},
         {{"s1", "k1"}, {"s2", "k2"}}},
        {"a later address match beats an earlier title match",
         {incoming("s1", std::nullopt, std::nullopt, "Same", day),
          incoming("s2", std::nullopt, "https://x/a.mp3", "Other", day)},
         {stored("k", std::nullopt, "https://x/a.mp3", "Same", day)},
         {{"s2", "k"}}},
        {"only the first of two stored episodes with one guid matches by guid",
         {incoming("s1", "g", std::nullopt, "A", day), incoming("s2", "g", std::nullopt, "Second", day)},
         {stored("k1", "g", std::nullopt, "First", day), stored("k2", "g", std::nullopt, "Second", day)},
         {{"s1", "k1"}, {"s2", "k2"}}},
        {"earlier stored episode wins a title tie",
         {incoming("s", std::nullopt, std::nullopt, "T", day)},
         {stored("k1", std::nullopt, std::nullopt, "T", day), stored("k2", std::nullopt, std::nullopt, "T", day)},
         {{"s", "k1"}}},
    };
    // Maps are compared as a whole, so an extra pairing fails a case just as a lacking one does.
    for (const auto& c : cases) EXPECT_EQ(EpisodeMatcher::match(c.items, c.episodes), c.expected) << c.name;
}

TEST(EpisodeMatcherTest, FeedItemsMatchThroughTheirIdentity) {
    ParsedEpisode item;
    item.guid = "k";
    item.title = "T";
    const std::vector<ParsedEpisode> items = {item};
    // The stored episode has no guid or address, and its title differs, so the stem of key "k" is
    // the one link left. The item gets the same stem because its guid is its key.
    const auto result = EpisodeMatcher::match(items, {stored("k", std::nullopt, std::nullopt, "other", day)});
    EXPECT_EQ(result, (Result{{EpisodeKey::fileStem("k"), "k"}}));
}

TEST(EpisodeMatcherTest, Helpers) {
    // Covers four steps at once: ends trimmed, runs of spaces, tabs and newlines reduced to one
    // space, letters lowered, accents removed.
    EXPECT_EQ(EpisodeMatcher::normalizedTitle("  \u00c9cole \t du\nSOIR "), "ecole du soir");
    // A blank title becomes empty, which is why "  " and "" count as the same title in the cases
    // above.
    EXPECT_EQ(EpisodeMatcher::normalizedTitle(" \n "), "");
    // The fragment goes along with the query.
    EXPECT_EQ(EpisodeMatcher::withoutQuery(*Url::parse("https://x/a.mp3?u=1#f")), "https://x/a.mp3");
    EXPECT_TRUE(EpisodeMatcher::datesAgree(std::nullopt, std::nullopt));
    EXPECT_FALSE(EpisodeMatcher::datesAgree(day, std::nullopt));
    EXPECT_TRUE(EpisodeMatcher::datesAgree(day + hours(36), day));
    // The later date stands second here, so the gap must be measured without regard to order; a
    // plain first minus second would be negative and pass. One microsecond over the limit is
    // enough to refuse.
    EXPECT_FALSE(EpisodeMatcher::datesAgree(day, day + hours(36) + microseconds(1)));
}

}  // namespace
}  // namespace velmarin
