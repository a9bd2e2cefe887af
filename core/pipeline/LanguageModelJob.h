#pragma once

// What the analyze and summarize workers share.
#include "analysis/EpisodeStepInput.h"
#include "analysis/LLMProvider.h"
#include "library/PodcastLibrary.h"
#include "pipeline/AnalyzeWorker.h"
#include "pipeline/PipelineJob.h"
#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"
#include "transcription/Transcript.h"

#include <memory>
#include <optional>

namespace velmarin::languagemodeljob {

// Passes requests on and hands every answer to `usage` as it arrives.
class CountingProvider final : public LLMProvider {
public:
    CountingProvider(const LLMProvider& provider, const LanguageModelJobContext::Usage& usage)
        : provider_(provider), usage_(usage) {}

    LLMProviderKind kind() const noexcept override { return provider_.kind(); }
    LLMResponse complete(const LLMRequest& request, std::stop_token stop) const override;
    std::vector<std::string> listModels(std::stop_token stop) const override { return provider_.listModels(stop); }

private:
    const LLMProvider& provider_;
    const LanguageModelJobContext::Usage& usage_;
};

// The job's podcast and episode as they are now.
struct JobEpisode {
    LibraryEntry entry;
    std::shared_ptr<PodcastStore> store;
    EpisodeRef episode;
};
// Throws AnalyzeError::unknownPodcast or unknownEpisode, or the library's and
// the store's errors.
JobEpisode find(PodcastLibrary& library, const PipelineJob& job);

// The episode's transcript file; AnalyzeError::noTranscript when there is
// none, whatever the episode's state says.
Transcript transcript(const EpisodeRef& episode, const PodcastFolder& folder);

// The set-up for the job's podcast; a set-up without a provider counts as a
// podcast that is gone.
AnalyzeSetup setup(const LanguageModelJobContext& context, const Uuid& podcastID);

// The episode's date as the records keep it, in whole seconds.
std::optional<TimePoint> publishedAt(const EpisodeRef& episode);

// The episode's speaker turns when its speakers are found and the file reads;
// none otherwise.
std::optional<Diarization> speakerTurns(const EpisodeRef& episode, const PodcastFolder& folder);

Sleeper& sleeper(const LanguageModelJobContext& context);
const Clock& clock(const LanguageModelJobContext& context);

// What the analysis and summary steps are told about the episode (shown by
// its job's title), and what they wait and read the time with.
EpisodeStepInput stepInput(const AnalyzeSetup& setup, const PipelineJob& job, const EpisodeRef& episode,
                           const PodcastFolder& folder, Transcript transcript);
EpisodeStepEnvironment stepEnvironment(const LanguageModelJobContext& context);

}  // namespace velmarin::languagemodeljob
