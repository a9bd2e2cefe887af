/*
 * Builds the id and percentage text of a sighting and hashes its fields.
 */
#include "speakers/SpeakerSighting.h"
#include "support/HashCombine.h"

#include <cmath>

namespace velmarin {

std::string SpeakerSighting::identity(std::string_view stem, std::string_view localSpeakerID) {
    std::string text;
    text.reserve(stem.size() + 1 + localSpeakerID.size());
    text.append(stem).append("#").append(localSpeakerID);
    return text;
}

std::string SpeakerSighting::percentText(double match) {
    int percent = 0;
    // NaN fails both tests and stays at 0, so the cast sees only values between 0 and 100; 0.876
    // gives 87.
    if (match >= 1)
        percent = 100;
    else if (match > 0)
        percent = static_cast<int>(std::floor(match * 100));
    return std::to_string(percent) + "%";
}

}  // namespace velmarin

// Mixes the same five fields that the defaulted equality compares, so equal sightings get equal
// hashes.
std::size_t std::hash<velmarin::SpeakerSighting>::operator()(const velmarin::SpeakerSighting& sighting) const noexcept {
    std::size_t seed = std::hash<std::string>{}(sighting.stem);
    const auto mix = [&seed](std::size_t value) { velmarin::hashCombine(seed, value); };
    mix(std::hash<std::string>{}(sighting.episodeKey));
    mix(std::hash<std::string>{}(sighting.localSpeakerID));
    mix(std::hash<double>{}(sighting.duration));
    mix(std::hash<double>{}(sighting.match));
    return seed;
}
