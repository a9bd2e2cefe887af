#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"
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

// One episode's analysis: builds the request from the podcast's analyzer
// settings, asks the service with retries, reads and cleans the answer. Writes
// no file and takes no lease; the caller stores the result.
namespace AnalysisStep {

inline constexpr std::int64_t maxOutputTokens = 16000;

struct Input {
    AnalyzerConfig config;
    std::string podcastTitle;
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    std::string showNotes;
    Transcript transcript;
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

// Throws AnalyzeError::noDimensions before anything is sent, the service's
// last failure unchanged (usually LLMError), a cancellation when `stop` is
// stopped (also after the answer came), InvalidNumericValue for token counts
// out of range and AnalysisParseError. `incidents` and `report` are called on
// this thread.
Analysis run(const Input& input, const LLMProvider& provider, const std::vector<std::chrono::seconds>& retryDelays,
             const LLMRetry::Incidents& incidents, const LLMRetry::Report& report, const Environment& environment,
             std::stop_token stop = {});

}  // namespace AnalysisStep

}  // namespace velmarin
