/*
 * Sums a voice's speaking time and hashes its identity for unordered containers.
 */
#include "speakers/ReviewVoice.h"

namespace velmarin {

double ReviewVoice::seconds() const {
    double total = 0;
    for (const auto& sighting : sightings) total += sighting.duration;
    return total;
}

}  // namespace velmarin

std::size_t std::hash<velmarin::ReviewVoice::Kind>::operator()(const velmarin::ReviewVoice::Kind& kind) const noexcept {
    // A guessed kind has an empty anchor, so its speaker alone decides the hash.
    if (const auto& speaker = kind.speakerID()) return std::hash<velmarin::Uuid>{}(*speaker) ^ 0x9e3779b97f4a7c15ULL;
    return std::hash<std::string>{}(kind.anchor());
}
