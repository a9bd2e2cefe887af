#include "rules/AliasesSheetRules.h"

#include <algorithm>

#include "analysis/AliasKey.h"
#include "support/Text.h"

namespace velmarin::app::AliasesSheetRules {

namespace {

bool renamed(const Draft& draft, const std::string& canonical) {
    return draft.original && AliasKey::normalize(*draft.original) != AliasKey::normalize(canonical);
}

}  // namespace

std::vector<Draft> drafts(const std::vector<AliasRule>& rules) {
    std::vector<Draft> result;
    for (const auto& rule : rules) {
        result.push_back(Draft{.canonical = rule.canonical, .original = rule.canonical, .aliases = rule.aliases});
    }
    return result;
}

bool canAdd(const Draft& draft) { return !text::trimmedHorizontallyView(draft.newAlias).empty(); }

void addAlias(Draft& draft) {
    std::string name = text::trimmed(draft.newAlias);
    if (name.empty()) return;
    const std::string key = AliasKey::normalize(name);
    const bool taken = std::any_of(draft.aliases.begin(), draft.aliases.end(),
                                   [&](const std::string& alias) { return AliasKey::normalize(alias) == key; });
    if (!taken && key != AliasKey::normalize(draft.canonical)) draft.aliases.push_back(std::move(name));
    draft.newAlias.clear();
}

void removeAlias(Draft& draft, const std::string& alias) { std::erase(draft.aliases, alias); }

std::optional<std::string> renameHint(const Draft& draft) {
    if (text::trimmedHorizontallyView(draft.canonical).empty() || !renamed(draft, draft.canonical)) {
        return std::nullopt;
    }
    return "\u201C" + *draft.original + "\u201D will become an alias of the new name.";
}

std::vector<AliasRule> rules(const std::vector<Draft>& drafts) {
    std::vector<AliasRule> result;
    for (const auto& draft : drafts) {
        std::string canonical = text::trimmed(draft.canonical);
        if (canonical.empty()) continue;
        AliasRule rule{.canonical = canonical, .aliases = draft.aliases};
        if (std::string typed = text::trimmed(draft.newAlias); !typed.empty()) rule.aliases.push_back(std::move(typed));
        if (renamed(draft, canonical)) rule.aliases.push_back(*draft.original);
        result.push_back(std::move(rule));
    }
    return result;
}

}  // namespace velmarin::app::AliasesSheetRules
