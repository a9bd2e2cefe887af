#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speakers/SpeakerRegistry.h"
#include "support/Uuid.h"

namespace velmarin::testing {

// A unit voice embedding in a plane, pointing `degrees` from the first axis:
// the cosine similarity of two of them is the cosine of the angle between.
inline std::vector<float> voiceAt(double degrees) {
    const double r = degrees * M_PI / 180;
    return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0.0f};
}

// A named speaker with one reference voice at `degrees`, or none.
inline GlobalSpeaker speakerAt(std::string name, std::optional<double> degrees) {
    GlobalSpeaker speaker{Uuid::random(), std::move(name), {}, {}};
    if (degrees) speaker.references.push_back({voiceAt(*degrees), "ref", 30});
    return speaker;
}

}  // namespace velmarin::testing
