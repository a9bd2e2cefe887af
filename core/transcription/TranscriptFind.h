#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin {

// Find-in-transcript of the episode inspector: which rows match, which row
// plays now, and stepping through the matches. Pure functions.
namespace TranscriptFind {

// Indices (ascending) of the texts containing the query, trimmed at both ends,
// ignoring case and accents. An empty query matches nothing.
std::vector<std::size_t> matches(const std::vector<std::string>& texts, std::string_view query);

// The row playing at a time (seconds) among (start, end) spans: the first span
// holding it, every span lasting at least half a second; else the first span
// after it; else the last span. None without spans.
std::optional<std::size_t> row(double time, const std::vector<std::pair<double, double>>& spans);

// Where a row stands in the match list: its own position, else the first match
// after it, else the last one. None for no matches.
std::optional<std::size_t> position(std::size_t index, const std::vector<std::size_t>& matches);

// Moves a position by step among count, wrapping both ways; 0 when count <= 0.
std::int64_t step(std::int64_t position, std::int64_t by, std::int64_t count);

}  // namespace TranscriptFind

}  // namespace velmarin
