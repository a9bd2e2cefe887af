/*
 * Checks media times in seconds, rounds them to whole seconds and formats them for display. An
 * absent or invalid time passes through as none and ends up as a dash in text.
 */
#include "support/MediaTime.h"

#include <cmath>
#include <cstdio>

namespace velmarin::MediaTime {

// The finite test rejects NaN and infinity, which must not reach the integer cast in wholeSeconds.
bool isValid(double seconds) noexcept { return std::isfinite(seconds) && seconds >= 0.0 && seconds <= maximum; }

std::optional<std::int64_t> wholeSeconds(std::optional<double> seconds, RoundingRule rule) noexcept {
    if (!seconds || !isValid(*seconds)) return std::nullopt;
    const double value = *seconds;
    double rounded = value;
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero: rounded = std::round(value); break;
    case RoundingRule::toNearestOrEven: {
        // Ties go to the even neighbour: 2.5 has the even floor 2 and stays 2, while 3.5 goes up
        // to 4.
        const double floor = std::floor(value);
        const double diff = value - floor;
        if (diff < 0.5)
            rounded = floor;
        else if (diff > 0.5)
            rounded = floor + 1.0;
        else
            rounded = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
        break;
    }
    case RoundingRule::up: rounded = std::ceil(value); break;
    case RoundingRule::down: rounded = std::floor(value); break;
    case RoundingRule::towardZero: rounded = std::trunc(value); break;
    case RoundingRule::awayFromZero: rounded = value < 0 ? std::floor(value) : std::ceil(value); break;
    }
    return static_cast<std::int64_t>(rounded);
}

std::string text(std::optional<double> seconds) {
    // Rounding comes before the split into units, so 3599.6 becomes 3600 and reads "1:00:00", not
    // "59:60"; 65 reads "1:05".
    const auto whole = wholeSeconds(seconds, RoundingRule::toNearestOrAwayFromZero);
    if (!whole) return "\u2014";
    const long long s = *whole;
    const long long minutes = (s % 3600) / 60;
    const long long rest = s % 60;
    char buffer[48];
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, rest);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, minutes, rest);
    return buffer;
}

}  // namespace velmarin::MediaTime
