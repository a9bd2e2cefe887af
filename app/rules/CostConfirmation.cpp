/*
 * Words the question asked before a paid model runs, and builds the key that tells one model
 * set-up from another.
 */
#include "rules/CostConfirmation.h"

namespace velmarin::app {

std::string CostConfirmation::keyFor(const AnalyzerConfig& config) {
    return std::string(rawValue(config.provider)) + "|" + config.model + "|" + config.effort.value_or("");
}

std::string CostConfirmation::title() const {
    const std::string verb = work == Work::analyze ? "Analyze" : "Summarize";
    // Only a count of exactly one leaves the number out, so an empty list would read "Analyze 0
    // episodes with X?".
    if (episodes.size() == 1) return verb + " with " + solutionName + "?";
    return verb + " " + std::to_string(episodes.size()) + " episodes with " + solutionName + "?";
}

std::string CostConfirmation::message() const {
    std::string text = detail;
    if (estimate) text += "\n\n" + *estimate;
    text += "\n\nThis model is paid for by the token. Velmarin asks once per session before using it, so a model you "
            "tried once is never run by accident.";
    return text;
}

}  // namespace velmarin::app
