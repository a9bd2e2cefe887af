#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalyzerConfig.h"
#include "support/Uuid.h"

namespace velmarin::app {

// What the alias rules sheet decides over its drafts: the rules loaded, an
// alias added or refused, the rename hint, and the rules handed over on save.
// Names compare by their alias keys (case, accents and spacing ignored).
// Qt-free; any thread.
namespace AliasesSheetRules {

// One rule as the sheet edits it.
struct Draft {
    Uuid id = Uuid::random();
    std::string canonical;
    std::optional<std::string> original;  // the canonical name it was loaded with
    std::vector<std::string> aliases;
    std::string newAlias;  // the "Add alias" field
    bool operator==(const Draft&) const = default;
};

// One draft per rule, in the rules' order.
std::vector<Draft> drafts(const std::vector<AliasRule>& rules);

// Whether "Add" may run: the field holds more than spaces and tabs.
bool canAdd(const Draft& draft);
// Adds the field's name, trimmed, unless blank (the field then stays as it
// is), already among the rule's aliases or the rule's own name; the field
// empties either way.
void addAlias(Draft& draft);
// Removes every alias with exactly this text.
void removeAlias(Draft& draft, const std::string& alias);
// "“Jon” will become an alias of the new name." while a loaded rule's name
// has changed beyond case, accents and spacing.
std::optional<std::string> renameHint(const Draft& draft);

// The rules to store, in the drafts' order: nameless drafts dropped, the
// field's text counted as an alias, a renamed rule keeping its old name as one.
std::vector<AliasRule> rules(const std::vector<Draft>& drafts);

}  // namespace AliasesSheetRules
}  // namespace velmarin::app
