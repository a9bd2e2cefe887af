#pragma once

#include <cstdint>

namespace velmarin {

// A podcast's speakers over all its diarized episodes, one count per local
// speaker of every diarization.
struct SpeakerTally {
    std::int64_t confirmed = 0;  // named by the user
    std::int64_t probable = 0;   // matched to a named speaker by voice, not confirmed
    std::int64_t unknown = 0;    // matched to no named speaker

    std::int64_t total() const noexcept { return confirmed + probable + unknown; }

    friend bool operator==(const SpeakerTally&, const SpeakerTally&) = default;
};

}  // namespace velmarin
