#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "speakers/SpeakerSighting.h"
#include "support/Uuid.h"

namespace velmarin {

// One voice under review: a named speaker as guessed in several episodes, or
// a group of unnamed local speakers that sound alike.
struct ReviewVoice {
    // Which voice this is; also its identity from one review to the next.
    class Kind {
    public:
        // An unnamed group, known by the id of the sighting that founded it.
        static Kind unnamed(std::string anchor) { return Kind(std::move(anchor), std::nullopt); }
        // The guessed voice of a registry speaker.
        static Kind guessed(const Uuid& speaker) { return Kind({}, speaker); }

        bool isGuessed() const { return speaker_.has_value(); }
        // The registry speaker of a guessed voice; none for an unnamed one.
        const std::optional<Uuid>& speakerID() const { return speaker_; }
        // The founding sighting's id of an unnamed voice; empty for a guessed one.
        const std::string& anchor() const { return anchor_; }

        friend bool operator==(const Kind&, const Kind&) = default;

    private:
        Kind(std::string anchor, std::optional<Uuid> speaker) : anchor_(std::move(anchor)), speaker_(speaker) {}

        std::string anchor_;
        std::optional<Uuid> speaker_;
    };

    Kind kind;
    std::vector<SpeakerSighting> sightings;  // best match first
    std::vector<float> centroid;             // weighted mean embedding at unit length, or empty

    bool operator==(const ReviewVoice&) const = default;

    const Kind& id() const { return kind; }
    std::int64_t episodes() const { return static_cast<std::int64_t>(sightings.size()); }
    // Speaking time over all sightings.
    double seconds() const;
    const std::optional<Uuid>& speakerID() const { return kind.speakerID(); }
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::ReviewVoice::Kind> {
    std::size_t operator()(const velmarin::ReviewVoice::Kind& kind) const noexcept;
};
