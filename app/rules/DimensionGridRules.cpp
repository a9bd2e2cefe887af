/*
 * Works out the tiles, selection and texts of a value grid in free functions that keep no state
 * and hand their results back by value. The order made by listedValues also supplies suggestedName
 * with its fallback. Titles and buttons switch their wording between one value and several.
 */
#include "rules/DimensionGridRules.h"

#include <algorithm>

#include "support/Text.h"

namespace velmarin::app::DimensionGridRules {

ValueCounts shownValues(const ValueCounts& values, std::string_view query, bool sortByName) {
    const std::string_view needle = text::trimmedHorizontallyView(query);
    ValueCounts shown;
    if (needle.empty()) {
        shown = values;
    } else {
        for (const auto& each : values) {
            if (text::containsFolded(each.value, needle)) shown.push_back(each);
        }
    }
    return sortByName ? AnalysisCatalog::byName(std::move(shown)) : shown;
}

std::vector<std::string> listedValues(const std::set<std::string>& values) {
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& value : values) keyed.emplace_back(text::toNFC(value), value);
    // Sorting on the NFC form puts a composed and a decomposed spelling of one word side by side,
    // where the raw bytes could part them. Stability leaves equal keys in the set's own order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> listed;
    for (auto& [key, value] : keyed) listed.push_back(std::move(value));
    return listed;
}

std::string suggestedName(const ValueCounts& values, const std::set<std::string>& names) {
    const AnalysisCatalog::ValueCount* best = nullptr;
    for (const auto& each : values) {
        // The strict comparison keeps the earlier entry on a tie: with A 5, B 7 and C 7 all in
        // `names`, B wins.
        if (names.contains(each.value) && (best == nullptr || each.count > best->count)) best = &each;
    }
    if (best != nullptr) return best->value;
    const auto listed = listedValues(names);
    return listed.empty() ? std::string() : listed.front();
}

AnalysisCatalog::Selection renamed(AnalysisCatalog::Selection selection, const std::set<std::string>& from,
                                   const std::string& to) {
    // Erasing before inserting lets `to` be one of `from`: {A, B} merged into A loses both and
    // then gets A back. Under All, {A, B, C} with A and B merged into D becomes {C, D}, still
    // under All.
    for (const auto& name : from) selection.values.erase(name);
    // An emptied selection is forgotten, and with it its All.
    if (selection.values.empty()) selection.requireAll = false;
    selection.values.insert(to);
    return selection;
}

std::string episodesCaption(std::int64_t episodes, std::size_t selected, bool requireAll) {
    std::string caption = episodes == 1 ? std::string("1 episode") : std::to_string(episodes) + " episodes";
    if (selected == 0) return caption;
    if (selected == 1) return caption + " with the selected value";
    return caption + " with " + (requireAll ? "all of " : "any of ") + std::to_string(selected) + " selected values";
}

std::string mergeTitle(std::size_t selected) {
    return selected < 2 ? std::string("Merge…") : "Merge " + std::to_string(selected) + "…";
}

std::string valueCountText(std::size_t values) {
    return values == 1 ? std::string("1 value") : std::to_string(values) + " values";
}

std::string renameTitle(std::size_t values) {
    return values == 1 ? std::string("Rename value") : "Merge " + std::to_string(values) + " values";
}

std::string renameButton(std::size_t values) { return values == 1 ? "Rename" : "Merge"; }

bool canConfirmName(std::string_view name) { return !text::trimmedHorizontallyView(name).empty(); }

std::string committedName(std::string_view name) { return text::trimmed(name); }

}  // namespace velmarin::app::DimensionGridRules
