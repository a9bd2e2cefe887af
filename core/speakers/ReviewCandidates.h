#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/ReviewVoice.h"
#include "speakers/SpeakerRegistry.h"
#include "support/Uuid.h"

namespace velmarin {

// The names proposed for one reviewed voice: first the current guess and the
// names its episodes' analyses give as participants, then every other named
// speaker by how well it matches the voice. Plain values; any thread.
struct ReviewCandidates {
    struct Candidate {
        std::string name;               // a registry name as stored, or a participant name trimmed
        std::optional<Uuid> speakerID;  // none for a name not in the registry yet
        std::int64_t episodes = 0;      // sightings whose episode lists this participant
        std::optional<double> match;    // best cosine similarity of the voice to the speaker's references
        bool isCurrent = false;         // the speaker the voice is guessed as now

        bool operator==(const Candidate&) const = default;

        // The speaker's UUID text, or "new:" and the name.
        std::string id() const;
        bool isNew() const { return !speakerID; }
        // The match as a truncated percentage ("28%" for 0.29); none without a match.
        std::optional<std::string> matchText() const;
    };

    std::vector<Candidate> named;   // the current guess, then participants by how many episodes name them
    std::vector<Candidate> others;  // the rest of the registry, best match first

    bool operator==(const ReviewCandidates&) const = default;

    static ReviewCandidates empty() { return {}; }

    // `participants` maps an episode key to the participant names of its
    // analysis; `diarizations` maps a file stem to its record. Missing entries
    // count as empty. Never fails.
    static ReviewCandidates build(const ReviewVoice& voice,
                                  const std::map<std::string, std::vector<std::string>>& participants,
                                  const std::map<std::string, Diarization>& diarizations,
                                  const SpeakerRegistry& registry);
};

}  // namespace velmarin
