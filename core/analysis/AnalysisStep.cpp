/*
 * Carries one episode in a single pass from settings and transcript to a finished Analysis:
 * prompt, request, call with retries, parsing, record. Its intermediate results are locals, so
 * calls share nothing through this function. A failure at any stage leaves as an exception, so the
 * caller gets a complete record or none.
 */
#include "analysis/AnalysisStep.h"

#include "analysis/AnalysisParser.h"
#include "analysis/AnalyzeError.h"
#include "analysis/PromptInput.h"
#include "support/Clock.h"

namespace velmarin::AnalysisStep {

Analysis run(const EpisodeStepInput& input, const LLMProvider& provider,
             const std::vector<std::chrono::seconds>& retryDelays, const LLMRetry::Incidents& incidents,
             const LLMRetry::Report& report, const EpisodeStepEnvironment& environment, std::stop_token stop) {
    const AnalyzerConfig& config = input.config;
    if (config.dimensions.empty()) throw AnalyzeError::noDimensions();

    const std::string system = PromptAssembler::systemPrompt(config, input.podcastTitle);
    // The settings' provider and model, not what answers: the fingerprint ties
    // the analysis to the instructions it was asked with.
    const std::string fingerprint = PromptAssembler::fingerprint(system, rawValue(config.provider), config.model);
    const auto transcript = PromptInput::transcriptText(input.transcript, input.diarization, input.registry);
    const auto message = PromptAssembler::input(input.episodeTitle, input.publishedAt, input.showNotes, transcript.text,
                                                config, transcript.speakerLabelled, environment.format);

    LLMRequest request;
    request.model = config.model;
    // The same string the fingerprint was computed from; changing it only here would make the
    // fingerprint describe other instructions.
    request.systemPrompt = system;
    request.userMessage = message.text;
    request.schemaJSON = PromptAssembler::schemaData(config);
    request.effort = config.effort;
    request.maxOutputTokens = maxOutputTokens;

    const LLMResponse response = LLMRetry::askAboutEpisode(request, provider, retryDelays, input.podcastTitle,
                                                           input.shownName(), incidents, report, environment.sleeper,
                                                           environment.clock, stop);

    // Parsed before the record is filled in, so an unreadable answer throws here.
    const auto values = AnalysisParser::parse(response.text, config);

    Analysis analysis;
    analysis.version = Analysis::currentVersion;
    analysis.episodeKey = input.episodeKey;
    analysis.episodeTitle = input.episodeTitle;
    analysis.publishedAt = input.publishedAt;
    // Cut down to whole seconds: 12:00:05.9 is stored as 12:00:05.
    analysis.createdAt = std::chrono::floor<std::chrono::seconds>(environment.clock.now());
    // Provider and model name what actually answered, which may differ from the configured pair in
    // the fingerprint.
    analysis.provider = provider.kind();
    analysis.model = response.model;
    analysis.promptFingerprint = fingerprint;
    analysis.inputTokens = response.inputTokens;
    analysis.outputTokens = response.outputTokens;
    analysis.transcriptChars = message.transcriptChars;
    analysis.transcriptTruncated = message.transcriptTruncated;
    analysis.speakerLabelled = transcript.speakerLabelled;
    analysis.values = config.finished(values);
    // Kept as received, before the brace cut and any mending, so it can be parsed again.
    analysis.rawResponse = response.text;
    return analysis;
}

}  // namespace velmarin::AnalysisStep
