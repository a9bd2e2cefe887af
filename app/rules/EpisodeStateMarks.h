#pragma once

#include <optional>
#include <string>

#include "analysis/AnalyzerIdentity.h"
#include "store/EpisodeRef.h"

namespace velmarin::app {

// The mark of one job kind for one episode, as a state cell draws it.
enum class StateDotKind { none, queued, active, away, partial, done, other, stale, failed };

struct StateMark {
    StateDotKind kind = StateDotKind::none;
    std::string label;  // the cell's help text
    bool operator==(const StateMark&) const = default;
};

// Where one episode's job of one kind is in its pipeline right now.
struct LivePlace {
    bool runningHere = false;
    std::optional<std::string> awayOn;  // the other computer's name while it runs there
    bool queued = false;                // also true while it runs here or away
    bool operator==(const LivePlace&) const = default;
};

// Live job state first (here, then away, then queued), the stored state only
// when no job holds.
namespace StateMarks {

StateMark audio(const EpisodeRef& episode, const LivePlace& live);
StateMark transcript(const EpisodeRef& episode, const LivePlace& live);
StateMark speakers(const EpisodeRef& episode, const LivePlace& live);
// `standing` is the analysis's standing against the podcast's analyzer
// settings; none counts as current.
StateMark analysis(const EpisodeRef& episode, const LivePlace& live, std::optional<AnalysisStanding> standing);

// Sort keys of the state columns: stored states only, so a queued or running
// job never moves a row and the standing of an analysis plays no part.
int audioSortRank(const EpisodeRef& episode);
int transcriptSortRank(const EpisodeRef& episode);
int diarizationSortRank(const EpisodeRef& episode);
int analysisSortRank(const EpisodeRef& episode);

// The symbol name a mark draws.
std::string symbol(StateDotKind kind);

}  // namespace StateMarks
}  // namespace velmarin::app
