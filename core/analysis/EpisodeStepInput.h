#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/PromptAssembler.h"
#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "support/IsoDate.h"
#include "transcription/Transcript.h"

#include <optional>
#include <string>

namespace velmarin {

class Clock;
class Sleeper;

// What the language-model steps (analysis, summary) are told about one episode.
struct EpisodeStepInput {
    AnalyzerConfig config;  // model, effort, dimensions and transcript limit
    std::string podcastTitle;
    std::string episodeKey;
    std::string episodeTitle;
    // What people read the episode as in retry and incident lines (its job's
    // title, which names an untitled episode); empty: the title.
    std::string episodeName;
    std::optional<TimePoint> publishedAt;
    std::string showNotes;
    Transcript transcript;
    // With speaker turns the transcript goes one line per turn, named from
    // the registry.
    std::optional<Diarization> diarization;
    SpeakerRegistry registry;

    const std::string& shownName() const { return episodeName.empty() ? episodeTitle : episodeName; }
};

struct EpisodeStepEnvironment {
    Sleeper& sleeper;  // waits between retries
    const Clock& clock;
    PromptAssembler::InputFormat format = {};  // the user's locale when empty
};

}  // namespace velmarin
