#pragma once

#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "store/PodcastStore.h"
#include "transcription/Transcript.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

class Clock;

// How long the transcript part of an episode's model input is, measured from
// the files without calling a model, and whether a stored measurement is
// stale. Stateless; reads files and the clock, writes nothing; any thread.
namespace PromptInput {

using Measurement = PromptSizeMeasurement;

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

// With speaker turns, one line per turn named from the registry; else the
// segments joined by spaces.
TranscriptText transcriptText(const Transcript& transcript, const std::optional<Diarization>& diarization,
                              const SpeakerRegistry& registry);

// Absent when the transcript cannot be read. The diarization is read only for
// an episode whose speakers are found; an unreadable one counts as none.
std::optional<Size> measure(const EpisodeRef& episode, const PodcastFolder& folder, const SpeakerRegistry& registry);

// Only modification times are read. A time that cannot be read disables its
// test; a file changed at the very time of the measurement counts as changed.
bool needsMeasuring(const EpisodeRef& episode, const PodcastFolder& folder,
                    std::optional<std::filesystem::file_time_type> speakersModifiedAt);

// The measurements of the stale episodes that could be measured, in input
// order, all with one measurement time taken before any transcript is read.
// "speakers.json" is loaded only when something needs measuring.
std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder,
                                      const Clock& clock);
std::vector<Measurement> measureStale(const std::vector<EpisodeRef>& episodes, const PodcastFolder& folder);

}  // namespace PromptInput

}  // namespace velmarin
