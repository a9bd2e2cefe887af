#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "speakers/ReviewCandidates.h"
#include "speakers/ReviewVoice.h"
#include "speakers/SpeakerDecisions.h"
#include "speakers/SpeakerRegistry.h"
#include "speakers/SpeakerReview.h"
#include "speakers/SpeakerSample.h"
#include "speakers/SpeakerSighting.h"
#include "support/Uuid.h"

namespace velmarin::app {

// The person a voice is given to: a named speaker of the registry, or a name
// the registry does not hold yet.
class SpeakerTarget {
public:
    static SpeakerTarget speaker(const Uuid& id) { return SpeakerTarget(id, {}); }
    static SpeakerTarget named(std::string name) { return SpeakerTarget(std::nullopt, std::move(name)); }

    bool isNamed() const { return !speaker_; }
    const std::optional<Uuid>& speakerID() const { return speaker_; }
    // The typed name of a named target; empty for a registry speaker.
    const std::string& name() const { return name_; }

    friend bool operator==(const SpeakerTarget&, const SpeakerTarget&) = default;

private:
    SpeakerTarget(std::optional<Uuid> speaker, std::string name) : speaker_(speaker), name_(std::move(name)) {}
    std::optional<Uuid> speaker_;
    std::string name_;
};

// The sample being heard in the review window.
struct ReviewPlaying {
    std::string sighting;  // SpeakerSighting::id()
    std::string key;       // the episode key
    std::int64_t index = 0;
    std::int64_t count = 0;
    SpeakerSample sample;

    bool operator==(const ReviewPlaying&) const = default;
};

// What the review window knows and decides about one podcast's voices, and
// how each user action changes it. Qt-free; the window's session owns one
// and runs the reads and writes it asks for.
struct SpeakerReviewState {
    SpeakerReview review = SpeakerReview::empty();
    bool loaded = false;
    std::optional<ReviewVoice::Kind> selection;
    ReviewCandidates candidates = ReviewCandidates::empty();
    std::optional<SpeakerTarget> target;
    std::map<std::string, bool> marks;  // sighting id: true the same person, false someone else
    std::set<std::string> decided;      // hidden until the review is read again
    std::string newName;
    std::int64_t working = 0;
    std::optional<ReviewPlaying> playing;
    std::map<std::string, std::vector<SpeakerSample>> samples;  // fetched, by sighting id
    std::optional<Uuid> follow;
    bool byTalk = true;
    bool showingGuesses = false;

    // The selected voice in the current review; none when it has gone.
    const ReviewVoice* voice() const;
    // The selected voice's sightings not decided yet, in the voice's order.
    std::vector<SpeakerSighting> sightings() const;
    // Those without a cross.
    std::vector<SpeakerSighting> open() const;
    // Display order: most talk first (ties: more episodes; stable), or the review's.
    std::vector<ReviewVoice> sorted(const std::vector<ReviewVoice>& voices) const;
    // The voices list shown now, in display order.
    std::vector<ReviewVoice> shown() const;
    // The chosen name as the registry knows it; none without one.
    std::optional<std::string> targetName(const SpeakerRegistry& registry) const;

    // A user selection or a load's: marks, typed name and target belong to the
    // voice, and the pane switches to the list that holds it.
    void select(const std::optional<ReviewVoice::Kind>& kind);
    // The segmented control; switching away from the selected voice's list
    // selects the first voice of the other list.
    void setShowingGuesses(bool value);
    // A finished read of the review: stores it, forgets the decided
    // sightings and picks the voice to go on with.
    void storeReview(SpeakerReview fresh);

    // Each gives what is to be written now; empty when nothing is.
    SpeakerDecisions decide(const SpeakerSighting& sighting, bool same);
    SpeakerDecisions choose(const SpeakerTarget& chosen);
    SpeakerDecisions confirmAll();
    SpeakerDecisions nobodyToName() const;
    // The trimmed typed name as a target: the registry speaker of that name or
    // a new name. None for a blank name or without a selected voice.
    std::optional<SpeakerTarget> typedTarget(const SpeakerRegistry& registry) const;

    // Before the write starts: hides the sightings and drops their marks.
    // True when the sample playing belonged to one of them (it is cleared and
    // the player is to be paused). An empty record changes nothing.
    bool beginCommit(const SpeakerDecisions& decisions);
    // After the write, with the speaker it went to.
    void endCommit(const SpeakerDecisions& decisions, const std::optional<Uuid>& speaker);

    // The sample to play for a press on the sighting's button, from the
    // fetched samples; none (and nothing changes) without any.
    std::optional<ReviewPlaying> nextSample(const SpeakerSighting& sighting);
};

namespace SpeakerReviewTexts {

std::string title(const SpeakerReviewState& state, const std::optional<std::string>& targetName);
std::string hint(const SpeakerReviewState& state);
// "1 episode", else the grouped number and " episodes".
std::string episodeCount(std::int64_t count);
// "Unnamed voice 3" or the guessed speaker's name (or "Someone") and "?".
std::string voiceTitle(const ReviewVoice& voice, std::size_t position, const SpeakerRegistry& registry);
// "4 episodes · 12:03 of talk", "4 episodes to confirm · …" for a guess.
std::string voiceDetail(const ReviewVoice& voice);
// The three counts of the bottom bar, or the reading text before the first load.
std::string tally(const SpeakerReviewState& state);
// "3 episodes · 12:03 of talk" over the remaining sightings.
std::string summary(const SpeakerReviewState& state);

bool isTarget(const std::optional<SpeakerTarget>& target, const ReviewCandidates::Candidate& candidate);
std::string candidateHelp(const ReviewCandidates::Candidate& candidate);
// The right-hand lines: "on 2 of 5" (only with episodes and a voice), then the match.
std::vector<std::string> candidateLines(const ReviewCandidates::Candidate& candidate, const ReviewVoice* voice);

// Close enough to show in the primary colour; `setting` is "speakerMatchThreshold" (0 when absent).
bool isClose(double match, double setting);

// One line of the player trace.
std::string traceLine(double time, bool isPlaying, const std::optional<ReviewPlaying>& playing);
// Seconds in the shortest form that reads back exactly, ".0" for whole seconds.
std::string seconds(double value);

}  // namespace SpeakerReviewTexts

// Whether the review's sample watcher pauses the player at `time`: only in
// the 3 seconds from the sample's end, and only while the player plays that
// podcast's episode.
struct PlayerNow {
    Uuid podcast;
    std::string key;
};
bool samplePauses(const std::optional<ReviewPlaying>& playing, double time, bool isPlaying,
                  const std::optional<PlayerNow>& now, const Uuid& podcast);

}  // namespace velmarin::app
