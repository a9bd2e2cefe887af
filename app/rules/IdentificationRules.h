#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/SpeakerCandidates.h"
#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "speakers/Utterance.h"
#include "store/EpisodeRef.h"
#include "support/Uuid.h"

namespace velmarin::app {

// What the identify-speakers window decides from one episode's records and
// the player: which voice is selected, how the pane words it, how a candidate
// row looks, and what its play actions do. Plain values, no Qt.
namespace IdentificationRules {

// After a load: a selection whose voice is still there stays; otherwise the
// voice the window was opened on, the first voice not confirmed by speaking
// time, the longest voice, or none.
std::optional<std::string> settleSelection(const Diarization& diarization, const std::optional<std::string>& selected,
                                           const std::optional<std::string>& initial);

// The candidates pane's title: "Select a speaker", "Who is Speaker 2?",
// "Is Speaker 2 Ada?" for a guess, "Speaker 2 is Ada" once confirmed.
std::string selectedTitle(const Diarization* diarization, const std::optional<std::string>& selected,
                          const SpeakerRegistry& registry);

// How one candidate row reads.
struct CandidateRow {
    enum class Mark { none, confirmed, guessed };
    Mark mark = Mark::none;
    std::string trailing;  // "new", "87% match" or "no voice on file"
    bool strong = false;   // the trailing text in the primary style
    std::string help;
};
// `threshold` is the stored "speakerMatchThreshold"; not above 0 counts as 0.3.
CandidateRow candidateRow(const SpeakerCandidates::Candidate& candidate, double threshold);

// The turn plays now: from its start to its end, and for at least half a second.
bool isPlayingTurn(const Utterance& turn, double time);

// A turn row's background: the turn the last click landed on wins over the
// turn that plays.
enum class RowMark { none, cursor, playing };
RowMark rowMark(std::size_t index, const Utterance& turn, std::optional<std::size_t> cursor, bool isNowPlaying,
                double time);

// The Play/Pause button.
struct PlayStep {
    enum class Action { pause, resume, play };
    Action action = Action::play;
    std::optional<double> at;  // for play: none plays from the saved position
};
PlayStep togglePlay(bool isNowPlaying, bool isPlaying, std::optional<std::size_t> cursor,
                    const std::vector<Utterance>& turns);

// The player's episode, as far as the hand-over cares.
struct PlayerState {
    std::optional<Uuid> podcast;  // none while the player has no episode
    std::string key;
    bool isPlaying = false;
};
// What a session does on its first load when another episode of its podcast
// plays: the cursor moves to the selected voice's first turn (or is cleared)
// and the episode plays from there (none: its saved position).
struct HandOver {
    std::optional<std::size_t> cursor;
    std::optional<double> at;
};
std::optional<HandOver> handOver(const PlayerState& player, const Uuid& podcast, const std::string& key,
                                 const std::optional<std::string>& selected, const std::vector<Utterance>& turns);

// Play is offered for an episode that has an enclosure address or its downloaded audio.
bool canPlay(const EpisodeRef* episode);

// The right-hand part of the banner shown while the episode has no analysis.
struct BannerStatus {
    enum class Kind { running, queued, transcribeFirst, analyze };
    Kind kind = Kind::analyze;
    std::string text;  // the status, or the button's title
    std::string help;  // the button's help
    bool enabled = false;
};
BannerStatus bannerStatus(bool runningHere, const std::optional<std::string>& progressDetail, bool queued,
                          bool hasTranscript, bool canAnalyze);

// "Add" is offered for a name with something other than spaces and tabs.
bool canAdd(const std::string& newName, bool hasSelection, bool saving);

}  // namespace IdentificationRules

}  // namespace velmarin::app
