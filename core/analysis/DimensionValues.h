#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Number and yes/no values are stored as text like every other dimension value;
// these are the only readers and writers of that text. A raw answer value is one
// member of the model's decoded JSON answer; nullptr stands for an absent member.

namespace DimensionBoolean {

// A JSON boolean, the numbers 1 and 0, a text read by value(), or the first
// array element that gives one of these.
std::optional<bool> parse(const nlohmann::json* raw);
// "true", "yes", "y", "1" / "false", "no", "n", "0", after trimming, any case.
std::optional<bool> value(std::string_view text);
// "true" or "false".
std::string text(bool value);

}  // namespace DimensionBoolean

namespace DimensionNumber {

// A finite JSON number (never a boolean), the first number written in a text,
// or the first array element that gives one of these.
std::optional<double> parse(const nlohmann::json* raw);
// The whole text (spaces and tabs trimmed) read as a C-locale strtod number;
// infinities and NaN give nothing.
std::optional<double> value(std::string_view text);
// Rounded to three decimals; whole numbers below 1e15 without a decimal point.
std::string text(double value);
// True when the list is not empty and every text reads with value().
bool allNumbers(const std::vector<std::string>& texts);

}  // namespace DimensionNumber

}  // namespace velmarin
