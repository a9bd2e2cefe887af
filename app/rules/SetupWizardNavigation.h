#pragma once

#include "library/SetupChecklist.h"

#include <optional>
#include <string_view>

namespace velmarin {

// Page moves and the look of the step header of the setup window. The page
// index never leaves 0 to pageCount - 1.
class SetupWizardNavigation {
public:
    static constexpr int pageCount = static_cast<int>(SetupChecklist::allSteps.size());

    enum class Forward { skip, continueOn, done };
    enum class Tone { green, accent, secondary };

    // What the right-hand footer button does on a page: the last page closes
    // the window whatever its status; the others move on.
    static Forward forward(int page, const SetupChecklist& checklist);
    static std::string_view forwardTitle(Forward forward) noexcept;  // "Skip", "Continue", "Done"

    static bool canGoBack(int page) noexcept;
    // The page after Back or after Skip/Continue; the same page where the move is not offered.
    static int back(int page) noexcept;
    static int next(int page) noexcept;
    // A header step button's target; none for an index without a step.
    static std::optional<int> jump(int index) noexcept;

    // One step button of the header.
    struct StepBadge {
        std::string symbol;  // "checkmark.circle.fill" or "{number}.circle"
        Tone symbolTone = Tone::secondary;
        bool emphasised = false;  // semibold title in the primary colour on a tinted capsule
        friend bool operator==(const StepBadge&, const StepBadge&) = default;
    };
    static StepBadge badge(const SetupChecklist::Status& status, bool current);
};

}  // namespace velmarin
