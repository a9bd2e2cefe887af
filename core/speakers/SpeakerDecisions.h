#pragma once

#include <vector>

#include "speakers/SpeakerSighting.h"

namespace velmarin {

// What a review of voices across episodes decided for one target speaker.
// Sightings name a voice by stem and local speaker id; `match` orders the
// confirmations (the best one is applied last and keeps the speaker).
struct SpeakerDecisions {
    std::vector<SpeakerSighting> confirm;  // voices that are the target speaker
    std::vector<SpeakerSighting> ruleOut;  // voices that are not the target speaker
    std::vector<SpeakerSighting> dismiss;  // voices settled as no named speaker

    bool isEmpty() const noexcept { return confirm.empty() && ruleOut.empty() && dismiss.empty(); }

    bool operator==(const SpeakerDecisions&) const = default;
};

}  // namespace velmarin
