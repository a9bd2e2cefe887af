#pragma once

#include "library/EpisodeRef.h"
#include "library/PodcastFolder.h"
#include "library/PodcastStore.h"
#include "transcription/Transcript.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

class Clock;

// How long the transcript part of an episode's model input is, measured from
// the files without calling a model, and whether a stored measurement is
// stale. Stateless; reads files and the clock, writes nothing; any thread.
//
// Speaker names come from the speaker subsystem through SpeakerTextSource:
// given the podcast's "speakers.json" it loads the registry once per batch and
// returns a SpeakerText that writes a transcript with the speaker names of one
// diarization file (absent when that file is missing or unreadable). Without a
// source every transcript is measured as plain text.
namespace PromptInput {

using Measurement = PromptSizeMeasurement;
using SpeakerText =
    std::function<std::optional<std::string>(const Transcript& transcript, const std::filesystem::path& diarization)>;
using SpeakerTextSource = std::function<SpeakerText(const std::filesystem::path& registry)>;

struct TranscriptText {
    std::string text;
    bool speakerLabelled = false;
    bool operator==(const TranscriptText&) const = default;
};

struct Size {
    std::int64_t chars = 0;  // user-perceived characters
    bool hasWords = false;
    bool operator==(const Size&) const = default;
};

// With a speaker-labelled text, that text; else the segments joined by spaces.
TranscriptText transcriptText(const Transcript& transcript, const std::optional<std::string>& speakerText);

std::filesystem::path registryFile(const PodcastFolder& folder);
std::filesystem::path diarizationFile(std::string_view stem, const PodcastFolder& folder);

// Absent when the transcript cannot be read. The diarization is used only for
// an episode whose diarization is done, and only when `speakers` is given.
std::optional<Size> measure(const EpisodeRef& episode, const PodcastFolder& folder, const SpeakerText& speakers);

// Only modification times are read. A time that cannot be read disables its
// test; a file changed at the very time of the measurement counts as changed.
bool needsMeasuring(const EpisodeRef& episode, const PodcastFolder& folder,
                    std::optional<std::filesystem::file_time_type> speakersModifiedAt);

// The measurements of the stale episodes that could be measured, in input
// order, all with one measurement time taken before any transcript is read.
// The registry is loaded only when something needs measuring.
std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder,
                                      const SpeakerTextSource& speakers, const Clock& clock);
std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder,
                                      const SpeakerTextSource& speakers = {});

}  // namespace PromptInput

}  // namespace velmarin
