/*
 * Turns the copy-and-paste sheet's queue position, clipboard and results into texts and button
 * states. The functions share no state and work from their arguments alone; sheetState asks
 * hasNext, so Skip and the close title agree on where the queue ends.
 */
#include "rules/ManualAnalysisRules.h"

#include "analysis/ManualAnalysis.h"
#include "support/ErrorText.h"
#include "support/Text.h"

namespace velmarin::app::ManualAnalysisRules {

bool hasNext(int episodes, int index) { return index < episodes - 1; }

SheetState sheetState(const Position& position) {
    SheetState state;
    // Index 1 of 3 episodes with one answer kept reads "2 of 3 episodes · 1 done".
    if (position.episodes >= 2) {
        state.progress = std::to_string(position.index + 1) + " of " + std::to_string(position.episodes) +
                         " episodes \u00B7 " + std::to_string(position.done) + " done";
    }
    const bool next = hasNext(position.episodes, position.index);
    state.showsSkip = position.episodes >= 2 && next;
    state.closeTitle = position.done == 0 && next ? "Cancel" : "Done";
    state.copyTitle = position.copied ? "Copied" : "Copy Prompt";
    state.copyEnabled = position.hasRequest;
    state.pasteEnabled = position.hasRequest && !position.busy;
    return state;
}

bool isBlankAnswer(const std::optional<std::string>& clipboard) {
    return !clipboard || text::trimmed(*clipboard).empty();
}

std::string applyProblem(const std::exception_ptr& error) {
    // An exception_ptr can only be told apart by rethrowing it. A null pointer and each error
    // other than ManualAnalysisError end up at the general text after the handlers.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ManualAnalysisError&) {
        return std::string(promptPastedProblem);
    } catch (...) {}
    return "That doesn't read as the answer the prompt asked for: " + errorText(error, "An unknown error occurred.") +
           " Copy the chatbot's whole reply, the JSON with its braces, and paste again.";
}

// A number "Rating" of 7 and two people under "Guests" give "Kept: Rating: 7, 2 guests".
std::string summary(const Analysis& analysis, const AnalyzerConfig& config) {
    std::string text = "Kept: ";
    bool first = true;
    for (const auto& dimension : config.dimensions) {
        if (!first) text += ", ";
        first = false;
        const auto values = analysis.valuesFor(dimension.key());
        switch (dimension.kind) {
        case AnalyzerDimension::Kind::number:
        case AnalyzerDimension::Kind::boolean:
            text += dimension.label + ": " + (values.empty() ? std::string("none") : values.front());
            break;
        case AnalyzerDimension::Kind::people:
        case AnalyzerDimension::Kind::term:
            // The local string doesn't hide the namespace of the same name, as lookup before ::
            // ignores variables.
            text += std::to_string(values.size()) + " " + text::lowercased(dimension.label);
            break;
        }
    }
    return text;
}

}  // namespace velmarin::app::ManualAnalysisRules
