#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

using TimePoint = std::chrono::sys_seconds;

// "2026-12-16T19:09:24Z": UTC, whole seconds, the designator Z.
std::string formatIsoDate(TimePoint time);

// An internet date-time with whole seconds and "Z" or an offset with a colon
// ("+01:00"). A fraction of a second, a missing zone or an impossible date
// gives none: stored files never carry them, so they mean a damaged file.
std::optional<TimePoint> parseIsoDate(std::string_view text);

// The same, also accepting a fraction of a second ("10:00:00.250+01:00"), for
// dates that come from outside. Fractions beyond milliseconds are truncated.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parseIsoDateWithFraction(std::string_view text);

}  // namespace velmarin
