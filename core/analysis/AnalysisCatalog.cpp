/*
 * Builds two lookups from a set of analyses and answers table, filter and value-list queries from
 * them. The constructors feed each analysis through add, which fills the values by episode and the
 * counts by dimension; after that the query methods only read. Counts compare exact text, so "Bob"
 * and "bob" are separate entries, and case is disregarded just for ordering. Table cells go
 * through two steps: columnValue makes a sortable cell, and columnText turns that cell into
 * display text using the same dimension.
 */
#include "analysis/AnalysisCatalog.h"

#include "analysis/DimensionValues.h"
#include "support/Text.h"

#include <algorithm>
#include <unordered_set>

namespace velmarin {

// Numbers sort before texts, which gives mixed columns one consistent order. The second test can
// look at a alone because both sides are known to be of the same sort by then.
bool operator<(const AnalysisCatalog::ColumnValue& a, const AnalysisCatalog::ColumnValue& b) {
    if (a.isNumber() != b.isNumber()) return a.isNumber();
    if (a.isNumber()) return a.numberValue() < b.numberValue();
    return text::localizedStandardCompare(a.textValue(), b.textValue()) < 0;
}

AnalysisCatalog::AnalysisCatalog(const std::vector<Analysis>& analyses) {
    for (const auto& analysis : analyses) add(analysis);
}

AnalysisCatalog::AnalysisCatalog(const std::vector<const Analysis*>& analyses) {
    for (const auto* analysis : analyses) add(*analysis);
}

// Adds one analysis to both lookups. A value counts once per analysis however often its list
// repeats it: ["a", "b", "a"] adds 1 to "a" and 1 to "b".
void AnalysisCatalog::add(const Analysis& analysis) {
    episodes_.insert_or_assign(analysis.episodeKey, analysis.values);
    for (const auto& [key, list] : analysis.values) {
        // Skipped before counts_[key] is touched, since the subscript would create an entry for a
        // dimension without any values.
        if (list.empty()) continue;
        auto& inner = counts_[key];
        // A single value cannot repeat, so the set is not needed.
        if (list.size() == 1) {
            ++inner[list.front()];
            continue;
        }
        // The views point into the analysis's own strings, which outlive this loop; no text is
        // copied to find repeats.
        std::unordered_set<std::string_view> seen;
        for (const auto& value : list) {
            if (seen.insert(value).second) ++inner[value];
        }
    }
}

const AnalysisCatalog& AnalysisCatalog::empty() {
    static const AnalysisCatalog catalog;
    return catalog;
}

std::vector<AnalysisCatalog::ValueCount> AnalysisCatalog::values(std::string_view dimension) const {
    std::vector<ValueCount> result;
    const auto found = counts_.find(std::string(dimension));
    if (found == counts_.end()) return result;
    result.reserve(found->second.size());
    for (const auto& [value, count] : found->second) result.push_back({value, count});
    // The map hands the values over in byte order, and the stable sort keeps that order for
    // entries equal in both count and caseless text.
    std::stable_sort(result.begin(), result.end(), [](const ValueCount& a, const ValueCount& b) {
        if (a.count != b.count) return a.count > b.count;
        return text::localizedCaseInsensitiveCompare(a.value, b.value) < 0;
    });
    return result;
}

std::vector<std::string> AnalysisCatalog::values(std::string_view dimension, std::string_view episodeKey) const {
    const auto episode = episodes_.find(std::string(episodeKey));
    if (episode == episodes_.end()) return {};
    const auto list = episode->second.find(std::string(dimension));
    return list == episode->second.end() ? std::vector<std::string>{} : list->second;
}

// Gives the cell for one episode, or nothing when the episode, the dimension or a usable value is
// absent. People and terms join the whole list; numbers and booleans read the first value alone.
std::optional<AnalysisCatalog::ColumnValue> AnalysisCatalog::columnValue(const AnalyzerDimension& dimension,
                                                                         std::string_view episodeKey) const {
    const auto episode = episodes_.find(std::string(episodeKey));
    if (episode == episodes_.end()) return std::nullopt;
    const auto found = episode->second.find(dimension.key());
    if (found == episode->second.end() || found->second.empty()) return std::nullopt;
    const auto& list = found->second;
    switch (dimension.kind) {
    case AnalyzerDimension::Kind::people:
    case AnalyzerDimension::Kind::term: {
        std::string joined;
        for (const auto& value : list) {
            // Compares addresses, not texts, to spot the first element. With ["a", "a"] a text
            // comparison would lose the separator and give "aa" instead of "a, a".
            if (&value != &list.front()) joined += ", ";
            joined += value;
        }
        return ColumnValue::text(std::move(joined));
    }
    case AnalyzerDimension::Kind::number:
        if (const auto number = DimensionNumber::value(list.front())) return ColumnValue::number(*number);
        return std::nullopt;
    case AnalyzerDimension::Kind::boolean:
        // Booleans become 1 or 0 so that they sort as numbers, false before true. columnText turns
        // them back into marks.
        if (const auto truth = DimensionBoolean::value(list.front())) return ColumnValue::number(*truth ? 1 : 0);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string AnalysisCatalog::columnText(const std::optional<ColumnValue>& value, const AnalyzerDimension& dimension) {
    if (!value) return {};
    if (!value->isNumber()) return value->textValue();
    // A boolean cell looks like any other number, so the dimension has to be the one the cell was
    // made with; otherwise a yes would be shown as a number.
    if (dimension.kind == AnalyzerDimension::Kind::boolean) {
        return value->numberValue() > 0 ? dimension.trueMark() : dimension.falseMark();
    }
    return DimensionNumber::text(value->numberValue());
}

std::vector<AnalysisCatalog::ValueCount> AnalysisCatalog::byName(std::vector<ValueCount> values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const auto& entry : values) texts.push_back(entry.value);
    // One value that is not a number switches the whole list to name order. For "10" and "9",
    // numeric order puts "9" first, while text order would compare "1" with "9".
    if (DimensionNumber::allNumbers(texts)) {
        std::stable_sort(values.begin(), values.end(), [](const ValueCount& a, const ValueCount& b) {
            return DimensionNumber::value(a.value).value_or(0) < DimensionNumber::value(b.value).value_or(0);
        });
    } else {
        std::stable_sort(values.begin(), values.end(), [](const ValueCount& a, const ValueCount& b) {
            return text::localizedCaseInsensitiveCompare(a.value, b.value) < 0;
        });
    }
    return values;
}

// Selections combine with "and" across dimensions; requireAll decides between all and any within
// one. With topics {a, b} as any and guests {c}, an episode holding b and c matches, and one
// holding a and b without c does not.
bool AnalysisCatalog::matches(std::string_view episodeKey, const std::map<std::string, Selection>& selections) const {
    const bool anyActive = std::any_of(selections.begin(), selections.end(),
                                       [](const auto& entry) { return !entry.second.isEmpty(); });
    // Without an active selection even an episode that was never analyzed matches; with one, such
    // an episode is left out.
    if (!anyActive) return true;
    const auto episode = episodes_.find(std::string(episodeKey));
    if (episode == episodes_.end()) return false;
    static const std::vector<std::string> none;
    for (const auto& [key, selection] : selections) {
        if (selection.isEmpty()) continue;
        // An episode holds a few values per dimension: a scan beats building a set
        // for every episode while a podcast view filters thousands of them.
        const auto list = episode->second.find(key);
        // The shared empty vector lets held be a reference in both cases, so no list is copied. A
        // missing dimension then fails any active selection.
        const auto& held = list == episode->second.end() ? none : list->second;
        const auto isHeld = [&](const std::string& value) {
            return std::find(held.begin(), held.end(), value) != held.end();
        };
        const bool holds = selection.requireAll ? std::all_of(selection.values.begin(), selection.values.end(), isHeld)
                                                : std::any_of(selection.values.begin(), selection.values.end(), isHeld);
        if (!holds) return false;
    }
    return true;
}

}  // namespace velmarin
