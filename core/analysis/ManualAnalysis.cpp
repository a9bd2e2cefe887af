/*
 * Builds one copyable text per episode and turns the chatbot's pasted answer into an Analysis
 * record. The first request() loads the transcript, diarization and speaker registry from disk and
 * hands them to the second, which works on values alone. The Request it returns carries the
 * settings, fingerprint and transcript counts, and analysis() needs that same Request back,
 * because it parses the answer against those settings and copies the counts into the record.
 */
#include "analysis/ManualAnalysis.h"

#include "analysis/AnalysisParser.h"
#include "analysis/AnalyzeError.h"
#include "speakers/DiarizationFiles.h"
#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace fs = std::filesystem;

namespace velmarin::ManualAnalysis {

Request request(const EpisodeRef& episode, const PodcastFolder& folder, const AnalyzerConfig& config,
                std::string_view podcastTitle, const PromptAssembler::InputFormat& format) {
    if (config.dimensions.empty()) throw AnalyzeError::noDimensions();
    const fs::path file = TranscriptFiles::path(episode, folder);
    std::error_code error;
    // With an error_code, exists() returns false instead of throwing, so a check that fails also
    // ends as noTranscript.
    if (!fs::exists(file, error)) throw AnalyzeError::noTranscript();
    const Transcript transcript = TranscriptFiles::load(file);

    std::optional<Diarization> diarization;
    if (episode.diarizationState == DiarizationState::done) {
        diarization = DiarizationFiles::load(episode.fileStem(), folder);
    }
    std::optional<TimePoint> publishedAt;
    // Floor drops fractions of a second towards the earlier time, also for dates before 1970.
    if (episode.publishedAt) publishedAt = std::chrono::floor<std::chrono::seconds>(*episode.publishedAt);
    return request(config, podcastTitle, episode.key, episode.title, publishedAt, episode.summary, transcript,
                   diarization, SpeakerRegistry::load(folder), format);
}

Request request(const AnalyzerConfig& config, std::string_view podcastTitle, std::string_view episodeKey,
                std::string_view episodeTitle, std::optional<TimePoint> publishedAt, std::string_view showNotes,
                const Transcript& transcript, const std::optional<Diarization>& diarization,
                const SpeakerRegistry& registry, const PromptAssembler::InputFormat& format) {
    const std::string prompt = PromptAssembler::systemPrompt(config, podcastTitle);
    const auto text = PromptInput::transcriptText(transcript, diarization, registry);
    const auto input = PromptAssembler::input(episodeTitle, publishedAt, showNotes, text.text, config,
                                              text.speakerLabelled, format);
    Request result;
    result.episodeKey = episodeKey;
    result.episodeTitle = episodeTitle;
    result.publishedAt = publishedAt;
    result.config = config;
    // The hash covers the configured provider and model as well as the prompt, so it equals
    // PromptAssembler::fingerprint(config, podcastTitle) for the same settings, although the
    // record will name the provider manual.
    result.fingerprint = PromptAssembler::fingerprint(prompt, rawValue(config.provider), config.model);
    result.text.reserve(prompt.size() + divider.size() + input.text.size() + closingLine.size());
    result.text.append(prompt).append(divider).append(input.text).append(closingLine);
    result.transcriptChars = input.transcriptChars;
    result.transcriptTruncated = input.transcriptTruncated;
    result.speakerLabelled = text.speakerLabelled;
    return result;
}

Analysis analysis(std::string_view answer, const Request& request, TimePoint now) {
    // Trimmed of its blank lines, the divider is still found when copying changed the spacing
    // around it. This check runs before parsing because the prompt contains a JSON skeleton of its
    // own.
    static const std::string dividerLine = text::trimmed(divider);
    if (answer.find(dividerLine) != std::string_view::npos) throw ManualAnalysisError();
    const auto parsed = AnalysisParser::parse(answer, request.config);
    Analysis result;
    result.episodeKey = request.episodeKey;
    result.episodeTitle = request.episodeTitle;
    result.publishedAt = request.publishedAt;
    result.createdAt = now;
    result.provider = LLMProviderKind::manual;
    result.model = request.config.model;
    result.promptFingerprint = request.fingerprint;
    result.inputTokens = 0;
    result.outputTokens = 0;
    result.transcriptChars = request.transcriptChars;
    result.transcriptTruncated = request.transcriptTruncated;
    result.speakerLabelled = request.speakerLabelled;
    // Aliases go first, so participants are dropped by looking at the replaced values and not at
    // the model's spellings.
    result.values = request.config.droppingParticipants(request.config.applyAliases(parsed));
    result.rawResponse = std::string(answer);
    return result;
}

}  // namespace velmarin::ManualAnalysis
