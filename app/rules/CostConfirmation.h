#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalyzerConfig.h"
#include "store/EpisodeRef.h"
#include "support/Uuid.h"

namespace velmarin::app {

// One episode of a request: its key and the name its job is shown by, the
// episode's name as people read it (never empty).
struct EpisodeItem {
    std::string key;
    std::string title;
    bool operator==(const EpisodeItem&) const = default;
};

// The question asked before analyses or summaries run with a model that is
// paid for by the token, once per model set-up and run of the application.
// No equality on purpose: every question raised is shown.
struct CostConfirmation {
    enum class Work { analyze, summarize };

    Uuid id = Uuid::random();
    Uuid podcast;
    std::string podcastTitle;  // empty when the podcast is unknown
    Work work = Work::analyze;
    std::vector<EpisodeItem> episodes;  // in the caller's order
    std::string modelKey;
    std::string solutionName;
    std::string detail;                   // provider, model and effort on one line
    std::optional<std::string> estimate;  // analyses only, once computed

    // Provider, model and effort joined by "|" (no effort: an empty last part).
    static std::string keyFor(const AnalyzerConfig& config);

    // "Analyze with X?" for one episode, "Analyze 2 episodes with X?" otherwise.
    std::string title() const;
    // The detail, the estimate when there is one, and why the question comes.
    std::string message() const;
};

}  // namespace velmarin::app
