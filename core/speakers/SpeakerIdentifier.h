#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFolder.h"
#include "support/Uuid.h"

namespace velmarin {

// Ties the voices of an episode to the podcast's named speakers. Stateless;
// the caller serialises writes to the podcast's files.
namespace SpeakerIdentifier {

inline constexpr double defaultThreshold = 0.3;

// 1 - cosine similarity in double precision; 1 for empty, zero or mismatched vectors.
double cosineDistance(const std::vector<float>& a, const std::vector<float>& b);
// The smallest distance to the speaker's references; 1 without references.
double distance(const std::vector<float>& embedding, const GlobalSpeaker& speaker);

// Guesses a speaker for every undecided voice, one to one, closest pairs first,
// strictly below the threshold. Confirmed voices, their speakers and ruled-out
// speakers are left alone. True when any guess or confidence changed.
bool assign(Diarization& diarization, const SpeakerRegistry& registry, double threshold);

// assign() in steps, for callers that keep distances or want to know before
// copying a record whether it would change. A guess per cluster, by position;
// confirmed clusters get none and are never touched.
struct Guess {
    std::optional<Uuid> speaker;
    std::optional<double> confidence;
};
// distance(cluster position, speaker position in the registry); empty: computed here.
using Distances = std::function<double(std::size_t cluster, std::size_t speaker)>;
std::vector<Guess> guesses(const Diarization& diarization, const SpeakerRegistry& registry, double threshold,
                           const Distances& distances = {});
// True when applying the guesses would change an unconfirmed cluster.
bool differs(const Diarization& diarization, const std::vector<Guess>& guesses);
bool applyGuesses(Diarization& diarization, const std::vector<Guess>& guesses);

// The user's decisions; a label or speaker that is not there changes nothing.
void confirm(Diarization& diarization, std::string_view localSpeakerID, const Uuid& speaker, SpeakerRegistry& registry,
             std::string_view stem);
void reject(Diarization& diarization, std::string_view localSpeakerID, SpeakerRegistry& registry,
            std::string_view stem);
void ruleOut(Diarization& diarization, std::string_view localSpeakerID, const Uuid& speaker, SpeakerRegistry& registry,
             std::string_view stem);

// Re-runs assign over every readable diarization file of the folder and writes
// the changed ones back. Returns the number written; a write error is thrown.
int rescore(const PodcastFolder& folder, const SpeakerRegistry& registry, double threshold);
// Moves every mention of `from` to `to` (or to nobody) in every file.
int repoint(const PodcastFolder& folder, const Uuid& from, const std::optional<Uuid>& to);

// The speaker's name ("?" after it while only guessed), else the voice's label.
std::string displayName(const Diarization& diarization, std::string_view localSpeakerID,
                        const SpeakerRegistry& registry);

}  // namespace SpeakerIdentifier

}  // namespace velmarin
