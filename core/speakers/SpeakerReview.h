#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/ReviewVoice.h"
#include "speakers/SpeakerRegistry.h"
#include "store/SpeakerTally.h"

namespace velmarin {

// A read-only summary of one podcast's speaker work over all its episodes:
// the tally, the guessed voice of each named speaker and the unnamed voices
// grouped by sound. Nothing of it is stored; callers build a fresh review
// after any change and carry the user's place over with selection().
struct SpeakerReview {
    // A cosine distance: unnamed voices of different episodes closer than
    // this to a group's running centroid join it.
    static constexpr double defaultGroupingThreshold = 0.35;

    std::vector<ReviewVoice> unnamed;  // most heard first
    std::vector<ReviewVoice> guessed;  // at most one per named speaker, most heard first
    SpeakerTally tally;                // every cluster of every record

    bool operator==(const SpeakerReview&) const = default;

    // What is shown before a review is loaded.
    static SpeakerReview empty() { return {}; }

    // Pure; cannot fail. `diarizations` maps each episode's file stem to its record.
    static SpeakerReview build(const std::map<std::string, Diarization>& diarizations, const SpeakerRegistry& registry,
                               double groupingThreshold = defaultGroupingThreshold);

    // The first voice of that kind (guessed kinds in `guessed`, unnamed ones in
    // `unnamed`), pointing into this review; none when there is none.
    const ReviewVoice* voice(const ReviewVoice::Kind& kind) const;
    // The first unnamed voice that holds a sighting with that id.
    const ReviewVoice* unnamedVoice(std::string_view sightingID) const;

    // Which voice to select in this freshly built review, given the voice
    // selected in the previous one and a named speaker to keep in view; none
    // leaves the choice to the caller. A split unnamed group is followed to the
    // part holding most of its sightings.
    std::optional<ReviewVoice::Kind> selection(const ReviewVoice* previous, const std::optional<Uuid>& follow) const;
};

}  // namespace velmarin
