#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmarin {

// One local speaker of one episode as a review of voices shows it.
struct SpeakerSighting {
    std::string stem;            // the episode's file stem
    std::string episodeKey;      // the episode key of its diarization
    std::string localSpeakerID;  // the voice's label within the episode
    double duration = 0;         // seconds the voice speaks in the episode
    // How well the sighting fits its voice: the confidence of a guess, or the
    // cosine similarity to an unnamed group's centroid.
    double match = 0;

    bool operator==(const SpeakerSighting&) const = default;

    // Identifies the sighting everywhere: stem, "#" and the local speaker id.
    std::string id() const { return identity(stem, localSpeakerID); }
    static std::string identity(std::string_view stem, std::string_view localSpeakerID);

    // The match as a whole percentage, truncated: "99%" just below 1.
    std::string matchText() const { return percentText(match); }

    // floor(100 × match) clamped to 0…100 followed by "%"; NaN reads "0%".
    static std::string percentText(double match);
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::SpeakerSighting> {
    std::size_t operator()(const velmarin::SpeakerSighting& sighting) const noexcept;
};
