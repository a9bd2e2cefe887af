#include "analysis/SummaryStep.h"

#include "analysis/SummaryPrompt.h"
#include "library/NumericValidation.h"
#include "speakers/SpeakerTranscript.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace velmarin::SummaryStep {

EpisodeSummary run(const Input& input, const LLMProvider& provider,
                   const std::vector<std::chrono::seconds>& retryDelays, const LLMRetry::Incidents& incidents,
                   const LLMRetry::Report& report, const Environment& environment, std::stop_token stop) {
    const std::string system = SummaryPrompt::systemPrompt(input.podcastTitle);
    const bool speakerLabelled = input.diarization.has_value();
    const std::string transcript = speakerLabelled
                                       ? SpeakerTranscript::text(input.transcript, *input.diarization, input.registry)
                                       : input.transcript.text();
    const auto message =
        SummaryPrompt::input(input.episodeTitle, input.publishedAt, input.showNotes, input.analysis, input.config,
                             transcript, speakerLabelled, environment.format);

    LLMRequest request;
    request.model = input.config.model;
    request.systemPrompt = system;
    request.userMessage = message.text;
    request.schemaJSON = SummaryPrompt::schemaData();
    request.effort = input.config.effort;
    request.maxOutputTokens = SummaryPrompt::maxOutputTokens;

    if (report) {
        const auto characters =
            static_cast<std::int64_t>(text::graphemeCount(message.text) + text::graphemeCount(system));
        report(std::nullopt, "Asking " + input.config.model + " · ~" + LLMRetry::tokens(characters / 4) + " in");
    }
    const std::string episode = input.podcastTitle + " › " + input.episodeTitle;
    const LLMResponse response = LLMRetry::completeWithRetry(request, provider, retryDelays, episode, incidents,
                                                             report, environment.sleeper, environment.clock, stop);
    // An answer that arrives after the job was cancelled is dropped.
    if (stop.stop_requested()) throw CancellationError();

    NumericValidation::count(response.inputTokens, "provider input tokens", Analysis::maximumCount);
    NumericValidation::count(response.outputTokens, "provider output tokens", Analysis::maximumCount);

    EpisodeSummary summary;
    summary.version = EpisodeSummary::currentVersion;
    summary.episodeKey = input.episodeKey;
    summary.episodeTitle = input.episodeTitle;
    summary.publishedAt = input.publishedAt;
    summary.createdAt = std::chrono::floor<std::chrono::seconds>(environment.clock.now());
    summary.provider = provider.kind();
    summary.model = response.model;
    summary.inputTokens = response.inputTokens;
    summary.outputTokens = response.outputTokens;
    summary.transcriptChars = message.transcriptChars;
    summary.transcriptTruncated = message.transcriptTruncated;
    summary.text = SummaryPrompt::parse(response.text);
    return summary;
}

}  // namespace velmarin::SummaryStep
