#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisCatalog.h"
#include "analysis/AnalyzerConfig.h"
#include "analysis/AnalyzerIdentity.h"
#include "store/EpisodeRef.h"
#include "store/PodcastProgress.h"

namespace velmarin::app {

class EpisodeFilterIndex;

// What the podcast view's rules read of one episode, copied out of the store
// so they can run on any thread.
struct EpisodeFacts {
    std::string key;
    std::string title;
    std::optional<std::string> episodeType;  // the feed's declared type
    PodcastProgress::Row progress;
    std::optional<std::int64_t> audioBytes;

    static EpisodeFacts of(const EpisodeRef& episode);
    bool operator==(const EpisodeFacts&) const = default;
};

// Dimension key -> the values chosen in it; "episode_type" holds the type filter.
using Selections = std::map<std::string, AnalysisCatalog::Selection>;

// The tab a podcast view shows.
struct PodcastTab {
    enum class Kind { episodes, dimension, type, speakers, transcripts, analyzer, feed };
    Kind kind = Kind::episodes;
    std::string key;  // the dimension's key; empty for the other kinds

    // From a tab text of a request or a launch argument; any unknown word is a
    // dimension key, whether or not such a dimension exists.
    static PodcastTab fromArgument(const std::string& text);
    // "episodes", "dimension", "type", "speakers", "transcripts", "analyzer", "feed".
    static std::string kindName(Kind kind);
    static std::optional<Kind> kindNamed(const std::string& name);
    bool operator==(const PodcastTab&) const = default;
};

// The podcast-wide counts of the toolbar and header, over every episode.
struct PodcastCounts {
    bool hasFeed = false;
    std::int64_t missingAudio = 0;
    std::int64_t audioBytes = 0;  // bytes of downloaded audio
    std::int64_t missingTranscript = 0;
    std::int64_t missingDiarization = 0;
    std::int64_t missingAnalysis = 0;
    std::int64_t missingSummary = 0;
    bool operator==(const PodcastCounts&) const = default;
};

namespace PodcastViewRules {

// The positions in `episodes` (kept in their order) that pass the filters:
// incomplete-only first, then the type filter (any of its values, whatever
// requireAll says), then every dimension selection with values. An episode
// the catalogue doesn't hold fails any dimension filter.
std::vector<std::size_t> filteredEpisodes(const std::vector<EpisodeFacts>& episodes, const Selections& selections,
                                          bool incompleteOnly, const AnalyzerIdentity& identity,
                                          const AnalysisCatalog& catalog, const AnalyzerConfig& config);

// The same through an index made for these episodes, catalogue and settings.
std::vector<std::size_t> filteredEpisodes(const EpisodeFilterIndex& index, const Selections& selections,
                                          bool incompleteOnly, const AnalyzerIdentity& identity);

// Episodes per type, most first; equal counts by byte order of the name.
std::vector<AnalysisCatalog::ValueCount> typeValues(const std::vector<std::string>& types);

// Dimension key -> label (the first dimension of a key wins), and "Type" for
// the episode type.
std::map<std::string, std::string> filterLabels(const AnalyzerConfig& config);

// A key without selection reads as no values and any-of.
AnalysisCatalog::Selection selection(const Selections& selections, const std::string& key);
// A selection without values removes the key, its any/all choice with it.
void setSelection(Selections& selections, const std::string& key, AnalysisCatalog::Selection selection);
// Removes one chip; the dimension goes when its last value does.
void removeValue(Selections& selections, const std::string& key, const std::string& value);

PodcastCounts counts(const std::vector<EpisodeFacts>& episodes, bool hasFeed);

// Everything one change of filters derives: the episodes kept (keys, in
// order), the types with their counts (only when asked: classifying every
// title is the dearest part), the toolbar's counts and the status box's progress.
struct Derived {
    std::vector<std::string> visibleKeys;
    std::vector<AnalysisCatalog::ValueCount> typeValues;
    PodcastCounts counts;
    PodcastProgress progress;
};
Derived derive(const std::vector<EpisodeFacts>& episodes, const Selections& selections, bool incompleteOnly,
               const AnalyzerIdentity& identity, const AnalysisCatalog& catalog, const AnalyzerConfig& config,
               bool hasFeed, const std::optional<SpeakerTally>& tally, bool withTypes);
// The same through an index, which a view keeps from one change of filters to the next.
Derived derive(const EpisodeFilterIndex& index, const Selections& selections, bool incompleteOnly,
               const AnalyzerIdentity& identity, bool hasFeed, const std::optional<SpeakerTally>& tally,
               bool withTypes);

// The time since a refresh as the header writes it: "5 minutes", "1 day"; the
// largest whole unit, never below "0 seconds".
std::string elapsed(std::int64_t seconds);

// The header's refresh age: "refreshed just now" inside the first minute,
// which the minute-long tick cannot count in seconds, then "refreshed 5
// minutes ago".
std::string refreshedText(std::int64_t seconds);

// A dimension or type tab's title and the texts shown while it has no values.
struct GridTexts {
    std::string title;
    std::string emptyTitle;
    std::string emptyDescription;
    bool operator==(const GridTexts&) const = default;
};
GridTexts dimensionTexts(const std::string& key, const AnalyzerConfig& config);
GridTexts typeTexts();

// What the toolbar reads besides the counts.
struct ToolbarInputs {
    PodcastCounts counts;
    bool refreshing = false;
    bool hasWhisperModel = false;
    bool hasSpeakerModels = false;
    bool canAnalyze = false;
    bool canSummarize = false;
    std::optional<std::string> summarizeBlocker;
};

struct ToolbarButton {
    enum class Action { refresh, downloadAll, transcribeAll, diarizeAll, analyzeAll, summarizeAll };
    Action action = Action::refresh;
    std::string title;
    std::string symbol;
    std::string help;
    bool enabled = false;
    bool operator==(const ToolbarButton&) const = default;
};

// The six podcast-wide buttons in their order. Enabled state and help are
// decided apart, so a button disabled for a missing model names the model.
std::vector<ToolbarButton> toolbarButtons(const ToolbarInputs& inputs);

}  // namespace PodcastViewRules

using PodcastViewRules::ToolbarButton;
using PodcastViewRules::ToolbarInputs;

}  // namespace velmarin::app
