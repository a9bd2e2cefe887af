/*
 * Turns one episode's text into a request to a language model and the answer into an Analysis. One
 * config drives the whole path: it shapes the system prompt and the schema, tells the parser what
 * to expect, and finishes the parsed values. Only the provider call is retried; an answer that
 * fails the token checks or the parser ends the run with that error. All state is local, so
 * nothing survives a throw.
 */
#include "pipeline/AnalysisStep.h"

#include "analysis/AnalysisParser.h"
#include "analysis/AnalyzeError.h"
#include "library/NumericValidation.h"
#include "speakers/SpeakerTranscript.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace velmarin::AnalysisStep {

Analysis run(const Input& input, const LLMProvider& provider, const std::vector<std::chrono::seconds>& retryDelays,
             const LLMRetry::Incidents& incidents, const LLMRetry::Report& report, const Environment& environment,
             std::stop_token stop) {
    const AnalyzerConfig& config = input.config;
    if (config.dimensions.empty()) throw AnalyzeError::noDimensions();

    const std::string system = PromptAssembler::systemPrompt(config, input.podcastTitle);
    // The settings' provider and model, not what answers: the fingerprint ties
    // the analysis to the instructions it was asked with.
    const std::string fingerprint = PromptAssembler::fingerprint(system, rawValue(config.provider), config.model);
    // Decided by the presence of a diarization, not by its content: one without turns still takes
    // the labelled route, and the prompt is told so.
    const bool speakerLabelled = input.diarization.has_value();
    const std::string transcript = speakerLabelled
                                       ? SpeakerTranscript::text(input.transcript, *input.diarization, input.registry)
                                       : input.transcript.text();
    const auto message = PromptAssembler::input(input.episodeTitle, input.publishedAt, input.showNotes, transcript,
                                                config, speakerLabelled, environment.format);

    LLMRequest request;
    request.model = config.model;
    request.systemPrompt = system;
    request.userMessage = message.text;
    request.schemaJSON = PromptAssembler::schemaData(config);
    request.effort = config.effort;
    request.maxOutputTokens = maxOutputTokens;

    if (report) {
        // The estimate covers both texts that are sent. Counting graphemes walks both strings, so
        // it is done only when someone listens.
        const auto characters =
            static_cast<std::int64_t>(text::graphemeCount(message.text) + text::graphemeCount(system));
        report(std::nullopt, "Asking " + config.model + " \u00B7 ~" +
                                 LLMRetry::tokens(PromptAssembler::estimatedTokens(characters)) + " in");
    }
    const std::string episode = input.podcastTitle + " \u203A " + input.episodeTitle;
    const LLMResponse response = LLMRetry::completeWithRetry(request, provider, retryDelays, episode, incidents,
                                                             report, environment.sleeper, environment.clock, stop);
    // An answer can arrive although a stop was requested; it is dropped here before it is parsed.
    if (stop.stop_requested()) throw CancellationError();

    // These counts come from the service and end up in the stored analysis, so they are checked
    // before they are copied there.
    NumericValidation::count(response.inputTokens, "provider input tokens", Analysis::maximumCount);
    NumericValidation::count(response.outputTokens, "provider output tokens", Analysis::maximumCount);

    // Needs the same config that made the schema in the request, since the answer follows that
    // schema.
    const auto values = AnalysisParser::parse(response.text, config);

    Analysis analysis;
    analysis.version = Analysis::currentVersion;
    analysis.episodeKey = input.episodeKey;
    analysis.episodeTitle = input.episodeTitle;
    analysis.publishedAt = input.publishedAt;
    // Cut to whole seconds: 12:00:05.9 becomes 12:00:05.
    analysis.createdAt = std::chrono::floor<std::chrono::seconds>(environment.clock.now());
    // Provider and model record who answered, so they may differ from the settings that went into
    // the fingerprint.
    analysis.provider = provider.kind();
    analysis.model = response.model;
    analysis.promptFingerprint = fingerprint;
    analysis.inputTokens = response.inputTokens;
    analysis.outputTokens = response.outputTokens;
    analysis.transcriptChars = message.transcriptChars;
    analysis.transcriptTruncated = message.transcriptTruncated;
    analysis.speakerLabelled = speakerLabelled;
    analysis.values = config.finished(values);
    // The text as received, before parsing and finishing changed anything.
    analysis.rawResponse = response.text;
    return analysis;
}

}  // namespace velmarin::AnalysisStep
