#pragma once

#include "analysis/Analysis.h"
#include "analysis/EpisodeStepInput.h"
#include "analysis/EpisodeSummary.h"
#include "analysis/LLMProvider.h"
#include "analysis/LLMRetry.h"

#include <chrono>
#include <stop_token>
#include <vector>

namespace velmarin {

// One episode summary: builds the request, asks the service with retries, reads
// the answer. Reads and writes no file; the summary worker saves the result.
namespace SummaryStep {

// Throws what the service's last failure was (usually LLMError), a cancellation
// error when `stop` is stopped, InvalidNumericValue for token counts out of
// range, and SummaryError::emptyAnswer. `incidents` and `report` may be called
// from this thread only, in order. The summary builds on the episode's `analysis`.
EpisodeSummary run(const EpisodeStepInput& input, const Analysis& analysis, const LLMProvider& provider,
                   const std::vector<std::chrono::seconds>& retryDelays, const LLMRetry::Incidents& incidents,
                   const LLMRetry::Report& report, const EpisodeStepEnvironment& environment,
                   std::stop_token stop = {});

}  // namespace SummaryStep

}  // namespace velmarin
