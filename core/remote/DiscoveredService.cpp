/*
 * Reads typed values out of a discovered computer's TXT entries; a missing key and a value that
 * does not parse both come back as none, so callers can't tell them apart.
 */
#include "remote/DiscoveredService.h"

#include <limits>

namespace velmarin {

std::optional<Uuid> DiscoveredService::instanceID() const {
    const auto found = txt.find("id");
    if (found == txt.end()) return std::nullopt;
    return Uuid::parse(found->second);
}

std::optional<std::string> DiscoveredService::appVersion() const {
    const auto found = txt.find("v");
    if (found == txt.end()) return std::nullopt;
    return found->second;
}

std::optional<std::int64_t> DiscoveredService::protocolVersion() const {
    const auto found = txt.find("p");
    if (found == txt.end()) return std::nullopt;
    return txtInteger(found->second);
}

std::optional<std::int64_t> txtInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign as well as empty text.
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the lowest value fits too.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. After 922337203685477580 a
        // digit 8 still fits, giving the lowest value, but a 9 moves the limit to
        // -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 is refused without
        // a minus sign.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace velmarin
