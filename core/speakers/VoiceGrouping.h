#pragma once

#include <string>
#include <vector>

#include "speakers/SpeakerSighting.h"

namespace velmarin {

// Gathers the unnamed local speakers of a podcast's episodes into groups of
// voices that sound alike: one greedy pass, longest voice first, each voice
// joining the most similar group above the bar. Pure 32-bit float arithmetic;
// the inputs are never changed. Any thread may call.
namespace VoiceGrouping {

struct Item {
    std::string stem;
    std::string episodeKey;
    std::string localSpeakerID;
    double duration = 0;           // seconds of speech
    std::vector<float> embedding;  // as stored; any length, not necessarily unit

    std::string id() const { return SpeakerSighting::identity(stem, localSpeakerID); }
};

struct Group {
    std::string anchor;                      // id of the founding (longest) member
    std::vector<SpeakerSighting> sightings;  // one per member, in joining order
    std::vector<float> centroid;             // unit length, all zeros or empty

    bool operator==(const Group&) const = default;
};

struct WeightedEmbedding {
    std::vector<float> embedding;
    float weight = 0;
};

// How much a voice counts in a centroid: its seconds, at least 1 and at most
// 600, so a long monologue cannot drown the others.
float weight(double duration);

// Scaled to unit length; an empty or all-zero vector comes back unchanged.
std::vector<float> normalized(const std::vector<float>& vector);

// The weighted sum of the unit embeddings, scaled to unit length. The first
// entry sets the length: entries of another length are left out, and an
// empty first embedding gives an empty result.
std::vector<float> centroid(const std::vector<WeightedEmbedding>& entries);

// Groups in founding order. `threshold` is a cosine distance: a voice joins a
// group only when its similarity to the running centroid is strictly above
// 1 − threshold. A group never holds two voices of one episode; items whose
// embedding length differs from the first item's are in no group.
std::vector<Group> group(const std::vector<Item>& items, double threshold);

}  // namespace VoiceGrouping

}  // namespace velmarin
