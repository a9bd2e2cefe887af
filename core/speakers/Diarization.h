#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/IsoDate.h"
#include "support/Uuid.h"

namespace velmarin {

struct SpeakerRegistry;

// Who speaks when in one episode, stored as "diarization/<stem>.json".
// The fields are kept as given; validateNumbers() holds the bounds.
struct Diarization {
    static constexpr std::int64_t currentVersion = 1;

    // One speaker turn.
    struct Segment {
        std::string localSpeakerID;  // the label of the cluster it belongs to
        double start = 0;            // seconds from the start of the audio
        double end = 0;              // seconds; never before start in a readable record

        double duration() const { return end - start; }
        bool operator==(const Segment&) const = default;
    };

    // One local speaker (a voice) with its embedding and identity.
    struct Cluster {
        std::string localSpeakerID;
        std::vector<float> embedding;  // unit length when stored
        double duration = 0;           // seconds of speech of this voice
        std::optional<Uuid> globalSpeakerID;
        std::optional<double> identityConfidence;
        bool confirmed = false;
        std::vector<Uuid> ruledOut;

        bool operator==(const Cluster&) const = default;
    };

    std::int64_t version = currentVersion;  // read and kept whatever its value
    std::string episodeKey;                 // the key itself, not its file stem
    std::string model;
    TimePoint createdAt{};
    double duration = 0;        // seconds of audio
    double diarizeSeconds = 0;  // seconds the engine ran
    std::vector<Segment> segments;
    std::vector<Cluster> clusters;

    bool operator==(const Diarization&) const = default;

    // Labels of the clusters, longest speaking time first (stable).
    std::vector<std::string> speakersByDuration() const;

    // The first cluster with that label, or none.
    const Cluster* cluster(std::string_view localSpeakerID) const;
    Cluster* cluster(std::string_view localSpeakerID);

    // "Unknown" for an empty label, "Speaker N" by rank of speaking time, or the label itself.
    std::string label(std::string_view localSpeakerID) const;

    // The voice to name after `localSpeakerID` (which may be empty or unknown):
    // walking speakersByDuration() cyclically from just after it, the first
    // other voice not confirmed yet; none when every other voice is.
    std::optional<std::string> nextUnconfirmedSpeaker(std::string_view localSpeakerID) const;

    // 0-based position in speakersByDuration() (views colour a speaker by it), or none.
    std::optional<std::size_t> rank(std::string_view localSpeakerID) const;

    // The name a language model reads: the registry name of the speaker the
    // first cluster with that label is matched to, confirmed or only guessed and
    // without a mark for a guess; else label().
    std::string modelName(std::string_view localSpeakerID, const SpeakerRegistry& registry) const;

    // Throws the first InvalidNumericValue: times within 0 to 7 days, ends at or
    // after starts, embeddings of at most 4096 components up to 1.01, confidences
    // within -1 to 1.
    void validateNumbers() const;

    // Keys as the field names; the optional cluster keys only when present and
    // "ruledOut" only when not empty. Embeddings are written as they are.
    nlohmann::json toJson() const;
    // Throws SpeakerRecordFormatError; checks no bounds.
    static Diarization fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
