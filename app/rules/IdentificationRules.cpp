/*
 * Makes the decisions behind naming the speakers of an episode: which speaker is selected, what
 * the title, candidate rows and turn marks show, and what playing or analyzing does next. The
 * functions keep no state and change none of their arguments. togglePlay and handOver only
 * describe a step, which the caller has to carry out. Cursors are positions in the list of turns
 * passed in and mean nothing for another list.
 */
#include "rules/IdentificationRules.h"

#include <algorithm>

#include "pipeline/DiarizeWorker.h"
#include "speakers/Utterances.h"
#include "support/Text.h"

namespace velmarin::app::IdentificationRules {

std::optional<std::string> settleSelection(const Diarization& diarization, const std::optional<std::string>& selected,
                                           const std::optional<std::string>& initial) {
    // A remembered speaker counts only while the diarization still has that cluster. The later
    // choices are fallbacks, and none comes back only when there are no speakers to list.
    if (selected && diarization.cluster(*selected)) return selected;
    if (initial && diarization.cluster(*initial)) return initial;
    if (auto next = diarization.nextUnconfirmedSpeaker("")) return next;
    const auto speakers = diarization.speakersByDuration();
    if (!speakers.empty()) return speakers.front();
    return std::nullopt;
}

std::string selectedTitle(const Diarization* diarization, const std::optional<std::string>& selected,
                          const SpeakerRegistry& registry) {
    if (!diarization || !selected) return "Select a speaker";
    const std::string label = diarization->label(*selected);
    if (const auto* cluster = diarization->cluster(*selected); cluster && cluster->globalSpeakerID) {
        // A cluster can name a speaker the registry does not return; the title then falls through
        // to the open "Who is" question, as it does for a cluster without a speaker.
        if (const auto speaker = registry.speaker(*cluster->globalSpeakerID)) {
            if (cluster->confirmed) return label + " is " + speaker->name;
            return "Is " + label + " " + speaker->name + "?";
        }
    }
    return "Who is " + label + "?";
}

CandidateRow candidateRow(const SpeakerCandidates::Candidate& candidate, double threshold) {
    CandidateRow row;
    if (candidate.isConfirmed) {
        row.mark = CandidateRow::Mark::confirmed;
    } else if (candidate.isCurrent) {
        row.mark = CandidateRow::Mark::guessed;
    }
    // Asked before the match, so a new speaker reads "new" and is never marked strong, whatever
    // matchText would give.
    if (candidate.isNew()) {
        row.trailing = "new";
    } else if (const auto percent = candidate.matchText()) {
        // A percent text is taken to mean that match is set, as match is dereferenced below
        // without a test of its own.
        row.trailing = *percent + " match";
        // The unrounded match decides: 69.6% reads as 70% but is not strong at 0.3.
        row.strong = *candidate.match >= 1 - DiarizeWorker::matchThreshold(threshold);
    } else {
        row.trailing = "no voice on file";
    }
    if (candidate.isCurrent && !candidate.isConfirmed) {
        row.help = "Confirm the guess";
    } else if (candidate.isNew()) {
        row.help = "Create this speaker and name the tag";
    } else {
        row.help = "Name the tag " + candidate.name;
    }
    return row;
}

bool isPlayingTurn(const Utterance& turn, double time) {
    // A turn counts as at least half a second long: one from 10.0 to 10.2 is marked until just
    // before 10.5. The end is exclusive, so the moment a longer turn ends no longer belongs to it.
    return turn.start <= time && time < std::max(turn.end, turn.start + 0.5);
}

RowMark rowMark(std::size_t index, const Utterance& turn, std::optional<std::size_t> cursor, bool isNowPlaying,
                double time) {
    // The cursor wins when its turn is also the one playing. An empty cursor equals no index.
    if (cursor == index) return RowMark::cursor;
    if (isNowPlaying && isPlayingTurn(turn, time)) return RowMark::playing;
    return RowMark::none;
}

PlayStep togglePlay(bool isNowPlaying, bool isPlaying, std::optional<std::size_t> cursor,
                    const std::vector<Utterance>& turns) {
    // With this episode already in the player the cursor plays no part: the button pauses or
    // resumes where playback stands.
    if (isNowPlaying) return {isPlaying ? PlayStep::Action::pause : PlayStep::Action::resume, std::nullopt};
    // A cursor can lie beyond the end of a shorter list, so it is checked before indexing; without
    // a usable one the step carries no start time.
    if (cursor && *cursor < turns.size()) return {PlayStep::Action::play, turns[*cursor].start};
    return {PlayStep::Action::play, std::nullopt};
}

std::optional<HandOver> handOver(const PlayerState& player, const Uuid& podcast, const std::string& key,
                                 const std::optional<std::string>& selected, const std::vector<Utterance>& turns) {
    // Only a player that is running another key of the same podcast hands over. None means there
    // is no step to take, which differs from a step without a cursor.
    if (!player.podcast || *player.podcast != podcast || player.key == key || !player.isPlaying) return std::nullopt;
    HandOver step;
    // Without a selected speaker, or when no turn is found for that speaker, both the cursor and
    // the time stay empty.
    if (selected) step.cursor = Utterances::nextIndex(*selected, std::nullopt, turns);
    if (step.cursor) step.at = turns[*step.cursor].start;
    return step;
}

bool canPlay(const EpisodeRef* episode) {
    // Either source is enough: a downloaded file without an address, or an address without a file.
    // A null episode gives false.
    return episode && (episode->enclosureURL.has_value() || episode->audioState == AudioState::downloaded);
}

BannerStatus bannerStatus(bool runningHere, const std::optional<std::string>& progressDetail, bool queued,
                          bool hasTranscript, bool canAnalyze) {
    // The checks run in order of precedence, so a job that is both running and queued shows as
    // running.
    if (runningHere) {
        const bool described = progressDetail && !progressDetail->empty();
        return {BannerStatus::Kind::running, described ? *progressDetail : "Analyzing…", {}, false};
    }
    if (queued) return {BannerStatus::Kind::queued, "Queued for analysis", {}, false};
    if (!hasTranscript) return {BannerStatus::Kind::transcribeFirst, "Transcribe first", {}, false};
    // Only this status can carry a true last value; the ones above pass false.
    return {BannerStatus::Kind::analyze, "Analyze",
            canAnalyze ? "Analyze this episode now" : "Add an API key in Settings › AI Solutions first", canAnalyze};
}

bool canAdd(const std::string& newName, bool hasSelection, bool saving) {
    // A name made up only of spaces counts as empty and cannot be added.
    return hasSelection && !saving && !text::trimmedHorizontally(newName).empty();
}

}  // namespace velmarin::app::IdentificationRules
