#include "analysis/PromptInput.h"

#include "support/Clock.h"
#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace fs = std::filesystem;

namespace velmarin::PromptInput {

namespace {

std::optional<Instant> modifiedAt(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return std::chrono::floor<std::chrono::microseconds>(fs::file_time_type::clock::to_sys(time));
}

Instant toInstant(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::microseconds>(time);
}

}  // namespace

TranscriptText transcriptText(const Transcript& transcript, const std::optional<std::string>& speakerText) {
    if (speakerText) return {*speakerText, true};
    return {transcript.text(), false};
}

fs::path registryFile(const PodcastFolder& folder) { return folder.root() / "speakers.json"; }

fs::path diarizationFile(std::string_view stem, const PodcastFolder& folder) {
    return folder.diarizationDirectory() / (std::string(stem) + ".json");
}

std::optional<Size> measure(const EpisodeRef& episode, const PodcastFolder& folder, const SpeakerText& speakers) {
    std::optional<Transcript> transcript;
    try {
        transcript = TranscriptFiles::load(episode, folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!transcript) return std::nullopt;
    std::optional<std::string> labelled;
    if (episode.diarizationState == DiarizationState::done && speakers) {
        try {
            labelled = speakers(*transcript, diarizationFile(episode.fileStem(), folder));
        } catch (const std::exception&) {
            labelled.reset();  // an unreadable diarization falls back to the plain text
        }
    }
    const auto text = transcriptText(*transcript, labelled);
    return Size{static_cast<std::int64_t>(text::graphemeCount(text.text)), transcript->hasWords()};
}

bool needsMeasuring(const EpisodeRef& episode, const PodcastFolder& folder,
                    std::optional<fs::file_time_type> speakersModifiedAt) {
    if (episode.transcriptState != TranscriptState::done) return false;
    if (!episode.promptChars || !episode.transcriptHasWords || !episode.promptMeasuredAt) return true;
    const Instant measuredAt = *episode.promptMeasuredAt;
    if (const auto changed = modifiedAt(TranscriptFiles::path(episode, folder)); changed && *changed >= measuredAt) {
        return true;
    }
    if (episode.diarizationState != DiarizationState::done) return false;
    if (const auto changed = modifiedAt(diarizationFile(episode.fileStem(), folder));
        changed && *changed >= measuredAt) {
        return true;
    }
    if (speakersModifiedAt) {
        const auto changed = std::chrono::floor<std::chrono::microseconds>(
            fs::file_time_type::clock::to_sys(*speakersModifiedAt));
        if (changed >= measuredAt) return true;
    }
    return false;
}

std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder,
                                      const SpeakerTextSource& speakers, const Clock& clock) {
    std::optional<fs::file_time_type> speakersModifiedAt;
    {
        std::error_code error;
        const auto time = fs::last_write_time(registryFile(folder), error);
        if (!error) speakersModifiedAt = time;
    }
    std::vector<const EpisodeRef*> stale;
    for (const auto& episode : episodes) {
        if (needsMeasuring(episode, folder, speakersModifiedAt)) stale.push_back(&episode);
    }
    if (stale.empty()) return {};

    SpeakerText labeller;
    if (speakers) {
        try {
            labeller = speakers(registryFile(folder));
        } catch (const std::exception&) {
            labeller = nullptr;
        }
    }
    // Taken after the registry and before any transcript: a file changed while
    // the batch runs is measured again next time.
    const Instant measuredAt = toInstant(clock.now());
    std::vector<Measurement> measurements;
    for (const auto* episode : stale) {
        if (const auto size = measure(*episode, folder, labeller)) {
            measurements.push_back(Measurement{episode->key, size->chars, measuredAt, size->hasWords});
        }
    }
    return measurements;
}

std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder,
                                      const SpeakerTextSource& speakers) {
    const SystemClock clock;
    return measureStale(episodes, folder, speakers, clock);
}

}  // namespace velmarin::PromptInput
