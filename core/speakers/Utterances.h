#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/Utterance.h"
#include "transcription/Transcript.h"

namespace velmarin {

// Joins a transcript with a diarization: every word (or, without word timings,
// every transcript segment) gets the local speaker who most plausibly said it,
// and consecutive items of one speaker become one turn. Pure functions; any thread.
namespace Utterances {

// Seconds of silence after a turn's end up to which the same speaker's next item still continues it.
inline constexpr double maxGap = 2.0;
// Seconds within which an item outside every speaker turn goes to the nearest turn's speaker.
inline constexpr double snap = 0.5;

// The speaker turns of a diarization, sorted by start (stable). A segment
// covers t when start <= t < end. All times are seconds.
class Timeline {
public:
    explicit Timeline(const std::vector<Diarization::Segment>& segments);

    const std::vector<Diarization::Segment>& segments() const { return segments_; }

    // The speaker of a segment covering `at`, looking only at the four segments
    // that start last at or before `at`: an earlier, longer segment covering it
    // is not found (nearestSpeaker() then finds it at distance 0).
    std::optional<std::string> speaker(double at) const;

    // The speaker of the segment nearest to `to` within `within` seconds
    // (distance 0 when covered); on equal distances the earlier segment wins.
    std::optional<std::string> nearestSpeaker(double to, double within) const;

    // The speaker with the most time inside [lower, upper]; none when no
    // segment overlaps it. On an exact tie the speaker met first wins.
    std::optional<std::string> dominantSpeaker(double lower, double upper) const;

private:
    std::vector<Diarization::Segment> segments_;
};

// The index of the next turn of `localSpeakerID` after the turn at `after`
// (from the first turn without one), wrapping around past the end, so that
// the turn at `after` itself comes last. None when the speaker has no turn.
std::optional<std::size_t> nextIndex(std::string_view localSpeakerID, std::optional<std::size_t> after,
                                     const std::vector<Utterance>& turns);

// The turns of an episode in transcript order; empty when the transcript has
// neither words nor segments. Never throws anything but allocation failures.
std::vector<Utterance> build(const Transcript& transcript, const Diarization& diarization);

}  // namespace Utterances

}  // namespace velmarin
