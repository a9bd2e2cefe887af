/*
 * Makes one episode summary in a straight line: prompt texts, request, model call with retries,
 * then a record filled from the input, the response and the parsed answer. It keeps no state
 * between calls, and an exception from a step passes to the caller, so no partly filled summary is
 * returned.
 */
#include "analysis/SummaryStep.h"

#include "analysis/PromptInput.h"
#include "analysis/SummaryPrompt.h"
#include "support/Clock.h"

namespace velmarin::SummaryStep {

EpisodeSummary run(const EpisodeStepInput& input, const Analysis& analysis, const LLMProvider& provider,
                   const std::vector<std::chrono::seconds>& retryDelays, const LLMRetry::Incidents& incidents,
                   const LLMRetry::Report& report, const EpisodeStepEnvironment& environment, std::stop_token stop) {
    const std::string system = SummaryPrompt::systemPrompt(input.podcastTitle);
    // The transcript comes with a flag for speaker labels, and both must go on together because
    // the flag picks the heading the model sees.
    const auto transcript = PromptInput::transcriptText(input.transcript, input.diarization, input.registry);
    const auto message = SummaryPrompt::input(input.episodeTitle, input.publishedAt, input.showNotes, analysis,
                                              input.config, transcript.text, transcript.speakerLabelled,
                                              environment.format);

    LLMRequest request;
    request.model = input.config.model;
    request.systemPrompt = system;
    request.userMessage = message.text;
    request.schemaJSON = SummaryPrompt::schemaData();
    request.effort = input.config.effort;
    request.maxOutputTokens = SummaryPrompt::maxOutputTokens;

    const LLMResponse response = LLMRetry::askAboutEpisode(request, provider, retryDelays, input.podcastTitle,
                                                           input.shownName(), incidents, report, environment.sleeper,
                                                           environment.clock, stop);

    EpisodeSummary summary;
    summary.version = EpisodeSummary::currentVersion;
    summary.episodeKey = input.episodeKey;
    summary.episodeTitle = input.episodeTitle;
    summary.publishedAt = input.publishedAt;
    // Cut down to whole seconds, so 12:00:05.9 is stored as 12:00:05.
    summary.createdAt = std::chrono::floor<std::chrono::seconds>(environment.clock.now());
    summary.provider = provider.kind();
    // The model named in the response, which can differ from the one requested in the
    // configuration.
    summary.model = response.model;
    summary.inputTokens = response.inputTokens;
    summary.outputTokens = response.outputTokens;
    // Both values describe the transcript as sent: after a cut, the count is the limit and not the
    // full length.
    summary.transcriptChars = message.transcriptChars;
    summary.transcriptTruncated = message.transcriptTruncated;
    // Throws when the answer holds no text, even though the call itself succeeded.
    summary.text = SummaryPrompt::parse(response.text);
    return summary;
}

}  // namespace velmarin::SummaryStep
