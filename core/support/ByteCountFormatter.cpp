/*
 * Turns a byte count into short text such as "1.2 MB". Both public functions share one routine and
 * the same unit names, and differ only in the step between units, 1000 or 1024.
 */
#include "support/ByteCountFormatter.h"

#include "support/PointDecimal.h"

#include <cmath>

namespace velmarin {
namespace {

struct Unit {
    const char* name;
    int decimals;
};

// Must stay in ascending order, since format() multiplies the size by the base once per entry.
constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};

std::string withoutTrailingZeros(std::string number) {
    // Without a point the zeros are part of the number: "100" would shrink to "1".
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
}

std::string format(std::int64_t bytes, double base) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Magnitude as unsigned so that INT64_MIN doesn't overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes)
                                             : static_cast<std::uint64_t>(bytes);
    const std::string sign = negative ? "-" : "";
    // The limit is the base, so 1000 bytes read "1 KB" in steps of 1000 but "1000 bytes" in steps
    // of 1024.
    if (static_cast<double>(magnitude) < base) {
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    }
    const double value = static_cast<double>(magnitude);
    double size = 1;
    for (std::size_t i = 0; i < std::size(units); ++i) {
        const Unit& unit = units[i];
        size *= base;
        const double scale = std::pow(10.0, unit.decimals);
        // For 1,234,567 bytes in steps of 1000, KB rounds to 1235 and is passed over; MB rounds to
        // 1.2.
        const double rounded = std::round(value / size * scale) / scale;
        // 999,999 bytes rounds to 1,000 KB: say "1 MB" instead.
        if (rounded >= 1000 && i + 1 < std::size(units)) continue;
        return sign + withoutTrailingZeros(fixedDecimal(rounded, unit.decimals)) + " " + unit.name;
    }
    return sign + std::to_string(magnitude) + " bytes";  // unreachable: EB covers int64
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) { return format(bytes, 1000); }

std::string formatMemoryByteCount(std::int64_t bytes) { return format(bytes, 1024); }

}  // namespace velmarin
