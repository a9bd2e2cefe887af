/*
 * Turns the stored setup values into one status per step and decides whether the setup window
 * opens at launch. status() is where a step is judged; statuses(), essentialsDone() and
 * shouldOpenOnLaunch() build on it. Nothing is cached, so a changed field shows in the next call.
 */
#include "library/SetupChecklist.h"

namespace velmarin {

std::string_view SetupChecklist::rawValue(Step step) noexcept {
    switch (step) {
    case Step::whisperModel: return "whisperModel";
    case Step::speakerModels: return "speakerModels";
    case Step::aiProvider: return "aiProvider";
    case Step::otherMacs: return "otherMacs";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<SetupChecklist::Step> SetupChecklist::stepFromRaw(std::string_view raw) noexcept {
    // Searching through rawValue() keeps both directions in agreement; a step left out of allSteps
    // would never be found.
    for (Step step : allSteps)
        if (rawValue(step) == raw) return step;
    return std::nullopt;
}

// Relies on the enumerators counting from 0 in the order of allSteps: whisperModel gives 1,
// otherMacs gives 4.
int SetupChecklist::number(Step step) noexcept { return static_cast<int>(step) + 1; }

std::string_view SetupChecklist::title(Step step) noexcept {
    switch (step) {
    case Step::whisperModel: return "Whisper model";
    case Step::speakerModels: return "Speaker models";
    case Step::aiProvider: return "AI solution";
    case Step::otherMacs: return "Other Computers";
    }
    return {};
}

SetupChecklist::SetupChecklist(std::optional<std::string> whisperModel, bool speakerModelsInstalled,
                               AISolutions aiSolutions, bool acceptsJobs, bool sendsWork)
    : whisperModel(std::move(whisperModel)), speakerModelsInstalled(speakerModelsInstalled),
      aiSolutions(std::move(aiSolutions)), acceptsJobs(acceptsJobs), sendsWork(sendsWork) {}

SetupChecklist::Status SetupChecklist::status(Step step) const {
    switch (step) {
    case Step::whisperModel:
        if (whisperModel) return {step, true, *whisperModel};
        return {step, false, "Download one; large-v3-turbo is the one to pick."};
    case Step::speakerModels:
        if (speakerModelsInstalled) return {step, true, "Installed"};
        return {step, false, "Optional: needed to tell who speaks when."};
    case Step::aiProvider: {
        // An absent default name falls back to the built-in solution, so this step is done in
        // every case. A default named "X" with addedCount 3 reads "X (default) and 3 more"; with 0
        // nothing is appended.
        std::string summary = aiSolutions.defaultName.value_or(std::string(builtInSolutionName)) + " (default)";
        const auto added = aiSolutions.addedCount;
        if (added == 1)
            summary += " and 1 more";
        else if (added > 1)
            summary += " and " + std::to_string(added) + " more";
        return {step, true, summary};
    }
    case Step::otherMacs: {
        if (!acceptsJobs && !sendsWork) return {step, false, "Off. Velmarin works fine on one computer."};
        std::string summary;
        if (acceptsJobs) summary = "Accepting jobs";
        // The dot goes in only after a first part: both flags give "Accepting jobs · Sending
        // work", sendsWork alone gives "Sending work".
        if (sendsWork) summary += std::string(summary.empty() ? "" : " \u00b7 ") + "Sending work";
        return {step, true, summary};
    }
    }
    return {step, false, {}};
}

std::array<SetupChecklist::Status, 4> SetupChecklist::statuses() const {
    return {status(Step::whisperModel), status(Step::speakerModels), status(Step::aiProvider), status(Step::otherMacs)};
}

bool SetupChecklist::essentialsDone() const { return whisperModel && status(Step::aiProvider).isDone; }

bool SetupChecklist::shouldOpenOnLaunch(bool seen, const SetupChecklist& checklist) {
    if (seen) return false;
    // With a model present the AI step decides, and status() reports that step as done, so the
    // window stays closed.
    if (checklist.whisperModel) return !checklist.status(Step::aiProvider).isDone;
    return true;
}

}  // namespace velmarin
