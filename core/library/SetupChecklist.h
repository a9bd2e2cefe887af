#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// The four first-run steps, whether each is done with a one-line summary,
// and whether the setup window opens by itself at start-up. Reads and
// writes nothing; the application model builds it on demand.
class SetupChecklist {
public:
    static constexpr std::string_view seenKey = "setupWizardSeen";
    static constexpr std::string_view builtInSolutionName = "Copy & Paste with your chatbot";

    enum class Step { whisperModel, speakerModels, aiProvider, otherMacs };

    static constexpr std::array<Step, 4> allSteps = {Step::whisperModel, Step::speakerModels, Step::aiProvider,
                                                     Step::otherMacs};
    static std::string_view rawValue(Step step) noexcept;
    // Exact raw value ("whisperModel"), letter case included; anything else gives nothing.
    static std::optional<Step> stepFromRaw(std::string_view raw) noexcept;
    static int number(Step step) noexcept;  // position in allSteps plus one
    static std::string_view title(Step step) noexcept;

    // What the checklist needs of the AI-solution list: the default solution's
    // name (absent when the default id names no solution; the built-in one is
    // then shown) and how many solutions the user added.
    struct AISolutions {
        std::optional<std::string> defaultName;
        std::int64_t addedCount = 0;

        // From a list offering solution(id), defaultID and added.
        template <class List>
        static AISolutions of(const List& list) {
            AISolutions solutions;
            if (const auto solution = list.solution(list.defaultID)) solutions.defaultName = solution->name;
            solutions.addedCount = static_cast<std::int64_t>(list.added.size());
            return solutions;
        }

        friend bool operator==(const AISolutions&, const AISolutions&) = default;
    };

    struct Status {
        Step step;
        bool isDone = false;
        std::string summary;

        friend bool operator==(const Status&, const Status&) = default;
    };

    SetupChecklist(std::optional<std::string> whisperModel, bool speakerModelsInstalled, AISolutions aiSolutions,
                   bool acceptsJobs, bool sendsWork);

    std::optional<std::string> whisperModel;  // display name of the selected installed model
    bool speakerModelsInstalled = false;
    AISolutions aiSolutions;
    bool acceptsJobs = false;  // this computer takes jobs from others
    bool sendsWork = false;    // this computer sends work to others

    std::array<Status, 4> statuses() const;
    Status status(Step step) const;
    // A whisper model and the AI step.
    bool essentialsDone() const;

    // Opens by itself only when not yet seen and no whisper model is installed.
    static bool shouldOpenOnLaunch(bool seen, const SetupChecklist& checklist);

    friend bool operator==(const SetupChecklist&, const SetupChecklist&) = default;
};

}  // namespace velmarin
