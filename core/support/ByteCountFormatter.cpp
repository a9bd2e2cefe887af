#include "support/ByteCountFormatter.h"

#include <cmath>
#include <cstdio>

namespace velmarin {
namespace {

struct Unit {
    const char* name;
    double size;
    int decimals;
};

constexpr Unit units[] = {
    {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2},
};

std::string withoutTrailingZeros(std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Magnitude as unsigned so that INT64_MIN doesn't overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    }
    const double value = static_cast<double>(magnitude);
    for (std::size_t i = 0; i < std::size(units); ++i) {
        const Unit& unit = units[i];
        const double scale = std::pow(10.0, unit.decimals);
        const double rounded = std::round(value / unit.size * scale) / scale;
        // 999,999 bytes rounds to 1,000 KB: say "1 MB" instead.
        if (rounded >= 1000 && i + 1 < std::size(units)) continue;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", unit.decimals, rounded);
        return sign + withoutTrailingZeros(buffer) + " " + unit.name;
    }
    return sign + std::to_string(magnitude) + " bytes";  // unreachable: EB covers int64
}

}  // namespace velmarin
