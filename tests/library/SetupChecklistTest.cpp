#include "library/SetupChecklist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmarin {
namespace {

using Step = SetupChecklist::Step;

// The shape of the application's solution list, as the checklist reads it.
struct FakeSolution {
    std::string name;
};
struct FakeList {
    std::vector<std::pair<int, FakeSolution>> added;
    int defaultID = 0;
    // Id 0 is the built-in solution, which exists without being in added. An id found in neither
    // place gives no value, which lets a default that names nothing be tested.
    std::optional<FakeSolution> solution(int id) const {
        if (id == 0) return FakeSolution{"Copy & Paste with your chatbot"};
        for (const auto& [candidate, solution] : added)
            if (candidate == id) return solution;
        return std::nullopt;
    }
};

TEST(SetupChecklistTest, FreshInstall) {
    const SetupChecklist checklist(std::nullopt, false, SetupChecklist::AISolutions::of(FakeList{}), false, false);
    const auto statuses = checklist.statuses();
    // Nothing is installed, yet the AI step is already done, because the built-in solution needs
    // no setup.
    const std::array<SetupChecklist::Status, 4> expected = {{
        {Step::whisperModel, false, "Download one; large-v3-turbo is the one to pick."},
        {Step::speakerModels, false, "Optional: needed to tell who speaks when."},
        {Step::aiProvider, true, "Copy & Paste with your chatbot (default)"},
        {Step::otherMacs, false, "Off. Velmarin works fine on one computer."},
    }};
    EXPECT_EQ(statuses, expected);
    EXPECT_FALSE(checklist.essentialsDone());
    EXPECT_TRUE(SetupChecklist::shouldOpenOnLaunch(false, checklist));
    // With the first argument true the checklist stays closed even though essentials are missing.
    EXPECT_FALSE(SetupChecklist::shouldOpenOnLaunch(true, checklist));
}

TEST(SetupChecklistTest, Summaries) {
    // The built-in solution counts among the others. Two added ones make three in all; with
    // "Studio" as the default, "2 more" remain.
    const FakeList two{{{1, {"Studio"}}, {2, {"Local"}}}, 1};
    const FakeList one{{{1, {"Studio"}}}, 1};
    // Neither 0 nor 1 has the id 7, so the summary falls back to the built-in solution and counts
    // "Studio" as the 1 more.
    const FakeList unknownDefault{{{1, {"Studio"}}}, 7};
    struct Case {
        const char* name;
        SetupChecklist checklist;
        Step step;
        std::string summary;
    };
    const Case cases[] = {
        {"two added, default among them",
         {std::nullopt, false, SetupChecklist::AISolutions::of(two), false, false},
         Step::aiProvider,
         "Studio (default) and 2 more"},
        {"one added",
         {std::nullopt, false, SetupChecklist::AISolutions::of(one), false, false},
         Step::aiProvider,
         "Studio (default) and 1 more"},
        {"default names no solution",
         {std::nullopt, false, SetupChecklist::AISolutions::of(unknownDefault), false, false},
         Step::aiProvider,
         "Copy & Paste with your chatbot (default) and 1 more"},
        {"both network switches",
         {std::nullopt, false, {}, true, true},
         Step::otherMacs,
         "Accepting jobs \u00b7 Sending work"},
        {"only sending", {std::nullopt, false, {}, false, true}, Step::otherMacs, "Sending work"},
        {"model installed", {"large-v3-turbo", true, {}, false, false}, Step::whisperModel, "large-v3-turbo"},
        {"speaker models", {"m", true, {}, false, false}, Step::speakerModels, "Installed"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.checklist.status(c.step).summary, c.summary) << c.name;

    // A model alone completes the essentials; the missing speaker models are optional and don't
    // make the checklist open.
    const SetupChecklist ready("large-v3-turbo", false, {}, false, false);
    EXPECT_TRUE(ready.essentialsDone());
    EXPECT_FALSE(SetupChecklist::shouldOpenOnLaunch(false, ready));
}

TEST(SetupChecklistTest, Steps) {
    EXPECT_EQ(SetupChecklist::stepFromRaw("whisperModel"), Step::whisperModel);
    // Names are matched with their exact case. The step number below starts at 1, so the last of
    // the four steps is 4.
    EXPECT_EQ(SetupChecklist::stepFromRaw("WhisperModel"), std::nullopt);
    EXPECT_EQ(SetupChecklist::number(Step::otherMacs), 4);
    EXPECT_EQ(SetupChecklist::title(Step::aiProvider), "AI solution");
}

}  // namespace
}  // namespace velmarin
