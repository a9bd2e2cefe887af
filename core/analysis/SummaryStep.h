#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"
#include "analysis/EpisodeSummary.h"
#include "analysis/LLMProvider.h"
#include "analysis/LLMRetry.h"
#include "analysis/PromptAssembler.h"
#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "support/IsoDate.h"
#include "transcription/Transcript.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

class Clock;
class Sleeper;

// One episode summary: builds the request, asks the service with retries, reads
// the answer. Reads and writes no file; the summary worker saves the result.
namespace SummaryStep {

struct Input {
    AnalyzerConfig config;  // model, effort, dimensions and transcript limit
    std::string podcastTitle;
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    std::string showNotes;
    Transcript transcript;
    Analysis analysis;
    // With speaker turns the transcript goes one line per turn, named from
    // the registry.
    std::optional<Diarization> diarization;
    SpeakerRegistry registry;
};

struct Environment {
    Sleeper& sleeper;  // waits between retries
    const Clock& clock;
    PromptAssembler::InputFormat format = {};  // the user's locale when empty
};

// Throws what the service's last failure was (usually LLMError), a cancellation
// error when `stop` is stopped, InvalidNumericValue for token counts out of
// range, and SummaryError::emptyAnswer. `incidents` and `report` may be called
// from this thread only, in order.
EpisodeSummary run(const Input& input, const LLMProvider& provider,
                   const std::vector<std::chrono::seconds>& retryDelays, const LLMRetry::Incidents& incidents,
                   const LLMRetry::Report& report, const Environment& environment, std::stop_token stop = {});

}  // namespace SummaryStep

}  // namespace velmarin
