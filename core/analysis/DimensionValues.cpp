/*
 * Turns raw answer values and stored texts into booleans and numbers, and writes those back as
 * text. Each namespace pairs a lenient parse() for the decoded JSON answer with a strict value()
 * for a text that must be a boolean or a number as a whole. Both parse functions search arrays
 * through firstInArrays(), and number texts end in readWhole(), which fixes the locale. What can't
 * be read gives nullopt, and the one thing kept between calls is a locale handle.
 */
#include "analysis/DimensionValues.h"

#include "support/Text.h"

#include <locale.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Made on the first call and kept for the life of the process, so the handle is not freed.
// Initialization of a local static is thread-safe.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// strtod in the C locale that must consume the whole text; no finiteness test.
std::optional<double> readWhole(const std::string& text) {
    // For an empty text strtod_l leaves end at the start, which is also the end of the text, so
    // the check below would accept it as 0.
    if (text.empty()) return std::nullopt;
    // strtod would skip leading white space; the stored text must not have any.
    const unsigned char lead = static_cast<unsigned char>(text.front());
    if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return std::nullopt;
    char* end = nullptr;
    const double result = strtod_l(text.c_str(), &end, cLocale());
    // Comparing with size() also rejects a text with a NUL inside, because strtod_l stops there.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return result;
}

// The first value that read() gives, depth first through arrays inside arrays;
// walked with an explicit stack so that deep nesting from outside cannot
// exhaust the thread's stack.
template <typename T, typename Read>
std::optional<T> firstInArrays(const nlohmann::json& array, Read read) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&array, 0}};
    while (!stack.empty()) {
        auto& [current, index] = stack.back();
        if (index >= current->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below: emplace_back may reallocate the stack and
        // leave current and index dangling. The element itself lives in the JSON tree, so its
        // address stays good. In [[], [4]] the empty inner array is popped and the walk resumes at
        // outer index 1.
        const nlohmann::json& element = (*current)[index++];
        if (element.is_array()) {
            stack.emplace_back(&element, 0);
        } else if (auto result = read(element)) {
            return result;
        }
    }
    return std::nullopt;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The leftmost "-?\d+(?:[.,]\d+)?" of the text, with "," read as ".".
std::optional<double> firstNumber(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t start = 0; start < size; ++start) {
        std::size_t pos = start;
        if (text[pos] == '-') ++pos;
        // A start that is neither a digit nor a minus before a digit is passed over, so "about
        // -3,5 km" matches "-3,5" and gives -3.5.
        if (pos >= size || !isAsciiDigit(text[pos])) continue;
        while (pos < size && isAsciiDigit(text[pos])) ++pos;
        // The separator belongs to the number only with a digit after it: "12." gives 12.
        if (pos + 1 < size && (text[pos] == '.' || text[pos] == ',') && isAsciiDigit(text[pos + 1])) {
            ++pos;
            while (pos < size && isAsciiDigit(text[pos])) ++pos;
        }
        std::string match(text.substr(start, pos - start));
        for (char& c : match) {
            if (c == ',') c = '.';
        }
        return readWhole(match);
    }
    return std::nullopt;
}

}  // namespace

namespace DimensionBoolean {

std::optional<bool> parse(const nlohmann::json* raw) {
    if (raw == nullptr) return std::nullopt;
    if (raw->is_boolean()) return raw->get<bool>();
    if (raw->is_number()) {
        // Compared as a double, so 1.0 counts as true; 2 gives nothing.
        const double number = raw->get<double>();
        if (number == 1) return true;
        if (number == 0) return false;
        return std::nullopt;
    }
    if (raw->is_string()) return value(raw->get_ref<const std::string&>());
    if (raw->is_array()) {
        // firstInArrays() opens nested arrays itself, so this call gets a non-array element and
        // the recursion stops after one level.
        return firstInArrays<bool>(*raw, [](const nlohmann::json& element) { return parse(&element); });
    }
    return std::nullopt;
}

std::optional<bool> value(std::string_view text) {
    // The parameter is also called text, but a name before "::" is looked up among namespaces and
    // types, so text:: still means the helpers.
    const std::string word = text::lowercased(text::trimmed(text));
    if (word == "true" || word == "yes" || word == "y" || word == "1") return true;
    if (word == "false" || word == "no" || word == "n" || word == "0") return false;
    return std::nullopt;
}

std::string text(bool value) { return value ? "true" : "false"; }

}  // namespace DimensionBoolean

namespace DimensionNumber {

std::optional<double> parse(const nlohmann::json* raw) {
    if (raw == nullptr) return std::nullopt;
    if (raw->is_number()) {
        const double number = raw->get<double>();
        if (std::isfinite(number)) return number;
        return std::nullopt;
    }
    // Searches inside the text: "about 12 minutes" gives 12 here, while value() rejects it.
    if (raw->is_string()) return firstNumber(raw->get_ref<const std::string&>());
    if (raw->is_array()) {
        return firstInArrays<double>(*raw, [](const nlohmann::json& element) { return parse(&element); });
    }
    return std::nullopt;
}

std::optional<double> value(std::string_view text) {
    const auto result = readWhole(std::string(trimSpacesAndTabs(text)));
    // strtod also reads "inf" and "nan", hence the finiteness test. "1e3" gives 1000; "3,5" fails
    // because the comma is left over.
    if (!result || !std::isfinite(*result)) return std::nullopt;
    return result;
}

std::string text(double value) {
    // Scaling the largest doubles by 1000 would overflow to infinity; such
    // numbers have no decimals worth rounding anyway.
    const double scaled = value * 1000;
    // For example, 2.34567 scales to 2345.67, rounds to 2346 and becomes 2.346.
    const double rounded = std::isfinite(scaled) ? std::round(scaled) / 1000 : value;
    // Below 1e15 the cast to 64 bits fits and is exact. It also drops the sign of negative zero:
    // -0.0004 rounds to -0 and is written "0".
    if (std::isfinite(rounded) && std::trunc(rounded) == rounded && std::fabs(rounded) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(rounded));
    }
    // to_chars, unlike printf, ignores the process locale.
    std::string formatted(400, '\0');
    // 400 characters are enough for the longest double: a sign, 309 digits, the point and three
    // decimals.
    const auto result = std::to_chars(formatted.data(), formatted.data() + formatted.size(), rounded,
                                      std::chars_format::fixed, 3);
    // to_chars writes no terminator, so the length comes from result.ptr. 2.5 arrives as "2.500"
    // and the loop below cuts it to "2.5".
    formatted.resize(static_cast<std::size_t>(result.ptr - formatted.data()));
    while (!formatted.empty() && formatted.back() == '0') formatted.pop_back();
    return formatted;
}

bool allNumbers(const std::vector<std::string>& texts) {
    // The loop would let an empty list pass as numeric.
    if (texts.empty()) return false;
    for (const auto& text : texts) {
        if (!value(text)) return false;
    }
    return true;
}

}  // namespace DimensionNumber

}  // namespace velmarin
