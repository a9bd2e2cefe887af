#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AnalyzerDimension.h"

namespace velmarin::app {

// What the dimension editor decides: the allowed-values text, the key and its
// problems, the texts that follow the kind, the marks, and the finished
// dimension. Qt-free; any thread.
namespace DimensionEditorRules {

using AllowedValues = std::optional<std::vector<AnalyzerDimension::AllowedValue>>;

// One entry per line, "value: description"; the first colon splits, colons
// that open a line are dropped, lines without a value are skipped. No entry at
// all reads as no allowlist, never as an empty one.
AllowedValues parseAllowlist(std::string_view text);
// One line per entry, the value alone when it has no description.
std::string formatAllowlist(const AllowedValues& allowlist);

// The sheet's editing state, one field per field of the dimension.
struct Draft {
    std::string label;
    std::string key;  // as typed
    AnalyzerDimension::Kind kind = AnalyzerDimension::Kind::term;
    std::string instruction;
    std::string allowlistText;
    bool isHidden = false;
    bool suggestsSpeakers = false;
    bool dropsParticipants = false;
    bool showsColumn = false;
    std::string trueMark;
    std::string falseMark;
    // Set the first time the user flips the speaker switch; from then on it
    // no longer follows the key and label.
    bool suggestTouched = false;

    static Draft of(const AnalyzerDimension& dimension);
    bool operator==(const Draft&) const = default;
};

// The key that is saved: the typed key normalised, or the label's when that is empty.
std::string normalizedKey(const Draft& draft);
// The first problem of the key; none when it can be saved.
std::optional<std::string> keyProblem(const Draft& draft, const std::set<std::string>& takenKeys);
bool canSave(const Draft& draft, const std::set<std::string>& takenKeys);
// The caption under the key: its problem, or what the key is for.
std::string keyCaption(const Draft& draft, const std::set<std::string>& takenKeys);
std::string keyPlaceholder(const Draft& draft);

// The people the "leave out" switch names: the other participant dimensions'
// labels as a list, or hosts, guests and panelists when there are none.
std::string participantNames(const std::vector<std::string>& participantLabels);
std::string leaveOutCaption(const std::vector<std::string>& participantLabels);

struct KindTexts {
    std::string kindHelp;
    std::string instructionPlaceholder;
    std::string instructionHelp;
    std::string columnHelp;
};
KindTexts kindTexts(AnalyzerDimension::Kind kind);

// For a new dimension whose speaker switch the user hasn't set, the switch
// follows the key and label; call when normalizedKey + "|" + label changed.
void followKeyAndLabel(Draft& draft, bool isNew);

// The emoji test of the mark fields, for one user-perceived character.
bool isEmoji(std::string_view character);
// A mark field after an edit from `before` to `after`: an emoji typed or
// picked after the mark replaces it; anything else stays as typed.
std::string editedMark(std::string_view before, std::string_view after);

// The finished dimension, with the original's id; none while the key has a
// problem or the instruction is blank.
std::optional<AnalyzerDimension> commit(const AnalyzerDimension& original, const Draft& draft,
                                        const std::set<std::string>& takenKeys);

}  // namespace DimensionEditorRules
}  // namespace velmarin::app
