#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace velmarin {

// What an export writes into a package. Analyses always travel.
struct PackageOptions {
    bool includeTranscripts = false;
    bool includeSpeakerData = false;                 // diarizations, "speakers.json" and the speaker count
    std::optional<std::string> artwork;              // image bytes, written as "artwork.jpg" when they decode
    bool includePromptOverride = false;              // a non-blank hand-edited prompt is otherwise left out
    bool includeUtterances = false;                  // the "utterances" folder; format 2
    std::optional<std::set<std::string>> onlyStems;  // per-episode files only for these; format 2

    bool operator==(const PackageOptions&) const = default;

    // Transcripts, speaker data and the hand-edited prompt, for every episode.
    static PackageOptions everything();
    // What goes to a sharing or publish site: no speaker data, no hand-edited prompt.
    static PackageOptions publishing(bool transcripts, bool utterances,
                                     std::optional<std::set<std::string>> onlyStems = std::nullopt);

    // 2 with utterances or a set of stems (an empty set too), else 1.
    std::int64_t formatVersion() const;
};

}  // namespace velmarin
