#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "support/Uuid.h"
#include "transcription/Transcript.h"

namespace velmarin {

// One episode's speaker turns with their words, as a package carries them in
// "utterances/<stem>.json": speaker-attributed text without voice embeddings.
struct PackageUtterances {
    static constexpr std::int64_t currentVersion = 1;

    struct Turn {
        double start = 0;                    // seconds
        double end = 0;                      // seconds; may be before start
        std::string localSpeakerID;          // empty when no voice was found for the turn
        std::optional<Uuid> speakerID;       // the named speaker, when the voice is matched to one
        std::optional<std::string> speaker;  // that speaker's name
        bool confirmed = false;              // the match is confirmed
        std::string text;

        bool operator==(const Turn&) const = default;
    };

    std::int64_t version = currentVersion;
    std::string episodeKey;  // as written into the package
    std::vector<Turn> utterances;

    bool operator==(const PackageUtterances&) const = default;

    // The episode's turns with the named speaker of each turn's voice, when the
    // registry still holds it. Never throws anything but allocation failures.
    static PackageUtterances build(const std::string& episodeKey, const Transcript& transcript,
                                   const Diarization& diarization, const SpeakerRegistry& registry);

    // Compact JSON with sorted keys, written atomically into a folder that must
    // exist. Throws JsonWriteError (a non-finite time) or the file error.
    void save(const std::filesystem::path& file) const;

    // Throws the read error, the parse error, RecordDecodingError,
    // PackageError::unsupportedVersion above version 1, or InvalidNumericValue
    // ("utterance start" / "utterance end") for a time outside 0 to 7 days.
    static PackageUtterances load(const std::filesystem::path& file);

    nlohmann::json toJson() const;
    // Decoding only: no version or bounds checks.
    static PackageUtterances fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
