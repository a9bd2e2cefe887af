#pragma once

#include "analysis/Analysis.h"
#include "analysis/EpisodeStepInput.h"
#include "analysis/LLMProvider.h"
#include "analysis/LLMRetry.h"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

namespace velmarin {

// One episode's analysis: builds the request from the podcast's analyzer
// settings, asks the service with retries, reads and cleans the answer. Writes
// no file and takes no lease; the caller stores the result.
namespace AnalysisStep {

inline constexpr std::int64_t maxOutputTokens = 16000;

// Throws AnalyzeError::noDimensions before anything is sent, the service's
// last failure unchanged (usually LLMError), a cancellation when `stop` is
// stopped (also after the answer came), InvalidNumericValue for token counts
// out of range and AnalysisParseError. `incidents` and `report` are called on
// this thread.
Analysis run(const EpisodeStepInput& input, const LLMProvider& provider,
             const std::vector<std::chrono::seconds>& retryDelays, const LLMRetry::Incidents& incidents,
             const LLMRetry::Report& report, const EpisodeStepEnvironment& environment, std::stop_token stop = {});

}  // namespace AnalysisStep

}  // namespace velmarin
