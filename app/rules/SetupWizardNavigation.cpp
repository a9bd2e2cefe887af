/*
 * Answers page moves and header badges for the setup window from a page number and the checklist.
 * No state is kept here, so the page passed in is the only position there is. For the footer
 * button, forward() gives the action, forwardTitle() its label and next() the page that follows.
 */
#include "rules/SetupWizardNavigation.h"

#include <string>

namespace velmarin {

SetupWizardNavigation::Forward SetupWizardNavigation::forward(int page, const SetupChecklist& checklist) {
    // Tested first, so the last page gives done without its status being read; statuses() must
    // hold an entry for each earlier page.
    if (page + 1 >= pageCount) return Forward::done;
    const auto statuses = checklist.statuses();
    const auto index = static_cast<std::size_t>(page < 0 ? 0 : page);
    return statuses[index].isDone ? Forward::continueOn : Forward::skip;
}

std::string_view SetupWizardNavigation::forwardTitle(Forward forward) noexcept {
    switch (forward) {
    case Forward::skip: return "Skip";
    case Forward::continueOn: return "Continue";
    case Forward::done: return "Done";
    }
    return {};
}

bool SetupWizardNavigation::canGoBack(int page) noexcept { return page > 0 && page < pageCount; }

int SetupWizardNavigation::back(int page) noexcept { return canGoBack(page) ? page - 1 : page; }

// A page outside the range comes back unchanged, so -1 stays -1.
int SetupWizardNavigation::next(int page) noexcept { return page >= 0 && page + 1 < pageCount ? page + 1 : page; }

std::optional<int> SetupWizardNavigation::jump(int index) noexcept {
    if (index < 0 || index >= pageCount) return std::nullopt;
    return index;
}

SetupWizardNavigation::StepBadge SetupWizardNavigation::badge(const SetupChecklist::Status& status, bool current) {
    StepBadge badge;
    badge.emphasised = current;
    if (status.isDone) {
        badge.symbol = "checkmark.circle.fill";
        badge.symbolTone = Tone::green;
    } else {
        badge.symbol = std::to_string(SetupChecklist::number(status.step)) + ".circle";
        badge.symbolTone = current ? Tone::accent : Tone::secondary;
    }
    return badge;
}

}  // namespace velmarin
