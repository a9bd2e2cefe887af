#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "speakers/Diarization.h"

namespace velmarin {

// A stretch of one local speaker's speech to listen to, in seconds of the
// episode's audio.
struct SpeakerSample {
    double start = 0;
    double end = 0;

    double duration() const { return end - start; }
    bool operator==(const SpeakerSample&) const = default;

    struct Selection {
        double minimum = 4;      // seconds a sample should last; shorter ones only when none is that long
        double joinGap = 1;      // seconds of silence bridged between two turns of the speaker
        std::size_t limit = 12;  // most samples returned
    };

    // The speaker's longest stretches of speech, longest first (equal lengths by
    // start). Consecutive turns of the speaker a short pause apart join; a turn
    // of anybody else in between always separates them. Segments whose times
    // are not finite are left out. Never fails.
    static std::vector<SpeakerSample> samples(const Diarization& diarization, std::string_view localSpeakerID,
                                              const Selection& selection);
    // With the review window's selection: at least 4 seconds, 1-second gaps joined, 12 at most.
    static std::vector<SpeakerSample> samples(const Diarization& diarization, std::string_view localSpeakerID);
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::SpeakerSample> {
    std::size_t operator()(const velmarin::SpeakerSample& sample) const noexcept;
};
