#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AISolutionList.h"
#include "analysis/AnalysisEstimate.h"
#include "analysis/AnalyzerConfig.h"
#include "analysis/AnalyzerIdentity.h"
#include "analysis/EpisodeTypeClassifier.h"
#include "analysis/LLMProviderKind.h"
#include "store/EpisodeRef.h"
#include "support/Uuid.h"

// What a podcast's Analyzer tab shows and how its edits change the working
// settings: pure functions of values, tested without a window.
namespace velmarin::app::AnalyzerTabRules {

// "1 name", "0 names", "3 analyzed episodes".
std::string count(std::int64_t number, std::string_view noun);

// ---- Model section

// The solutions of the picker and which one the settings use.
struct SolutionPicker {
    std::vector<AISolution> solutions;   // the built-in one first
    std::optional<std::size_t> current;  // index into solutions
    std::string notOnList;               // "<model> (not on your list)" while current is none
    std::string detail;                  // the line under the picker
};
SolutionPicker solutionPicker(const AISolutionList& list, const AnalyzerConfig& config);
// The settings after picking the solution with that id; unchanged for an id
// the list no longer holds.
AnalyzerConfig pickSolution(const AnalyzerConfig& config, const AISolutionList& list, const Uuid& id);
// "No Anthropic API key. Add one in Settings › AI Solutions.", or none.
std::optional<std::string> keyWarning(LLMProviderKind provider, const std::map<LLMProviderKind, bool>& readiness);
// "characters · ~75k tokens".
std::string transcriptLimitText(std::int64_t maxTranscriptChars);

// ---- Dimensions section

// A request to show the dimension editor; every request has an id of its own.
struct DimensionEdit {
    Uuid id = Uuid::random();
    AnalyzerDimension dimension;
    bool isNew = false;
};
// The dimension "Add Dimension…" offers: blank, a term, nothing switched on.
AnalyzerDimension newDimension();
// The keys other dimensions use, and the labels of the other participant dimensions.
std::vector<std::string> takenKeys(const AnalyzerConfig& config, const Uuid& editedID);
std::vector<std::string> participantLabels(const AnalyzerConfig& config, const Uuid& editedID);
// Puts an edited dimension back in its place, or appends a new one.
void apply(AnalyzerConfig& config, const AnalyzerDimension& dimension, bool isNew);
// Removes the selected dimension; gives the selection after it (none when
// the list is empty). A selection that names no dimension changes nothing.
std::optional<Uuid> removeSelected(AnalyzerConfig& config, const std::optional<Uuid>& selected);
bool canMove(const AnalyzerConfig& config, const std::optional<Uuid>& selected, int offset);
void move(AnalyzerConfig& config, const std::optional<Uuid>& selected, int offset);

// One row of the dimension list.
struct DimensionRow {
    Uuid id;
    std::string title;  // the label, or the key when the label is empty
    std::string key;
    std::string allowed;  // "3 allowed", or empty
    std::string kind;     // "people", "terms", "number", "true/false"
    bool showsColumn = false;
    bool isHidden = false;
    bool dropsParticipants = false;
};
std::vector<DimensionRow> dimensionRows(const AnalyzerConfig& config);

// The participant row's sentence, the removal dialog's title and its button.
std::string pendingDropsText(std::int64_t episodes, std::int64_t names, const AnalyzerConfig& config);
std::string dropsDialogTitle(std::int64_t episodes, std::int64_t names);
std::string dropsButton(std::int64_t names);

// ---- Episode types section

// The rules the typed text stands for, or none when they equal the stored ones
// by labels and texts (spacing and blank lines change no setting).
std::optional<std::vector<EpisodeTypeRule>> changedRules(const std::vector<EpisodeTypeRule>& stored,
                                                         std::string_view draft);
// "1 episode", "no episodes: no title contains this"...
std::string describe(const EpisodeTypeClassifier::RuleUse& use, const EpisodeTypeRule& rule);
bool typeKeyTaken(const AnalyzerConfig& config);

// ---- Prompt section

// The list keys a hand-edited prompt's answer shape names that no dimension has.
std::vector<std::string> unknownKeys(const AnalyzerConfig& config);
std::string unknownKeysWarning(const std::vector<std::string>& names);
// The hand-edited prompt leaves out the episode type the settings ask for.
bool overrideMissesType(const AnalyzerConfig& config);

// ---- Run section

struct Counts {
    std::int64_t analyzed = 0;
    std::int64_t stale = 0;
    std::int64_t otherModel = 0;
    std::int64_t needing = 0;
    std::int64_t untranscribed = 0;
    bool operator==(const Counts&) const = default;
};
struct Rows {
    std::vector<AnalysisEstimate::Row> analyzed, waiting, stale;
};
Counts counts(const std::vector<EpisodeRef>& episodes, const AnalyzerIdentity& identity);
Rows rows(const std::vector<EpisodeRef>& episodes, const AnalyzerIdentity& identity);

// One part of the status line; tone is "", "blue", "orange" or "secondary".
struct StatusPart {
    std::string text;
    std::string tone;
    bool operator==(const StatusPart&) const = default;
};
std::vector<StatusPart> statusLine(const Counts& counts);
std::string analyzeButton(std::int64_t needing);
std::string reanalyzeButton(std::int64_t stale);
// "Re-analyze 3 episodes?" and "Re-analyze 3 Episodes".
std::string staleDialogTitle(std::size_t stale);
std::string staleConfirmButton(std::size_t stale);
std::string staleMessage(const AnalysisEstimate& estimate, const AnalyzerConfig& config);

}  // namespace velmarin::app::AnalyzerTabRules
