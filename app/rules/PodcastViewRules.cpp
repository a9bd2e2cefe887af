/*
 * Holds the podcast view's decisions as plain functions over copied episode facts: which tab a
 * word means, which episodes pass the filters, what the toolbar counts and offers, and the
 * header's texts. A change of filters goes through derive, which takes the kept positions from
 * filteredEpisodes and turns them into keys, then counts over all episodes. Both exist in a form
 * taking lists, which wraps them in a short-lived EpisodeFilterIndex and calls the form taking an
 * index. Positions tie everything together: the index's episodes, rows and types are read with the
 * same number.
 */
#include "rules/PodcastViewRules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "analysis/EpisodeTypeClassifier.h"
#include "rules/EpisodeFilterIndex.h"
#include "support/Text.h"

namespace velmarin::app {

// A state left out here would keep its default, and the filters and counts would read that instead
// of the store's value.
EpisodeFacts EpisodeFacts::of(const EpisodeRef& episode) {
    EpisodeFacts facts;
    facts.key = episode.key;
    facts.title = episode.title;
    facts.episodeType = episode.episodeType;
    facts.progress.audioState = episode.audioState;
    // Only the presence of a link is kept, which is all the rules ask about it.
    facts.progress.hasEnclosure = episode.enclosureURL.has_value();
    facts.progress.transcriptState = episode.transcriptState;
    facts.progress.diarizationState = episode.diarizationState;
    facts.progress.analysisState = episode.analysisState;
    facts.progress.promptFingerprint = episode.promptFingerprint;
    facts.progress.analysisModel = episode.analysisModel;
    facts.progress.summaryState = episode.summaryState;
    facts.audioBytes = episode.audioBytes;
    return facts;
}

namespace {

// One table serves both directions of the names and fromArgument. A kind without a row would be
// named "episodes" and its word would be taken for a dimension key, so a new kind needs a row and
// a larger array size.
constexpr std::array<std::pair<PodcastTab::Kind, const char*>, 7> kindNames{{
    {PodcastTab::Kind::episodes, "episodes"},
    {PodcastTab::Kind::dimension, "dimension"},
    {PodcastTab::Kind::type, "type"},
    {PodcastTab::Kind::speakers, "speakers"},
    {PodcastTab::Kind::transcripts, "transcripts"},
    {PodcastTab::Kind::analyzer, "analyzer"},
    {PodcastTab::Kind::feed, "feed"},
}};

}  // namespace

// Fixed words match in any letter case, with "all-speakers" as a second word for the speakers tab.
// The word "dimension" is skipped in the table because that tab needs a key, so it ends up as a
// key itself.
PodcastTab PodcastTab::fromArgument(const std::string& text) {
    const std::string word = text::lowercased(text);
    if (word == "all-speakers") return {Kind::speakers, {}};
    for (const auto& [kind, name] : kindNames)
        if (kind != Kind::dimension && word == name) return {kind, {}};
    // The key comes from the text as given: normalizing lower-cases it anyway.
    return {Kind::dimension, AnalyzerDimension::normalizeKey(text)};
}

std::string PodcastTab::kindName(Kind kind) {
    for (const auto& [each, name] : kindNames)
        if (each == kind) return name;
    return "episodes";
}

// Matches exactly, unlike fromArgument: "Feed" and "all-speakers" give none here.
std::optional<PodcastTab::Kind> PodcastTab::kindNamed(const std::string& name) {
    for (const auto& [kind, each] : kindNames)
        if (name == each) return kind;
    return std::nullopt;
}

namespace PodcastViewRules {

namespace {

// A std::string, since Selections is looked up by that type.
const std::string typeKey{EpisodeTypeClassifier::dimensionKey};

// A link is enough, so an episode not yet downloaded already counts as waiting for its transcript
// and diarization.
bool hasAudio(const PodcastProgress::Row& row) { return row.audioState == AudioState::downloaded || row.hasEnclosure; }

std::string count(std::int64_t n) { return std::to_string(n); }

// An index over lists the caller holds, for one call.
EpisodeFilterIndex borrowedIndex(const std::vector<EpisodeFacts>& episodes, const AnalysisCatalog& catalog,
                                 const AnalyzerConfig& config) {
    // The aliasing constructor with an empty owner gives pointers that own nothing and never
    // delete. The episodes and catalogue must therefore outlive the index, which holds here
    // because it is a temporary of one call whose results are returned by value.
    return {std::shared_ptr<const std::vector<EpisodeFacts>>(std::shared_ptr<void>(), &episodes),
            std::shared_ptr<const AnalysisCatalog>(std::shared_ptr<void>(), &catalog), config};
}

}  // namespace

std::vector<std::size_t> filteredEpisodes(const std::vector<EpisodeFacts>& episodes, const Selections& selections,
                                          bool incompleteOnly, const AnalyzerIdentity& identity,
                                          const AnalysisCatalog& catalog, const AnalyzerConfig& config) {
    return filteredEpisodes(borrowedIndex(episodes, catalog, config), selections, incompleteOnly, identity);
}

std::vector<std::size_t> filteredEpisodes(const EpisodeFilterIndex& index, const Selections& selections,
                                          bool incompleteOnly, const AnalyzerIdentity& identity) {
    std::set<std::string> types;
    // Only the values are taken, so the type filter's any/all choice plays no part: an episode has
    // one type and could never match two.
    if (const auto found = selections.find(typeKey); found != selections.end()) types = found->second.values;
    // Prepared once before the loop and reused for each episode.
    const auto filters = index.filters(selections);
    const std::vector<PodcastProgress::Row>& rows = index.rows();

    std::vector<std::size_t> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (incompleteOnly && !rows[i].isIncomplete(identity)) continue;
        // Classified only while a type is chosen, once per index: it is the costly part.
        if (!types.empty() && !types.contains(index.types()[i])) continue;
        // The dimension filters come last, after the checks that can drop an episode sooner.
        if (!index.matches(i, filters)) continue;
        kept.push_back(i);
    }
    return kept;
}

// For the types b, a, b, c the map gives a 1, b 2, c 1, and the sort makes that b 2, a 1, c 1.
std::vector<AnalysisCatalog::ValueCount> typeValues(const std::vector<std::string>& types) {
    std::map<std::string, std::int64_t> counted;
    for (const std::string& type : types) ++counted[type];
    std::vector<AnalysisCatalog::ValueCount> values;
    values.reserve(counted.size());
    // The map already holds the names in byte order; a stable sort keeps it for ties.
    for (const auto& [value, n] : counted) values.push_back({value, n});
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return values;
}

std::map<std::string, std::string> filterLabels(const AnalyzerConfig& config) {
    std::map<std::string, std::string> labels;
    // emplace leaves an existing key alone, so a later dimension with the same key doesn't replace
    // the label.
    for (const AnalyzerDimension& dimension : config.dimensions) labels.emplace(dimension.key(), dimension.label);
    // Assigned after the loop, so the type's label wins even over a configured dimension that uses
    // this key.
    labels[typeKey] = std::string(EpisodeTypeClassifier::label);
    return labels;
}

AnalysisCatalog::Selection selection(const Selections& selections, const std::string& key) {
    const auto found = selections.find(key);
    return found == selections.end() ? AnalysisCatalog::Selection{} : found->second;
}

// Together with removeValue this keeps the rule that a key present in the map has at least one
// value, so a stored key means an active filter.
void setSelection(Selections& selections, const std::string& key, AnalysisCatalog::Selection selection) {
    if (selection.values.empty())
        selections.erase(key);
    else
        selections[key] = std::move(selection);
}

void removeValue(Selections& selections, const std::string& key, const std::string& value) {
    const auto found = selections.find(key);
    if (found == selections.end()) return;
    // Erasing a value that isn't there changes nothing. While other values remain, the selection
    // keeps its any/all choice.
    found->second.values.erase(value);
    if (found->second.values.empty()) selections.erase(found);
}

// One episode can raise several counts: with a link, no audio and no work done, it is missing
// audio, transcript and diarization. Analysis is missing only once the transcript is done, and a
// summary only once the analysis is, so those counts hold just what could be started now.
PodcastCounts counts(const std::vector<EpisodeFacts>& episodes, bool hasFeed) {
    PodcastCounts counts;
    counts.hasFeed = hasFeed;
    for (const EpisodeFacts& episode : episodes) {
        const PodcastProgress::Row& row = episode.progress;
        // An audio state other than none or downloaded adds to neither audio figure.
        if (row.audioState == AudioState::none && row.hasEnclosure) ++counts.missingAudio;
        // Downloaded audio of unknown size adds 0 bytes.
        if (row.audioState == AudioState::downloaded) counts.audioBytes += episode.audioBytes.value_or(0);
        if (hasAudio(row) && row.transcriptState != TranscriptState::done) ++counts.missingTranscript;
        if (hasAudio(row) && row.diarizationState != DiarizationState::done) ++counts.missingDiarization;
        if (row.transcriptState == TranscriptState::done && row.analysisState != AnalysisState::done)
            ++counts.missingAnalysis;
        if (row.analysisState == AnalysisState::done && row.summaryState != SummaryState::done) ++counts.missingSummary;
    }
    return counts;
}

Derived derive(const std::vector<EpisodeFacts>& episodes, const Selections& selections, bool incompleteOnly,
               const AnalyzerIdentity& identity, const AnalysisCatalog& catalog, const AnalyzerConfig& config,
               bool hasFeed, const std::optional<SpeakerTally>& tally, bool withTypes) {
    return derive(borrowedIndex(episodes, catalog, config), selections, incompleteOnly, identity, hasFeed, tally,
                  withTypes);
}

Derived derive(const EpisodeFilterIndex& index, const Selections& selections, bool incompleteOnly,
               const AnalyzerIdentity& identity, bool hasFeed, const std::optional<SpeakerTally>& tally,
               bool withTypes) {
    Derived derived;
    // A reference into the index, so the index has to live until the keys are copied out below.
    const std::vector<EpisodeFacts>& episodes = index.episodes();
    const auto kept = filteredEpisodes(index, selections, incompleteOnly, identity);
    derived.visibleKeys.reserve(kept.size());
    for (std::size_t i : kept) derived.visibleKeys.push_back(episodes[i].key);
    // Asking for the types makes the index classify every title, unless a type filter has already
    // done so.
    if (withTypes) derived.typeValues = typeValues(index.types());
    // Counts and progress cover all episodes, not just the kept ones, so filtering the table
    // doesn't change the toolbar or the status box.
    derived.counts = counts(episodes, hasFeed);
    derived.progress = PodcastProgress(index.rows(), identity, tally);
    return derived;
}

std::string elapsed(std::int64_t seconds) {
    struct Unit {
        std::int64_t seconds;
        const char* name;
    };
    // Must run from largest to smallest, because the first unit that fits is returned. 7199
    // seconds give 0 years, 0 days and then 7199 / 3600 = 1, so "1 hour"; the rest is dropped.
    static constexpr std::array<Unit, 5> units{
        {{86400 * 365, "year"}, {86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}}};
    // A negative age, as after a clock change, counts as 0 and reaches the last row, which returns
    // even for 0.
    seconds = std::max<std::int64_t>(seconds, 0);
    for (const Unit& unit : units) {
        const std::int64_t n = seconds / unit.seconds;
        if (n > 0 || unit.seconds == 1) return count(n) + " " + unit.name + (n == 1 ? "" : "s");
    }
    return "0 seconds";
}

std::string refreshedText(std::int64_t seconds) {
    // From 60 on elapsed finds at least a minute, so this text never shows seconds.
    if (seconds < 60) return "refreshed just now";
    return "refreshed " + elapsed(seconds) + " ago";
}

GridTexts dimensionTexts(const std::string& key, const AnalyzerConfig& config) {
    const AnalyzerDimension* dimension = config.dimension(key);
    // A key the settings don't hold stands in for its own label. With the label "Topics" the texts
    // read "No Topics Yet" and "Analyze some episodes and their topics will show up here."
    const std::string title = dimension ? dimension->label : key;
    return {title, "No " + title + " Yet",
            "Analyze some episodes and their " + text::lowercased(title) + " will show up here."};
}

GridTexts typeTexts() {
    return {std::string(EpisodeTypeClassifier::label), "No Episodes", "Refresh the feed to load episodes."};
}

std::vector<ToolbarButton> toolbarButtons(const ToolbarInputs& in) {
    using Action = ToolbarButton::Action;
    const PodcastCounts& c = in.counts;
    std::vector<ToolbarButton> buttons;

    // The help looks at the feed alone, so during a refresh the button is disabled with its text
    // unchanged.
    buttons.push_back(
        {Action::refresh, "Refresh Feed", "arrow.clockwise",
         c.hasFeed ? "Fetch the feed and add new episodes" : "This podcast has no feed yet: add one in the Feed tab",
         c.hasFeed && !in.refreshing});

    buttons.push_back({Action::downloadAll, "Download All", "arrow.down.circle",
                       c.missingAudio > 0 ? "Download the " + count(c.missingAudio) + " episodes without audio"
                                          : "Every episode is downloaded",
                       c.missingAudio > 0});

    // The missing model is named before the count is looked at: with 4 episodes waiting and no
    // model, the help points to Settings and the button is disabled. The diarize and analyze
    // buttons follow the same order.
    std::string help = !in.hasWhisperModel ? "Download a whisper model in Settings › Transcription first"
                       : c.missingTranscript > 0
                           ? "Transcribe the " + count(c.missingTranscript) + " episodes without a transcript"
                           : "Every episode is transcribed";
    buttons.push_back(
        {Action::transcribeAll, "Transcribe All", "waveform", help, c.missingTranscript > 0 && in.hasWhisperModel});

    help = !in.hasSpeakerModels ? "Download the speaker models in Settings › Transcription first"
           : c.missingDiarization > 0
               ? "Find who speaks when in the " + count(c.missingDiarization) + " episodes without a diarization"
               : "Every episode has its speakers";
    buttons.push_back(
        {Action::diarizeAll, "Diarize All", "person.2.wave.2", help, c.missingDiarization > 0 && in.hasSpeakerModels});

    help = !in.canAnalyze ? "Add an API key in Settings › AI Solutions first"
           : c.missingAnalysis > 0
               ? "Analyze the " + count(c.missingAnalysis) + " transcribed episodes without an analysis"
               : "Every transcribed episode is analyzed";
    buttons.push_back({Action::analyzeAll, "Analyze All", "sparkles", help, c.missingAnalysis > 0 && in.canAnalyze});

    // The blocker's text replaces the count whenever there is one, while the button itself goes by
    // canSummarize; the caller supplies both.
    help = in.summarizeBlocker    ? *in.summarizeBlocker
           : c.missingSummary > 0 ? "Summarize the " + count(c.missingSummary) +
                                        " analyzed episodes without a summary, each in about a minute read aloud"
                                  : "Every analyzed episode has a summary";
    buttons.push_back(
        {Action::summarizeAll, "Summarize All", "doc.text", help, c.missingSummary > 0 && in.canSummarize});
    return buttons;
}

}  // namespace PodcastViewRules
}  // namespace velmarin::app
