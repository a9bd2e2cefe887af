/*
 * Shared groundwork for jobs that send an episode to a language model. It resolves a queued job to
 * its podcast, store and episode, loads the transcript and provider setup, and packs them into the
 * input and environment of an episode step. Lookups the job can't do without throw an
 * AnalyzeError, while missing speaker turns or a missing date just stay empty.
 */
#include "pipeline/LanguageModelJob.h"

#include "analysis/AnalyzeError.h"
#include "speakers/DiarizationFiles.h"
#include "store/JobStates.h"
#include "support/Clock.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::languagemodeljob {

// Usage is passed on only after the provider has answered, so a call that throws reports none. One
// count out of range holds back both: -1 input with 200 output tokens reports nothing, yet the
// response is still returned.
LLMResponse CountingProvider::complete(const LLMRequest& request, std::stop_token stop) const {
    LLMResponse response = provider_.complete(request, stop);
    // Counts out of range fail the job right after; they are not added.
    const auto valid = [](std::int64_t count) { return count >= 0 && count <= LLMRetry::maximumTokenCount; };
    if (usage_ && valid(response.inputTokens) && valid(response.outputTokens)) {
        usage_(provider_.kind(), response.model, response.inputTokens, response.outputTokens);
    }
    return response;
}

JobEpisode find(PodcastLibrary& library, const PipelineJob& job) {
    auto entry = library.entry(job.podcastID);
    if (!entry) throw AnalyzeError::unknownPodcast();
    auto store = library.store(*entry);
    auto episode = store->episodeRef(job.key);
    if (!episode) throw AnalyzeError::unknownEpisode();
    // The entry is moved only now because the store was made from it above.
    return {std::move(*entry), std::move(store), std::move(*episode)};
}

Transcript transcript(const EpisodeRef& episode, const PodcastFolder& folder) {
    auto transcript = TranscriptFiles::load(episode, folder);
    if (!transcript) throw AnalyzeError::noTranscript();
    return std::move(*transcript);
}

AnalyzeSetup setup(const LanguageModelJobContext& context, const Uuid& podcastID) {
    if (!context.setup) throw AnalyzeError::unknownPodcast();
    AnalyzeSetup made = context.setup(podcastID);
    // A setup without a provider ends with the same error as a missing setup callback, so callers
    // can use the provider without checking it.
    if (!made.provider) throw AnalyzeError::unknownPodcast();
    return made;
}

std::optional<TimePoint> publishedAt(const EpisodeRef& episode) {
    if (!episode.publishedAt) return std::nullopt;
    // Rounds down to whole seconds, also before the epoch: 12.7 becomes 12 and -0.5 becomes -1,
    // where a plain cast would give 0.
    return std::chrono::floor<std::chrono::seconds>(*episode.publishedAt);
}

std::optional<Diarization> speakerTurns(const EpisodeRef& episode, const PodcastFolder& folder) {
    if (episode.diarizationState != DiarizationState::done) return std::nullopt;
    return DiarizationFiles::load(episode.fileStem(), folder);
}

Sleeper& sleeper(const LanguageModelJobContext& context) {
    // One fallback is shared by all callers and lives until the program ends, so the returned
    // reference stays valid. A sleeper from the context must outlive its use by the caller.
    static SystemSleeper system;
    return context.sleeper ? *context.sleeper : system;
}

const Clock& clock(const LanguageModelJobContext& context) {
    static SystemClock system;
    return context.clock ? *context.clock : system;
}

// Takes the transcript by value so that a caller can move it in. The speaker registry is loaded
// even when the episode has no finished diarization.
EpisodeStepInput stepInput(const AnalyzeSetup& setup, const PipelineJob& job, const EpisodeRef& episode,
                           const PodcastFolder& folder, Transcript transcript) {
    return EpisodeStepInput{setup.config,
                            setup.podcastTitle,
                            episode.key,
                            episode.title,
                            job.title,
                            publishedAt(episode),
                            episode.summary,
                            std::move(transcript),
                            speakerTurns(episode, folder),
                            SpeakerRegistry::load(folder)};
}

EpisodeStepEnvironment stepEnvironment(const LanguageModelJobContext& context) {
    return EpisodeStepEnvironment{sleeper(context), clock(context)};
}

}  // namespace velmarin::languagemodeljob
