/*
 * Holds EpisodeFilterIndex against the AnalysisCatalog it is built from: for the same selections
 * both must accept the same episodes. The index is asked by row in the episode list and the
 * catalogue by episode key, so the tests pair the two through the list. Further tests pin down
 * when a built index may be kept and how an episode's type is found.
 */
#include "rules/EpisodeFilterIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EpisodeFactsKit.h"
#include "rules/PodcastViewRules.h"

namespace velmarin::app {
namespace {

using Selection = AnalysisCatalog::Selection;

using testing::analysis;
using testing::episode;

// Five episodes, one never analysed, one analysed twice (the later analysis
// holds), one holding a value only in another dimension, repeats and empty lists.
struct Podcast {
    // The position here is the row number given to matches, so "a" is row 0 and "b" is row 1.
    std::shared_ptr<const std::vector<EpisodeFacts>> episodes = std::make_shared<std::vector<EpisodeFacts>>(
        std::vector<EpisodeFacts>{episode("a"), episode("b"), episode("c"), episode("d"), episode("never")});
    std::shared_ptr<const AnalysisCatalog> catalog = std::make_shared<AnalysisCatalog>(std::vector<Analysis>{
        analysis("a", {{"guests", {"Ann", "Ann"}}, {"topics", {"news"}}}),
        analysis("b", {{"guests", {"Bob"}}, {"topics", {"sport"}}}),
        analysis("b", {{"guests", {"Ann", "Bob"}}, {"topics", {"news", "sport"}}}),
        analysis("c", {{"hosts", {"Bob"}}, {"topics", {}}}),
        analysis("d", {{"guests", {}}}),
        analysis("elsewhere", {{"guests", {"Cy"}}}),
    });
    AnalyzerConfig config = AnalyzerConfig::standard("Show");
};

TEST(EpisodeFilterIndexTest, MatchesAsTheCatalogueItselfDoes) {
    const Podcast podcast;
    const EpisodeFilterIndex index(podcast.episodes, podcast.catalog, podcast.config);
    // The flag in a Selection is true when every chosen value must be held and false when one is
    // enough. No expected answers are listed, because the catalogue supplies them.
    const std::vector<std::pair<const char*, Selections>> cases{
        {"nothing chosen", {}},
        {"a selection without values", {{"guests", Selection{{}, true}}}},
        {"any of", {{"guests", Selection{{"Ann", "Bob"}, false}}}},
        {"every one of", {{"guests", Selection{{"Ann", "Bob"}, true}}}},
        {"a replaced analysis no longer counts", {{"guests", Selection{{"Bob"}, false}}}},
        {"the same text in another dimension", {{"hosts", Selection{{"Ann"}, false}}}},
        {"held only under another dimension", {{"guests", Selection{{"Bob"}, true}}, {"hosts", {{"Bob"}, false}}}},
        {"a value of an episode not in the list", {{"guests", Selection{{"Cy"}, false}}}},
        {"any of, one value nobody holds", {{"guests", Selection{{"Ann", "Zed"}, false}}}},
        {"every one of, one value nobody holds", {{"guests", Selection{{"Ann", "Zed"}, true}}}},
        {"a dimension nobody has", {{"moods", Selection{{"calm"}, false}}}},
        {"two dimensions", {{"guests", Selection{{"Ann"}, false}}, {"topics", Selection{{"sport"}, false}}}},
        {"repeated values", {{"guests", Selection{{"Ann"}, true}}}},
    };
    for (const auto& [name, selections] : cases) {
        // Selections are turned into filters once and then reused for each row.
        const auto filters = index.filters(selections);
        for (std::size_t i = 0; i < podcast.episodes->size(); ++i) {
            const std::string& key = (*podcast.episodes)[i].key;
            EXPECT_EQ(index.matches(i, filters), podcast.catalog->matches(key, selections)) << name << ", " << key;
        }
    }
    // And what that comes to for two of them.
    const auto both = index.filters({{"guests", Selection{{"Ann", "Bob"}, true}}});
    EXPECT_TRUE(index.matches(1, both));
    EXPECT_FALSE(index.matches(0, both));
}

TEST(EpisodeFilterIndexTest, IsMadeAgainForNewListsOrTypeSettingsOnly) {
    const Podcast podcast;
    const EpisodeFilterIndex index(podcast.episodes, podcast.catalog, podcast.config);
    AnalyzerConfig renamed = podcast.config;
    // The description plays no part in filtering, so this change alone must not cost a rebuild.
    renamed.showDescription = "Another show.";
    AnalyzerConfig ruled = podcast.config;
    ruled.episodeTypeRules.push_back({Uuid::random(), "Trailer", "coming soon"});
    AnalyzerConfig aliased = podcast.config;
    // Aliases of episode_type can change which type an episode ends up with, so an index built
    // without them no longer fits.
    aliased.aliases["episode_type"] = AliasTable{};
    aliased.aliases["episode_type"]["Extra"] = "Bonus";
    const auto sameEpisodes = std::make_shared<std::vector<EpisodeFacts>>(*podcast.episodes);

    EXPECT_TRUE(index.isFor(podcast.episodes, podcast.catalog, podcast.config));
    EXPECT_TRUE(index.isFor(podcast.episodes, podcast.catalog, renamed));
    EXPECT_FALSE(index.isFor(podcast.episodes, podcast.catalog, ruled));
    EXPECT_FALSE(index.isFor(podcast.episodes, podcast.catalog, aliased));
    // A list read again is another list, equal or not.
    EXPECT_FALSE(index.isFor(sameEpisodes, podcast.catalog, podcast.config));
    EXPECT_FALSE(index.isFor(podcast.episodes, std::make_shared<AnalysisCatalog>(), podcast.config));
}

// Each episode gets its type from another source. "rule" is a Trailer because its title matches
// the rule, letter case aside, and that beats the analysis saying Interview. "answer" skips the
// blank value and takes Interview, "feed" turns bonus into Bonus, and "plain" falls back to
// Episode.
TEST(EpisodeFilterIndexTest, TypesComeFromRulesAnswersAndTheFeed) {
    auto episodes = std::make_shared<std::vector<EpisodeFacts>>(
        std::vector<EpisodeFacts>{episode("rule", "Coming soon: season two"), episode("answer", "Ask us"),
                                  episode("feed", "Extra bits"), episode("plain", "Chapter one")});
    (*episodes)[2].episodeType = "bonus";
    const auto catalog = std::make_shared<AnalysisCatalog>(
        std::vector<Analysis>{analysis("rule", {{"episode_type", {"Interview"}}}),
                              analysis("answer", {{"episode_type", {"", "Interview"}}})});
    AnalyzerConfig config = AnalyzerConfig::standard("Show");
    config.episodeTypeRules = {{Uuid::random(), "Trailer", "coming soon"}};
    const EpisodeFilterIndex index(episodes, catalog, config);
    EXPECT_EQ(index.types(), (std::vector<std::string>{"Trailer", "Interview", "Bonus", "Episode"}));
    // Asked again, the same list.
    EXPECT_EQ(&index.types(), &index.types());
    const AnalyzerIdentity identity(config, "Show");
    // The flag asks for every value, yet row 1 passes with Interview alone. An episode has one
    // type, so for this dimension several chosen values mean any of them.
    EXPECT_EQ(PodcastViewRules::filteredEpisodes(index, {{"episode_type", Selection{{"Interview", "Trailer"}, true}}},
                                                 false, identity),
              (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace velmarin::app
