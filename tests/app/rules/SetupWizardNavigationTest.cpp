/*
 * Checks the setup wizard's navigation rules: which footer buttons a page offers, where Back, Next
 * and direct jumps lead, and how the header marks each step. Pages are plain indexes from 0 to 3,
 * and the rules take the page and a checklist as arguments, so no wizard object carries state from
 * call to call. The checklist's statuses line up with the pages by index.
 */
#include "rules/SetupWizardNavigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmarin {
namespace {

using Nav = SetupWizardNavigation;
using Forward = Nav::Forward;
using Tone = Nav::Tone;

// Turns four flags into a checklist. An installed Whisper model is represented by a name, a
// missing one by nullopt. The third argument stays empty, and the AI step still counts as done.
SetupChecklist checklist(bool whisper, bool speakers, bool accepts, bool sends) {
    return SetupChecklist(whisper ? std::optional<std::string>("large-v3-turbo") : std::nullopt, speakers, {}, accepts,
                          sends);
}

TEST(SetupWizardNavigationTest, FooterByPageAndStatus) {
    struct Case {
        const char* name;
        int page;
        SetupChecklist checklist;
        bool canGoBack;
        Forward forward;
        const char* title;
    };
    // Each page looks at its own step: page 1 offers Continue with the speaker models present
    // although no Whisper model is. The last page offers Done whatever its status.
    const Case cases[] = {
        {"first page, no model", 0, checklist(false, false, false, false), false, Forward::skip, "Skip"},
        {"first page, model installed", 0, checklist(true, false, false, false), false, Forward::continueOn,
         "Continue"},
        {"speaker page, not installed", 1, checklist(true, false, false, false), true, Forward::skip, "Skip"},
        {"speaker page, installed", 1, checklist(false, true, false, false), true, Forward::continueOn, "Continue"},
        {"AI page is always done", 2, checklist(false, false, false, false), true, Forward::continueOn, "Continue"},
        {"last page, step not done", 3, checklist(false, false, false, false), true, Forward::done, "Done"},
        {"last page, step done", 3, checklist(true, true, true, true), true, Forward::done, "Done"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Nav::canGoBack(test.page), test.canGoBack);
        const auto forward = Nav::forward(test.page, test.checklist);
        EXPECT_EQ(forward, test.forward);
        // The title is taken from the forward action just computed, so the button's wording and
        // what it does are checked as a pair.
        EXPECT_EQ(Nav::forwardTitle(forward), test.title);
    }
}

TEST(SetupWizardNavigationTest, MovesStayWithinThePages) {
    struct Case {
        int page;
        int afterBack;
        int afterNext;
    };
    // The last page offers Done instead of a move, the first no Back.
    const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {3, 2, 3}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.page);
        EXPECT_EQ(Nav::back(test.page), test.afterBack);
        EXPECT_EQ(Nav::next(test.page), test.afterNext);
    }

    // Unlike Back and Next, which stop at the ends, a jump outside 0 to 3 gives no page at all.
    const std::vector<std::optional<int>> jumps = {Nav::jump(-1), Nav::jump(0), Nav::jump(3), Nav::jump(4)};
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list
    // into several macro arguments at its commas.
    EXPECT_EQ(jumps, (std::vector<std::optional<int>>{std::nullopt, 0, 3, std::nullopt}));
}

TEST(SetupWizardNavigationTest, FirstLaunchHeader) {
    const auto statuses = checklist(false, false, false, false).statuses();
    // Symbols count from 1 while indexes count from 0. The third step already has its checkmark,
    // since the AI step is done even with nothing set up.
    const std::vector<Nav::StepBadge> expected = {
        {"1.circle", Tone::accent, true},
        {"2.circle", Tone::secondary, false},
        {"checkmark.circle.fill", Tone::green, false},
        {"4.circle", Tone::secondary, false},
    };
    std::vector<Nav::StepBadge> badges;
    for (std::size_t index = 0; index < statuses.size(); ++index)
        badges.push_back(Nav::badge(statuses[index], index == 0));
    // Compares the length too, so adding or removing a step fails here.
    EXPECT_EQ(badges, expected);

    // A finished download turns the current step's symbol green but keeps it emphasised.
    EXPECT_EQ(Nav::badge(checklist(true, false, false, false).statuses()[0], true),
              (Nav::StepBadge{"checkmark.circle.fill", Tone::green, true}));
}

}  // namespace
}  // namespace velmarin
