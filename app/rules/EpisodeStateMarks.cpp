/*
 * Turns an episode's stored states and the live place of its jobs into the dot and help text of a
 * state cell, and into the ranks the state columns sort by. Each mark function asks the live place
 * first and reads the stored state only when that gives no mark, while the rank functions never
 * look at live jobs. Nothing is kept between calls, so they may run in any order. Each switch
 * leaves one enumerator to a break, and the code after the switch handles that case, so a new
 * enumerator without a case of its own would land there too.
 */
#include "rules/EpisodeStateMarks.h"

#include "support/ByteCountFormatter.h"

namespace velmarin::app::StateMarks {
namespace {

// Shared by the three kinds that may run on another computer.
std::optional<StateMark> liveMark(const LivePlace& live, const char* running, const std::string& awayPrefix,
                                  const char* queued) {
    // The queued flag stays true while a job runs here or away, so it is tested last; tested
    // first, it would hide both other marks.
    if (live.runningHere) return StateMark{StateDotKind::active, running};
    // The prefix has to end in a space: "Transcribing on " and a computer named Studio give
    // "Transcribing on Studio".
    if (live.awayOn) return StateMark{StateDotKind::away, awayPrefix + *live.awayOn};
    if (live.queued) return StateMark{StateDotKind::queued, queued};
    return std::nullopt;
}

// The fallback is used only when no error is stored; a stored error text is returned as it is,
// even an empty one.
std::string errorOr(const EpisodeRef& episode, const char* fallback) {
    return episode.lastError ? *episode.lastError : std::string(fallback);
}

}  // namespace

StateMark audio(const EpisodeRef& episode, const LivePlace& live) {
    // Downloads never leave this computer: there is no away rule.
    if (live.runningHere) return {StateDotKind::active, "Downloading"};
    if (live.queued) return {StateDotKind::queued, "Queued for download"};
    switch (episode.audioState) {
    case AudioState::downloaded:
        // A downloaded file whose size is not known shows a dash in place of the byte count.
        return {StateDotKind::done,
                "Downloaded (" + (episode.audioBytes ? formatByteCount(*episode.audioBytes) : std::string("—")) + ")"};
    case AudioState::discarded: return {StateDotKind::partial, "Audio discarded after transcription"};
    case AudioState::none: break;
    }
    // Only an episode without audio gets this far, so a stored error never hides the downloaded or
    // discarded mark.
    if (episode.lastError) return {StateDotKind::failed, *episode.lastError};
    return {StateDotKind::none, "Not downloaded"};
}

StateMark transcript(const EpisodeRef& episode, const LivePlace& live) {
    if (auto mark = liveMark(live, "Transcribing", "Transcribing on ", "Queued for transcription")) return *mark;
    switch (episode.transcriptState) {
    case TranscriptState::none: return {StateDotKind::none, "Not transcribed"};
    case TranscriptState::done:
        // Unknown word timing counts as present, so only a stored false gives the other mark.
        // transcriptSortRank makes the same choice, and the two must agree or rows with equal
        // marks would sort apart.
        if (episode.transcriptHasWords.value_or(true)) return {StateDotKind::done, "Transcribed"};
        return {StateDotKind::other, "Transcribed before word timing; re-transcribe to add it"};
    case TranscriptState::failed: break;
    }
    return {StateDotKind::failed, errorOr(episode, "Transcription failed")};
}

StateMark speakers(const EpisodeRef& episode, const LivePlace& live) {
    if (auto mark = liveMark(live, "Finding speakers", "Finding speakers on ", "Queued for diarization")) return *mark;
    switch (episode.diarizationState) {
    case DiarizationState::none: return {StateDotKind::none, "No diarization"};
    case DiarizationState::done: return {StateDotKind::done, "Speakers found"};
    case DiarizationState::failed: break;
    }
    return {StateDotKind::failed, errorOr(episode, "Diarization failed")};
}

StateMark analysis(const EpisodeRef& episode, const LivePlace& live, std::optional<AnalysisStanding> standing) {
    if (auto mark = liveMark(live, "Analyzing", "Analyzing on ", "Queued for analysis")) return *mark;
    switch (episode.analysisState) {
    case AnalysisState::none:
        // Any transcript state but done gives "Transcribe first", a failed transcript included.
        return {StateDotKind::none,
                episode.transcriptState == TranscriptState::done ? "Not analyzed" : "Transcribe first"};
    case AnalysisState::failed: return {StateDotKind::failed, errorOr(episode, "Analysis failed")};
    case AnalysisState::done: break;
    }
    const std::string model = episode.analysisModel ? *episode.analysisModel : "a model that is not named";
    // The standing matters only from here on, for a stored analysis that is done; an episode that
    // was never analyzed or failed has returned already.
    switch (standing.value_or(AnalysisStanding::current)) {
    case AnalysisStanding::current: return {StateDotKind::done, "Analyzed by " + model};
    case AnalysisStanding::otherModel:
        return {StateDotKind::other, "Analyzed by " + model + ", another model than the one chosen now"};
    case AnalysisStanding::oldPrompt: break;
    }
    return {StateDotKind::stale, "Analyzed with an older prompt, by " + model};
}

int audioSortRank(const EpisodeRef& episode) {
    switch (episode.audioState) {
    case AudioState::downloaded: return 0;
    case AudioState::discarded: return 1;
    case AudioState::none: break;
    }
    return 2;
}

// A done transcript stored as having no words ranks 1, between a full one at 0 and a failed one at
// 2.
int transcriptSortRank(const EpisodeRef& episode) {
    switch (episode.transcriptState) {
    case TranscriptState::done: return episode.transcriptHasWords.value_or(true) ? 0 : 1;
    case TranscriptState::failed: return 2;
    case TranscriptState::none: break;
    }
    return 3;
}

namespace {
// Fits any state enum that has done and failed; every other value shares rank 2, so an episode
// without a result sorts behind a failed one.
template <class State>
int doneFailedRank(State state) {
    if (state == State::done) return 0;
    if (state == State::failed) return 1;
    return 2;
}
}  // namespace

int diarizationSortRank(const EpisodeRef& episode) { return doneFailedRank(episode.diarizationState); }
int analysisSortRank(const EpisodeRef& episode) { return doneFailedRank(episode.analysisState); }

std::string symbol(StateDotKind kind) {
    switch (kind) {
    case StateDotKind::none: return "circle";
    case StateDotKind::queued: return "clock";
    case StateDotKind::active: return "";  // a busy indicator, not a symbol
    case StateDotKind::away: return "arrow.triangle.2.circlepath";
    case StateDotKind::partial: return "circle.dotted";
    // These two kinds share a symbol, so a view has to use the kind itself to tell them apart.
    case StateDotKind::done:
    case StateDotKind::other: return "checkmark.circle.fill";
    case StateDotKind::stale: return "clock.arrow.circlepath";
    case StateDotKind::failed: break;
    }
    return "exclamationmark.circle.fill";
}

}  // namespace velmarin::app::StateMarks
