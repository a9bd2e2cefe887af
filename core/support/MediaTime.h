#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmarin {

enum class RoundingRule {
    toNearestOrAwayFromZero,
    toNearestOrEven,
    up,
    down,
    towardZero,
    awayFromZero,
};

// Media times are seconds from 0 to 7 days, inclusive.
namespace MediaTime {

inline constexpr double maximum = 604800.0;  // seconds, 7 days

// Finite, not below 0 (negative zero counts as 0) and not above maximum.
bool isValid(double seconds) noexcept;

// None for an absent or invalid time; the range test comes before rounding.
std::optional<std::int64_t> wholeSeconds(std::optional<double> seconds, RoundingRule rule) noexcept;

// The one time text of the interface: "0:05", "59:59", "1:00:00", "168:00:00";
// "—" for an absent or invalid time.
std::string text(std::optional<double> seconds);

}  // namespace MediaTime
}  // namespace velmarin
