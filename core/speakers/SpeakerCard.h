#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/Uuid.h"

namespace velmarin {

// What the player shows for one instant: the face of a named speaker who
// speaks, or the podcast's artwork when nobody (or nobody named) speaks.
class SpeakerCard {
public:
    struct Face {
        Uuid speakerID;         // the named speaker
        std::string name;       // as the registry holds it now
        bool isGuess = false;   // the match is not confirmed
        std::int64_t rank = 0;  // the local speaker's rank by speaking time; picks the colour

        // The name, with "?" after it for a guess.
        std::string label() const;

        bool operator==(const Face&) const = default;
    };

    // The podcast's artwork.
    SpeakerCard() = default;
    static SpeakerCard podcast() { return {}; }
    static SpeakerCard speaker(Face face);

    bool isPodcast() const { return !face_.has_value(); }
    // The face of a named speaker; none for the podcast card.
    const std::optional<Face>& face() const { return face_; }

    bool operator==(const SpeakerCard&) const = default;

private:
    std::optional<Face> face_;
};

}  // namespace velmarin
