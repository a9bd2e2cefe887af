// Alias tables and participant dropping of the analyzer settings.

#include "analysis/AliasKey.h"
#include "analysis/AnalyzerConfig.h"
#include "support/Text.h"

#include <algorithm>
#include <unordered_set>

namespace velmarin {

// Built in two passes because emplace keeps the entry already there. Canonical spellings go in
// first, so an alias that normalises to the same key cannot take it over. With "Bob" -> "Robert"
// and "Robert" -> "Rob", the key of "Robert" stays with "Robert" and does not lead to "Rob". When
// two aliases share a key, the one earlier in map order wins.
std::map<std::string, std::string> AnalyzerConfig::canonicalLookup(const AliasTable& table) {
    std::map<std::string, std::string> lookup;
    for (const auto& [alias, canonical] : table) lookup.emplace(AliasKey::normalize(canonical), canonical);
    for (const auto& [alias, canonical] : table) lookup.emplace(AliasKey::normalize(alias), canonical);
    return lookup;
}

// Each value is looked up once and the result is not looked up again, so a table must not rely on
// chains. Dimensions with no table, or an empty one, come through untouched, repeated values
// included.
DimensionValueMap AnalyzerConfig::applyAliases(const DimensionValueMap& values) const {
    DimensionValueMap result = values;
    for (const auto& [dimension, table] : aliases) {
        if (table.empty()) continue;
        const auto present = result.find(dimension);
        if (present == result.end()) continue;
        const auto lookup = canonicalLookup(table);
        std::unordered_set<std::string> seen;
        std::vector<std::string> kept;
        for (const auto& value : present->second) {
            const auto found = lookup.find(AliasKey::normalize(value));
            std::string resolved = found == lookup.end() ? value : found->second;
            // Duplicates are judged after replacement and by normalised key, and the first
            // occurrence sets the position. With "Bob" -> "Robert", the list Bob, Ann, Robert
            // becomes Robert, Ann.
            if (seen.insert(AliasKey::normalize(resolved)).second) kept.push_back(std::move(resolved));
        }
        present->second = std::move(kept);
    }
    return result;
}

// Names are gathered from all participant dimensions before anything is removed, so the order of
// the dimensions does not matter. A list that loses every name stays in the map as an empty list.
DimensionValueMap AnalyzerConfig::droppingParticipants(const DimensionValueMap& values) const {
    const auto dropping = participantDroppingDimensions();
    if (dropping.empty()) return values;
    std::unordered_set<std::string> participants;
    for (const auto& dimension : participantDimensions()) {
        const auto found = values.find(dimension.key());
        if (found == values.end()) continue;
        for (const auto& name : found->second) participants.insert(AliasKey::normalize(name));
    }
    if (participants.empty()) return values;
    DimensionValueMap result = values;
    for (const auto& dimension : dropping) {
        const auto found = result.find(dimension.key());
        if (found == result.end()) continue;
        auto& list = found->second;
        std::erase_if(list, [&](const std::string& name) { return participants.contains(AliasKey::normalize(name)); });
    }
    return result;
}

DimensionValueMap AnalyzerConfig::finished(const DimensionValueMap& values) const {
    // Aliases go first because the dropping step compares names. If the hosts table maps "Bob" to
    // "Robert", a host stored as "Bob" removes "Robert" from a dropping dimension only once it has
    // been replaced.
    return droppingParticipants(applyAliases(values));
}

void AnalyzerConfig::addAlias(const std::string& dimension, const std::set<std::string>& from, std::string_view to) {
    const std::string target(text::trimmed(to));
    if (target.empty()) return;
    AliasTable table;
    if (const auto found = aliases.find(dimension); found != aliases.end()) table = found->second;
    // Existing entries are pointed at the new target, since applyAliases follows one step only.
    // With "Bob" -> "Robert", renaming "Robert" to "Rob" must leave both "Bob" and "Robert"
    // leading to "Rob".
    for (auto& [alias, canonical] : table) {
        if (from.contains(canonical)) canonical = target;
    }
    for (const auto& old : from) {
        if (old != target) table[old] = target;
    }
    // The target may have been an alias before. Renaming "Robert" back to "Bob" turns "Bob" ->
    // "Robert" into "Bob" -> "Bob", which is removed here, leaving "Robert" -> "Bob".
    table.erase(target);
    if (table.empty()) {
        aliases.erase(dimension);
    } else {
        aliases[dimension] = std::move(table);
    }
}

std::vector<AliasRule> AnalyzerConfig::aliasRules(const std::string& dimension) const {
    std::vector<AliasRule> rules;
    const auto found = aliases.find(dimension);
    if (found == aliases.end()) return rules;
    // Holds positions in rules, not pointers, because push_back may move the elements.
    std::map<std::string, std::size_t> ruleOf;
    for (const auto& [alias, canonical] : found->second) {
        auto [slot, added] = ruleOf.emplace(canonical, rules.size());
        if (added) rules.push_back({canonical, {}});
        rules[slot->second].aliases.push_back(alias);
    }
    // Lower-cased first: under a POSIX locale the collation orders upper case
    // before all lower case, and these lists must ignore case everywhere.
    const auto before = [](const std::string& a, const std::string& b) {
        return text::localizedStandardCompare(text::lowercased(a), text::lowercased(b)) < 0;
    };
    for (auto& rule : rules) std::stable_sort(rule.aliases.begin(), rule.aliases.end(), before);
    std::stable_sort(rules.begin(), rules.end(),
                     [&](const AliasRule& a, const AliasRule& b) { return before(a.canonical, b.canonical); });
    return rules;
}

void AnalyzerConfig::setAliasRules(const std::vector<AliasRule>& rules, const std::string& dimension) {
    std::unordered_set<std::string> canonicalKeys;
    // Collected from every rule up front, so an alias is also refused when a later rule has it as
    // its canonical text. For the rules A with alias B and B with alias C, only C -> B is stored.
    for (const auto& rule : rules) canonicalKeys.insert(AliasKey::normalize(rule.canonical));
    std::unordered_set<std::string> claimed;
    AliasTable table;
    for (const auto& rule : rules) {
        const std::string canonical(text::trimmed(rule.canonical));
        if (canonical.empty()) continue;
        const std::string ownKey = AliasKey::normalize(canonical);
        for (const auto& raw : rule.aliases) {
            const std::string alias(text::trimmed(raw));
            if (alias.empty()) continue;
            const std::string key = AliasKey::normalize(alias);
            // A name is never both canonical and an alias; the first rule to
            // claim a spelling keeps it.
            if (key == ownKey || canonicalKeys.contains(key) || claimed.contains(key)) continue;
            claimed.insert(key);
            table[alias] = canonical;
        }
    }
    // The table is keyed by alias, so a rule left without aliases is not stored. If nothing
    // remains, the dimension's entry goes too.
    if (table.empty()) {
        aliases.erase(dimension);
    } else {
        aliases[dimension] = std::move(table);
    }
}

}  // namespace velmarin
