/*
 * Checks when the getting-started banner shows and what its five steps say for a given set of
 * facts. A test fills a Facts value and passes it to the rules, which answer with a yes or no for
 * the banner or an indexable list of steps. The order of that list matters, since the tests
 * address steps by position: Whisper model, transcription, AI solution, dimensions, analysis. A
 * last test pins the key under which the hidden flag is kept.
 */
#include "rules/GettingStartedRules.h"

#include <gtest/gtest.h>

namespace velmarin::app {
namespace {

using GettingStartedRules::Action;
using GettingStartedRules::Facts;

// Baseline with a model, a solution and ten transcribable episodes, but nothing transcribed or
// analyzed yet. Cases change single facts from here, so a new default in this function shifts the
// expectations of many of them.
Facts ready() {
    Facts facts;
    facts.episodes = 10;
    facts.transcribable = 10;
    facts.whisperModel = "base.en";
    facts.canAnalyze = true;
    facts.solutionName = "Work";
    return facts;
}

TEST(GettingStartedRulesTest, WhenTheBannerShows) {
    struct Case {
        const char* name;
        bool dismissed;
        std::int64_t episodes, transcribed, analyzed;
        bool shown;
    };
    // The banner goes away by itself once there is at least one transcript and one analysis. Three
    // transcripts with no analysis keep it, two analyses with no transcript keep it, and one of
    // each ends it although two episodes are still untouched.
    const Case cases[] = {
        {"a new podcast", false, 3, 0, 0, true},
        {"no episodes", false, 0, 0, 0, false},
        {"all transcribed, none analyzed", false, 3, 3, 0, true},
        {"analyses imported without transcripts", false, 3, 0, 2, true},
        {"one of each: done by itself", false, 3, 1, 1, false},
        {"hidden for good", true, 3, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Facts facts;
        facts.dismissed = c.dismissed;
        facts.episodes = c.episodes;
        facts.transcribed = c.transcribed;
        facts.analyzed = c.analyzed;
        EXPECT_EQ(GettingStartedRules::shouldShow(facts), c.shown);
    }
}

TEST(GettingStartedRulesTest, StepsOfANewPodcastWithoutModels) {
    // Apart from the episode count the facts keep their defaults, which describe an installation
    // with no speech-to-text model and no AI solution.
    Facts facts;
    facts.episodes = 4;
    const auto steps = GettingStartedRules::steps(facts);
    EXPECT_EQ(steps[0].title, "Whisper model");
    EXPECT_EQ(steps[0].detail, "Download one in Settings");
    EXPECT_EQ(steps[0].button, "Open Settings…");
    EXPECT_EQ(steps[1].detail, "Every episode, or right-click a few");
    EXPECT_FALSE(steps[1].buttonEnabled) << "no speech-to-text model, even while nothing runs";
    EXPECT_EQ(steps[2].detail, "Add an API key in Settings");
    EXPECT_EQ(steps[2].action, Action::openSettings);
    EXPECT_EQ(steps[3].action, Action::analyzerTab);
    EXPECT_FALSE(steps[3].done);
    EXPECT_FALSE(steps[4].buttonEnabled);
}

TEST(GettingStartedRulesTest, StepValuesAndButtons) {
    struct Case {
        const char* name;
        Facts facts;
        int step;  // index
        bool done;
        std::string detail;
        bool buttonEnabled;
    };
    // Applies one change to a fresh copy of the baseline, so cases cannot affect one another.
    auto with = [](auto change) {
        Facts facts = ready();
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"model chosen", ready(), 0, true, "base.en", true},
        {"ready to transcribe", ready(), 1, false, "Every episode, or right-click a few", true},
        {"transcribing", with([](Facts& f) { f.transcriptionsRunning = true; }), 1, false, "Running…", false},
        {"no episode has audio", with([](Facts& f) { f.transcribable = 0; }), 1, false,
         "Every episode, or right-click a few", false},
        {"all transcribed", with([](Facts& f) { f.transcribed = 10; }), 1, true, "10 of 10", true},
        {"solution ready", ready(), 2, true, "Work", true},
        {"dimensions never done", with([](Facts& f) { f.analyzed = 10; }), 3, false,
         "Hosts, guests, topics: tune them for this show", true},
        {"nothing transcribed: no analysis", ready(), 4, false, "Tag every transcribed episode", false},
        {"transcribed, no key", with([](Facts& f) {
             f.transcribed = 2;
             f.canAnalyze = false;
         }),
         4, false, "Tag every transcribed episode", false},
        {"ready to analyze", with([](Facts& f) { f.transcribed = 2; }), 4, false, "Tag every transcribed episode",
         true},
        {"analyzing", with([](Facts& f) {
             f.transcribed = 2;
             f.analysesRunning = true;
         }),
         4, false, "Running…", false},
        {"more analyzed than transcribed", with([](Facts& f) {
             // The total is the larger of the two counts: 3 analyzed against 1 transcribed reads
             // "3 of 3", not "3 of 1".
             f.transcribed = 1;
             f.analyzed = 3;
         }),
         4, true, "3 of 3", true},
        {"fewer analyzed", with([](Facts& f) {
             f.transcribed = 5;
             f.analyzed = 3;
         }),
         4, true, "3 of 5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the step out, because the list it is taken from is a temporary that ends with
        // this statement.
        const auto step = GettingStartedRules::steps(c.facts)[static_cast<std::size_t>(c.step)];
        EXPECT_EQ(step.done, c.done);
        EXPECT_EQ(step.detail, c.detail);
        EXPECT_EQ(step.button.empty(), c.done) << "a done step has no button";
        // A done step has no button, so the buttonEnabled value in its table row is not compared.
        if (!c.done) {
            EXPECT_EQ(step.buttonEnabled, c.buttonEnabled);
        }
    }
}

TEST(GettingStartedRulesTest, TheHiddenFlagIsKeptPerPodcastInUpperCase) {
    // The letters of the identifier are upper-cased while the prefix keeps its case. A change to
    // either would make flags stored under the old key unreachable.
    EXPECT_EQ(GettingStartedRules::dismissedKey("0a1b2c3d-0000-4000-8000-00000000abcd"),
              "gettingStartedDismissed.0A1B2C3D-0000-4000-8000-00000000ABCD");
}

}  // namespace
}  // namespace velmarin::app
