/*
 * Holds the state of the voice review window and turns each user action into a change of that
 * state, a set of decisions to write, or both. Without a target, checks and crosses wait in marks;
 * choose() and confirmAll() turn them into decisions once a person is known. Decisions then pass
 * through beginCommit(), the write and endCommit(), and storeReview() takes the next read and
 * picks the voice to go on with. SpeakerReviewTexts words the same state for display, and
 * samplePauses() tells when a sample has run out.
 */
#include "rules/SpeakerReviewState.h"

#include <algorithm>
#include <charconv>

#include "analysis/AliasKey.h"
#include "analysis/PromptAssembler.h"
#include "support/MediaTime.h"
#include "support/Text.h"

namespace velmarin::app {

namespace {

std::string number(std::int64_t value) { return PromptAssembler::groupedInteger(value); }

void append(std::vector<SpeakerSighting>& list, const SpeakerSighting& sighting) { list.push_back(sighting); }

}  // namespace

// The pointer belongs to the current review, so it must not be held across storeReview(), which
// replaces that review.
const ReviewVoice* SpeakerReviewState::voice() const { return selection ? review.voice(*selection) : nullptr; }

std::vector<SpeakerSighting> SpeakerReviewState::sightings() const {
    std::vector<SpeakerSighting> out;
    if (const auto* selected = voice()) {
        // Decided sightings are filtered out here and not removed from the review, so they
        // disappear as soon as a commit begins.
        for (const auto& sighting : selected->sightings)
            if (!decided.contains(sighting.id())) out.push_back(sighting);
    }
    return out;
}

std::vector<SpeakerSighting> SpeakerReviewState::open() const {
    std::vector<SpeakerSighting> out;
    for (const auto& sighting : sightings()) {
        const auto mark = marks.find(sighting.id());
        // An unmarked sighting counts as open just like a checked one: with A checked, B crossed
        // and C unmarked, A and C remain.
        if (mark == marks.end() || mark->second) out.push_back(sighting);
    }
    return out;
}

std::vector<ReviewVoice> SpeakerReviewState::sorted(const std::vector<ReviewVoice>& voices) const {
    std::vector<ReviewVoice> out = voices;
    if (byTalk) {
        std::stable_sort(out.begin(), out.end(), [](const ReviewVoice& a, const ReviewVoice& b) {
            // Episodes matter only when the talk is equal: 600 seconds over 3 episodes goes before
            // 600 over 2, but 601 over 1 goes before both.
            if (a.seconds() != b.seconds()) return a.seconds() > b.seconds();
            return a.episodes() > b.episodes();
        });
    }
    return out;
}

std::vector<ReviewVoice> SpeakerReviewState::shown() const {
    return sorted(showingGuesses ? review.guessed : review.unnamed);
}

std::optional<std::string> SpeakerReviewState::targetName(const SpeakerRegistry& registry) const {
    if (!target) return std::nullopt;
    if (target->isNamed()) return target->name();
    // A target that is not named always holds an ID, so reading it here is sound. The registry may
    // still have no such speaker.
    const auto speaker = registry.speaker(*target->speakerID());
    if (!speaker) return std::nullopt;
    return speaker->name;
}

void SpeakerReviewState::select(const std::optional<ReviewVoice::Kind>& kind) {
    // Leaving early keeps marks, typed name and target when a fresh review settles on the voice
    // already selected.
    if (kind == selection) return;
    selection = kind;
    marks.clear();
    newName.clear();
    target.reset();
    if (!kind) return;
    const auto* selected = review.voice(*kind);
    // A guessed voice starts with its guessed speaker as target, so a check or cross on it yields
    // a decision straight away.
    if (selected && selected->speakerID()) target = SpeakerTarget::speaker(*selected->speakerID());
    showingGuesses = kind->isGuessed();
}

void SpeakerReviewState::setShowingGuesses(bool value) {
    if (value == showingGuesses) return;
    showingGuesses = value;
    const bool guessSelected = selection && selection->isGuessed();
    // The selected voice is already in the list now shown, so it stays. No selection counts as the
    // unnamed list here, so only a switch to the guesses then picks a voice.
    if (guessSelected == value) return;
    const auto list = shown();
    select(list.empty() ? std::nullopt : std::optional(list.front().kind));
}

void SpeakerReviewState::storeReview(SpeakerReview fresh) {
    // The previous voice is looked up in the old review, so keep a copy.
    std::optional<ReviewVoice> previous;
    if (const auto* selected = voice()) previous = *selected;
    review = std::move(fresh);
    // The set only bridges the time between a commit and the next read; kept longer, it would hide
    // sightings that the fresh review lists again.
    decided.clear();
    loaded = true;
    auto next = review.selection(previous ? &*previous : nullptr, follow);
    if (!next) {
        // The fallback tries the list on show first, then the unnamed voices, then the guesses.
        // One of them repeats the first, which is harmless because an empty list is passed over.
        for (const auto& list : {shown(), sorted(review.unnamed), sorted(review.guessed)}) {
            if (!list.empty()) {
                next = list.front().kind;
                break;
            }
        }
    }
    select(next);
    // Cleared after use, so a confirmed speaker steers one reload and not the later ones.
    follow.reset();
}

SpeakerDecisions SpeakerReviewState::decide(const SpeakerSighting& sighting, bool same) {
    if (!target) {
        const auto id = sighting.id();
        const auto mark = marks.find(id);
        // Pressing the same button twice takes the mark away, while the other button replaces it:
        // check then check leaves none, check then cross leaves a cross.
        if (mark != marks.end() && mark->second == same)
            marks.erase(mark);
        else
            marks[id] = same;
        return {};
    }
    SpeakerDecisions decisions;
    append(same ? decisions.confirm : decisions.ruleOut, sighting);
    return decisions;
}

SpeakerDecisions SpeakerReviewState::choose(const SpeakerTarget& chosen) {
    // The target stays set afterwards, so later presses in decide() return decisions instead of
    // marks.
    target = chosen;
    SpeakerDecisions decisions;
    for (const auto& sighting : sightings()) {
        const auto mark = marks.find(sighting.id());
        // Unmarked sightings are left undecided; choosing a name carries out only what was checked
        // or crossed.
        if (mark == marks.end()) continue;
        append(mark->second ? decisions.confirm : decisions.ruleOut, sighting);
    }
    return decisions;
}

SpeakerDecisions SpeakerReviewState::confirmAll() {
    // Leaves out crossed sightings, so confirming all never overrides a cross. With four sightings
    // and one crossed, three are confirmed and, given a target, the crossed one is ruled out.
    const auto checked = open();
    if (!target) {
        for (const auto& sighting : checked) marks[sighting.id()] = true;
        return {};
    }
    SpeakerDecisions decisions;
    decisions.confirm = checked;
    for (const auto& sighting : sightings()) {
        const auto mark = marks.find(sighting.id());
        if (mark != marks.end() && !mark->second) append(decisions.ruleOut, sighting);
    }
    return decisions;
}

SpeakerDecisions SpeakerReviewState::nobodyToName() const {
    SpeakerDecisions decisions;
    // Crossed sightings are not dismissed, and no target is needed.
    decisions.dismiss = open();
    return decisions;
}

std::optional<SpeakerTarget> SpeakerReviewState::typedTarget(const SpeakerRegistry& registry) const {
    const auto name = text::trimmed(newName);
    if (name.empty() || !voice()) return std::nullopt;
    // A name the registry finds leads to that speaker, so typing it does not ask for a second one.
    if (const auto speaker = registry.speakerNamed(name)) return SpeakerTarget::speaker(speaker->id);
    return SpeakerTarget::named(name);
}

bool SpeakerReviewState::beginCommit(const SpeakerDecisions& decisions) {
    // False also means that no playing sample was affected, so the result does not tell whether a
    // commit began. Test the decisions for emptiness, and call endCommit() only after a commit
    // that did begin, or working goes out of balance.
    if (decisions.isEmpty()) return false;
    bool pause = false;
    for (const auto* list : {&decisions.confirm, &decisions.ruleOut, &decisions.dismiss}) {
        for (const auto& sighting : *list) {
            const auto id = sighting.id();
            decided.insert(id);
            marks.erase(id);
            if (playing && playing->sighting == id) {
                playing.reset();
                pause = true;
            }
        }
    }
    // A count and not a flag, so that writes may overlap: two at once make it 2, and it is back at
    // 0 only when both have ended.
    ++working;
    return pause;
}

void SpeakerReviewState::endCommit(const SpeakerDecisions& decisions, const std::optional<Uuid>& speaker) {
    if (speaker) {
        // Only a confirmation makes the next review follow the speaker; ruling out alone leaves
        // follow as it was.
        if (!decisions.confirm.empty()) follow = speaker;
        // Further decisions on this voice go to the speaker just created, not to another of the same name.
        if (target && target->isNamed()) target = SpeakerTarget::speaker(*speaker);
    }
    --working;
}

std::optional<ReviewPlaying> SpeakerReviewState::nextSample(const SpeakerSighting& sighting) {
    const auto id = sighting.id();
    const auto found = samples.find(id);
    // An empty list is refused along with a missing one, as the remainder below cannot be taken
    // with a count of 0.
    if (found == samples.end() || found->second.empty()) return std::nullopt;
    const auto count = static_cast<std::int64_t>(found->second.size());
    // Repeated presses on one sighting step through its samples and wrap round, so three samples
    // play as 0, 1, 2, 0. Another sighting starts at 0.
    const std::int64_t index = playing && playing->sighting == id ? (playing->index + 1) % count : 0;
    playing = ReviewPlaying{id, sighting.episodeKey, index, count, found->second[static_cast<std::size_t>(index)]};
    return playing;
}

namespace SpeakerReviewTexts {

std::string title(const SpeakerReviewState& state, const std::optional<std::string>& targetName) {
    const auto* voice = state.voice();
    if (!voice) return state.loaded ? "Select a voice" : "…";
    if (!targetName) return "Who is this person?";
    // The voice's own ID is tested first because an unnamed voice and a newly typed name both have
    // none, and two empty IDs compare equal. The question is kept for a guess whose target is
    // still the guessed speaker.
    if (voice->speakerID() && state.target && state.target->speakerID() == voice->speakerID())
        return "Is this " + *targetName + "?";
    return "This is " + *targetName;
}

std::string hint(const SpeakerReviewState& state) {
    if (!state.voice()) return "The voices that come back most are on top.";
    if (state.target) return "Check the episodes on the right, or Confirm All. A cross says it is someone else.";
    if (state.marks.empty())
        return "Listen on the right, then choose a name. The people named on these episodes come first.";
    const auto checks = std::count_if(state.marks.begin(), state.marks.end(), [](const auto& m) { return m.second; });
    // The marks that are not checks are crosses: five marks with three true read "3 checked, 2
    // crossed".
    const auto crosses = static_cast<std::int64_t>(state.marks.size()) - checks;
    return std::to_string(checks) + " checked, " + std::to_string(crosses) +
           " crossed. Choose a name and they are carried out.";
}

std::string episodeCount(std::int64_t count) { return count == 1 ? "1 episode" : number(count) + " episodes"; }

std::string voiceTitle(const ReviewVoice& voice, std::size_t position, const SpeakerRegistry& registry) {
    if (!voice.speakerID()) return "Unnamed voice " + std::to_string(position);
    const auto speaker = registry.speaker(*voice.speakerID());
    return (speaker ? speaker->name : std::string("Someone")) + "?";
}

std::string voiceDetail(const ReviewVoice& voice) {
    return episodeCount(voice.episodes()) + (voice.speakerID() ? " to confirm · " : " · ") +
           MediaTime::text(voice.seconds()) + " of talk";
}

std::string tally(const SpeakerReviewState& state) {
    if (!state.loaded) return "Reading the episodes' speakers…";
    const auto& counts = state.review.tally;
    return number(counts.confirmed) + " confirmed · " + number(counts.probable) + " probable · " +
           number(counts.unknown) + " unknown";
}

std::string summary(const SpeakerReviewState& state) {
    const auto* voice = state.voice();
    if (!voice) return {};
    // The episode count shrinks as sightings are decided, while the talk time stays that of the
    // whole voice.
    return episodeCount(static_cast<std::int64_t>(state.sightings().size())) + " · " +
           MediaTime::text(voice->seconds()) + " of talk";
}

bool isTarget(const std::optional<SpeakerTarget>& target, const ReviewCandidates::Candidate& candidate) {
    if (!target) return false;
    // A typed name matches only candidates without a speaker ID, compared in normalised form; a
    // registry speaker of the same name is not taken for it.
    if (target->isNamed())
        return !candidate.speakerID && AliasKey::normalize(candidate.name) == AliasKey::normalize(target->name());
    return candidate.speakerID == target->speakerID();
}

std::string candidateHelp(const ReviewCandidates::Candidate& candidate) {
    if (candidate.isNew())
        return "The analyses name " + candidate.name + " on these episodes; choosing creates the speaker";
    return "Say this voice is " + candidate.name;
}

std::vector<std::string> candidateLines(const ReviewCandidates::Candidate& candidate, const ReviewVoice* voice) {
    std::vector<std::string> lines;
    if (candidate.episodes >= 1 && voice)
        lines.push_back("on " + std::to_string(candidate.episodes) + " of " + std::to_string(voice->episodes()));
    if (candidate.isNew())
        lines.emplace_back("new");
    else if (const auto match = candidate.matchText())
        lines.push_back(*match + " voice");
    else
        lines.emplace_back("no voice on file");
    return lines;
}

// The setting is turned round into a lowest match: 0.25 asks for at least 0.75. Zero or less falls
// back to 0.7.
bool isClose(double match, double setting) { return match >= (setting > 0 ? 1 - setting : 0.7); }

std::string seconds(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
    // The shortest form of a whole number has no point, so 12 becomes "12.0" while 12.5 stays as
    // it is.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string traceLine(double time, bool isPlaying, const std::optional<ReviewPlaying>& playing) {
    // A point as the decimal mark whatever the process's locale.
    char at[64];
    const auto written = std::to_chars(at, at + sizeof at, time, std::chars_format::fixed, 1);
    std::string line = "player: at " + std::string(at, written.ec == std::errc() ? written.ptr : at) + ", playing " +
                       (isPlaying ? "true" : "false") + ", sample ";
    if (!playing) return line + "none";
    // The index counts from 0 and is shown from 1, so index 0 of 3 reads "1 of 3".
    return line + std::to_string(playing->index + 1) + " of " + std::to_string(playing->count) + ", " +
           seconds(playing->sample.start) + "\u2013" + seconds(playing->sample.end);
}

}  // namespace SpeakerReviewTexts

bool samplePauses(const std::optional<ReviewPlaying>& playing, double time, bool isPlaying,
                  const std::optional<PlayerNow>& now, const Uuid& podcast) {
    // The podcast and episode must both match, so a sample still noted here does not pause
    // something else the player has moved on to.
    if (!playing || !isPlaying || !now || now->podcast != podcast || now->key != playing->key) return false;
    // For a sample ending at 10 this holds from 10 up to but not including 13, so playback resumed
    // further on is left running.
    return playing->sample.end <= time && time < playing->sample.end + 3;
}

}  // namespace velmarin::app
