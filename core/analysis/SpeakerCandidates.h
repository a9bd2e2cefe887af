#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Analysis.h"
#include "analysis/AnalyzerDimension.h"
#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "support/Uuid.h"

namespace velmarin {

// The names offered for the voice selected while naming an episode's speakers,
// in titled groups. Rebuilt from the current records whenever asked; plain
// values, any thread.
struct SpeakerCandidates {
    static constexpr std::string_view inThisEpisode = "In this episode";
    static constexpr std::string_view allSpeakers = "All speakers";

    struct Candidate {
        std::string name;               // shown, and committed when picked
        std::optional<Uuid> speakerID;  // none for a name not in the registry yet
        // 1 - distance of the selected voice to the speaker's references, -1 to 1;
        // none for a new name, without a selected voice or without references.
        std::optional<double> match;
        bool isCurrent = false;    // the selected voice is assigned to this speaker
        bool isConfirmed = false;  // isCurrent, and the user confirmed it

        bool operator==(const Candidate&) const = default;

        // The speaker's UUID text, or "new:" and the name.
        std::string id() const;
        bool isNew() const { return !speakerID; }
        // The match as a rounded whole percentage ("88%" for 0.875), held to
        // 0...100; none without a match.
        std::optional<std::string> matchText() const;
    };

    struct Group {
        std::string title;
        std::vector<Candidate> candidates;  // never empty when built

        bool operator==(const Group&) const = default;
        const std::string& id() const { return title; }
    };

    std::vector<Group> groups;

    bool operator==(const SpeakerCandidates&) const = default;

    static SpeakerCandidates empty() { return {}; }

    // Groups, each only when it holds someone: the named speakers of this
    // episode's voices (the selected voice's first, then confirmed, then
    // guessed, longer voices first); one group per people dimension that
    // suggests speakers, with the names the analysis gave (as registry speakers
    // where the name is known, else as new names); then every other named
    // speaker, best match first. A speaker or a name appears at most once over
    // all groups. `selected` is a local speaker id, possibly unknown; `analysis`
    // may be null. Never fails.
    static SpeakerCandidates build(const Diarization& diarization, std::string_view selected,
                                   const SpeakerRegistry& registry, const Analysis* analysis,
                                   const std::vector<AnalyzerDimension>& dimensions);
};

}  // namespace velmarin
