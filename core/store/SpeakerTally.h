#pragma once

#include <cstdint>

namespace velmarin {

// A podcast's speakers over all its diarized episodes, one count per local
// speaker of every diarization.
struct SpeakerTally {
    std::int64_t confirmed = 0;  // the user's decision stands
    std::int64_t probable = 0;   // matched to a named speaker by voice, not confirmed
    std::int64_t unknown = 0;    // matched to no named speaker, not confirmed

    std::int64_t total() const noexcept { return confirmed + probable + unknown; }

    // Adds one local speaker to exactly one of the counts. A guess counts as
    // probable even when its speaker has left the registry; ruled-out speakers
    // play no part.
    // A template so the store needn't see the speaker records: any cluster with
    // `confirmed` and `globalSpeakerID` counts.
    template <class Cluster>
    void count(const Cluster& cluster) noexcept {
        if (cluster.confirmed)
            ++confirmed;
        else if (cluster.globalSpeakerID)
            ++probable;
        else
            ++unknown;
    }

    friend bool operator==(const SpeakerTally&, const SpeakerTally&) = default;
};

}  // namespace velmarin
