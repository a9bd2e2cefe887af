#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "analysis/AnalysisCatalog.h"
#include "analysis/AnalyzerDimension.h"
#include "store/EpisodeRef.h"
#include "store/OptionalComparator.h"

namespace velmarin::app {

// How the episode table orders its rows by one column. Every sort is stable,
// so the order before the click breaks ties.
namespace EpisodeSorting {

// The columns before the dimension columns, in the table's order.
enum class Field { title, date, duration, audio, transcript, diarization, analysis };
inline constexpr int fieldCount = 7;

// The order a column sorts in when first clicked: dimension numbers and
// yes/no values largest first, everything else forward.
SortOrder firstOrder(std::optional<AnalyzerDimension::Kind> dimension);

// `rows` are indices into `episodes`. Titles compare byte for byte; dates and
// durations put episodes without one last in either order; the state columns
// sort by their stored-state ranks.
void sort(std::vector<std::size_t>& rows, const std::vector<EpisodeRef>& episodes, Field field, SortOrder order);

// `values` holds each episode's value in one dimension, by episode index.
// Missing values stay last in either order; numbers come before texts,
// numbers by value, texts in the file browser's order, and reverse reverses
// only the present values.
void sort(std::vector<std::size_t>& rows, const std::vector<std::optional<AnalysisCatalog::ColumnValue>>& values,
          SortOrder order);

}  // namespace EpisodeSorting
}  // namespace velmarin::app
