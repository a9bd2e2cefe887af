/*
 * Measures how long an episode's transcript is as model input and picks out the episodes whose
 * stored length may be out of date. A batch call first filters the episodes by file times, then
 * loads the speaker registry and measures the rest one by one. Nothing is stored here: the
 * staleness test reads the fields held in the episode, so a result takes effect once the caller
 * has put it there.
 */
#include "analysis/PromptInput.h"

#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerTranscript.h"
#include "support/Clock.h"
#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace fs = std::filesystem;

namespace velmarin::PromptInput {

namespace {

// Floored to microseconds like toInstant, so that needsMeasuring compares times of the same
// resolution.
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

TranscriptText transcriptText(const Transcript& transcript, const std::optional<Diarization>& diarization,
                              const SpeakerRegistry& registry) {
    // The flag follows the presence of a diarization, not its content: one without turns still
    // counts as labelled.
    if (diarization) return {SpeakerTranscript::text(transcript, *diarization, registry), true};
    return {transcript.text(), false};
}

std::optional<Size> measure(const EpisodeRef& episode, const PodcastFolder& folder, const SpeakerRegistry& registry) {
    std::optional<Transcript> transcript;
    try {
        transcript = TranscriptFiles::load(episode, folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!transcript) return std::nullopt;
    std::optional<Diarization> diarization;
    if (episode.diarizationState == DiarizationState::done) {
        diarization = DiarizationFiles::load(episode.fileStem(), folder);
    }
    const auto text = transcriptText(*transcript, diarization, registry);
    // The local variable does not hide the namespace of the same name, because a name before :: is
    // looked up among namespaces and types only.
    return Size{static_cast<std::int64_t>(text::graphemeCount(text.text)), transcript->hasWords()};
}

bool needsMeasuring(const EpisodeRef& episode, const PodcastFolder& folder,
                    std::optional<fs::file_time_type> speakersModifiedAt) {
    if (episode.transcriptState != TranscriptState::done) return false;
    // A missing field alone makes the episode stale, before any file time is read.
    if (!episode.promptChars || !episode.transcriptHasWords || !episode.promptMeasuredAt) return true;
    const Instant measuredAt = *episode.promptMeasuredAt;
    // Equality counts because flooring can hide the order: a measurement at 10.0000002 s and a
    // change at 10.0000004 s both become 10.000000.
    if (const auto changed = modifiedAt(TranscriptFiles::path(episode, folder)); changed && *changed >= measuredAt) {
        return true;
    }
    if (episode.diarizationState != DiarizationState::done) return false;
    if (const auto changed = modifiedAt(DiarizationFiles::url(episode.fileStem(), folder));
        changed && *changed >= measuredAt) {
        return true;
    }
    // Names from the registry appear in the text only with speaker turns, so this test is reached
    // only when the diarization is done.
    if (speakersModifiedAt) {
        const auto changed = std::chrono::floor<std::chrono::microseconds>(
            fs::file_time_type::clock::to_sys(*speakersModifiedAt));
        if (changed >= measuredAt) return true;
    }
    return false;
}

std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder,
                                      const Clock& clock) {
    std::optional<fs::file_time_type> speakersModifiedAt;
    {
        std::error_code error;
        const auto time = fs::last_write_time(SpeakerRegistry::url(folder), error);
        if (!error) speakersModifiedAt = time;
    }
    // These point into the caller's vector, which must stay unchanged during the call.
    std::vector<const EpisodeRef*> stale;
    for (const auto& episode : episodes) {
        if (needsMeasuring(episode, folder, speakersModifiedAt)) stale.push_back(&episode);
    }
    if (stale.empty()) return {};

    const SpeakerRegistry registry = SpeakerRegistry::load(folder);
    // Taken after the registry and before any transcript: a file changed while
    // the batch runs is measured again next time.
    const Instant measuredAt = toInstant(clock.now());
    std::vector<Measurement> measurements;
    for (const auto* episode : stale) {
        // An episode that cannot be measured is left out, so the result can be shorter than the
        // stale list.
        if (const auto size = measure(*episode, folder, registry)) {
            measurements.push_back(Measurement{episode->key, size->chars, measuredAt, size->hasWords});
        }
    }
    return measurements;
}

std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder) {
    const SystemClock clock;
    return measureStale(episodes, folder, clock);
}

}  // namespace velmarin::PromptInput
