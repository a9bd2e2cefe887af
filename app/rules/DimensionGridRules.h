#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AnalysisCatalog.h"

namespace velmarin::app {

// What a dimension's value grid (and the Type tab's) decides: which tiles
// show in which order, the name a rename or merge proposes, what the
// selection becomes after one, and the texts of its controls and of the
// rename sheet. Qt-free; any thread.
namespace DimensionGridRules {

using ValueCounts = std::vector<AnalysisCatalog::ValueCount>;

// The tiles: the values whose text contains the query (trimmed of spaces and
// tabs; case and diacritics ignored), in the given order or by name.
ValueCounts shownValues(const ValueCounts& values, std::string_view query, bool sortByName);

// The name a rename or merge of `names` proposes: the one with the most
// episodes, the first in `values` on a tie; for names the dimension no longer
// has, the first in code-point order.
std::string suggestedName(const ValueCounts& values, const std::set<std::string>& names);

// The selection once `from` took the name `to`: `from` out, `to` in. A
// selection emptied on the way starts again under Any.
AnalysisCatalog::Selection renamed(AnalysisCatalog::Selection selection, const std::set<std::string>& from,
                                   const std::string& to);

// "42 episodes", "7 episodes with the selected value", ...
std::string episodesCaption(std::int64_t episodes, std::size_t selected, bool requireAll);
// "Merge…" below two selected values, else "Merge 3…".
std::string mergeTitle(std::size_t selected);
std::string valueCountText(std::size_t values);

// The rename sheet: its title, its confirming button, the values it lists
// (code-point order), and whether the typed name can be confirmed.
std::string renameTitle(std::size_t values);
std::string renameButton(std::size_t values);
std::vector<std::string> listedValues(const std::set<std::string>& values);
bool canConfirmName(std::string_view name);
// The name committed: trimmed of white space and line breaks; empty commits nothing.
std::string committedName(std::string_view name);

}  // namespace DimensionGridRules
}  // namespace velmarin::app
