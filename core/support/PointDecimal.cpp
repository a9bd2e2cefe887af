/*
 * Formats doubles through std::to_chars, which ignores the locale, after clamping the requested
 * precision to a range the buffer can hold.
 */
#include "support/PointDecimal.h"

#include <charconv>

namespace velmarin {
namespace {

std::string written(double value, std::chars_format format, int precision) {
    // 330 characters hold any double with 17 decimals in fixed form.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    // A text that doesn't fit gives an empty string, not a cut-off number.
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string fixedDecimal(double value, int decimals) {
    // -3 decimals count as 0 and 40 as 17, the bound the buffer size relies on.
    return written(value, std::chars_format::fixed, decimals < 0 ? 0 : decimals > 17 ? 17 : decimals);
}

std::string significantDecimal(double value, int digits) {
    return written(value, std::chars_format::general, digits < 1 ? 1 : digits > 17 ? 17 : digits);
}

}  // namespace velmarin
