#include "rules/PodcastLaunchSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarin::app {
namespace {

PodcastLaunchFlags flags(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "velmarin");
    return PodcastLaunchFlags::of(LaunchArguments(std::move(arguments)));
}

TEST(PodcastLaunchStepsTest, StepsFollowTheFlagsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        PodcastLaunchState state;
        PodcastLaunchSteps expected;
    };
    const PodcastLaunchState fresh{"new", true, false, true};
    const std::vector<Case> cases{
        {"no flags", {}, fresh, {}},
        {"every flag, no episodes yet",
         {"--review-speakers", "--reveal", "hello", "--select-newest", "--identify"},
         {std::nullopt, true, false, true},
         {}},
        {"review opens", {"--review-speakers"}, fresh, {true, {}, {}, false}},
        {"review already shows this podcast", {"--review-speakers"}, {"new", true, true, true}, {}},
        {"reveal selects the newest and finds the phrase",
         {"--reveal", "hello"},
         fresh,
         {false, "new", "hello", false}},
        {"reveal leaves nothing to the select step",
         {"--reveal", "hello", "--select-newest", "--identify"},
         fresh,
         {false, "new", "hello", false}},
        {"reveal of a podcast no longer in the library",
         {"--reveal", "hello", "--select-newest", "--identify"},
         {"new", true, false, false},
         {false, "new", std::nullopt, true}},
        {"reveal without a phrase", {"--select-newest", "--reveal"}, fresh, {false, "new", std::nullopt, false}},
        {"reveal over a selection", {"--reveal", "hello"}, {"new", false, false, true}, {}},
        {"select newest and identify", {"--select-newest", "--identify"}, fresh, {false, "new", std::nullopt, true}},
        {"select newest over a selection", {"--select-newest", "--identify"}, {"new", false, false, true}, {}},
        {"identify alone", {"--identify"}, fresh, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PodcastLaunch::steps(flags(c.arguments), c.state), c.expected) << c.name;
}

TEST(PodcastLaunchStepsTest, RevealTimeIsTheEpisodesFirstHit) {
    auto hit = [](const std::string& key, double start) {
        TranscriptHit h;
        h.episodeKey = key;
        h.segment = {start, start + 3, "hello"};
        return h;
    };
    TranscriptSearchResult result;
    result.episodes = {{"other", "Other", std::nullopt, {hit("other", 5)}, 0},
                       {"new", "New", std::nullopt, {hit("new", 42.5), hit("new", 80)}, 0},
                       {"bare", "Bare", std::nullopt, {}, 2}};
    EXPECT_EQ(PodcastLaunch::revealTime(result, "new"), 42.5);
    EXPECT_EQ(PodcastLaunch::revealTime(result, "bare"), 0);
    EXPECT_EQ(PodcastLaunch::revealTime(result, "missing"), 0);
    EXPECT_EQ(PodcastLaunch::revealTime(TranscriptSearchResult::empty(), "new"), 0);
}

TEST(PodcastLaunchStepsTest, IdentificationRunTakesTheDiarizedEpisodesInTableOrder) {
    std::vector<EpisodeFacts> episodes(5);
    const char* const keys[] = {"a", "b", "c", "d", "e"};
    for (std::size_t i = 0; i < episodes.size(); ++i) {
        episodes[i].key = keys[i];
        // "b" is not diarized yet, "e" failed.
        episodes[i].progress.diarizationState = i == 1   ? DiarizationState::none
                                                : i == 4 ? DiarizationState::failed
                                                         : DiarizationState::done;
    }
    struct Case {
        const char* name;
        std::vector<std::string> table;
        std::string start;
        std::vector<std::string> keys;
        std::size_t index;
    };
    const std::vector<Case> cases{
        {"start in the middle of the table", {"c", "b", "a", "e"}, "a", {"c", "a"}, 1},
        {"start hidden by the filters goes first", {"c", "b", "a"}, "d", {"d", "c", "a"}, 0},
        {"start not diarized goes first", {"a", "b", "c"}, "b", {"b", "a", "c"}, 0},
        {"an empty table", {}, "a", {"a"}, 0},
        {"keys the store no longer holds drop out", {"gone", "a", "d"}, "d", {"a", "d"}, 1},
    };
    for (const Case& c : cases) {
        const IdentificationRun run = PodcastLaunch::identificationRun(c.table, episodes, c.start);
        EXPECT_EQ(run.keys(), c.keys) << c.name;
        EXPECT_EQ(run.index(), c.index) << c.name;
    }
}

}  // namespace
}  // namespace velmarin::app
