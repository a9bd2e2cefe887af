/*
 * Turns a float or a double into decimal text through one shared template, so each type gets only
 * the digits its own precision needs.
 */
#include "speech/engine/DecimalText.h"

#include <charconv>
#include <cmath>

namespace velmarin {
namespace {

template <typename T>
std::string shortestText(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 3.0 arrives as "3" and becomes "3.0"; "1e-05" already holds an "e" and stays.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string decimalText(double value) { return shortestText(value); }
std::string decimalText(float value) { return shortestText(value); }

}  // namespace velmarin
