/*
 * Orders dotted version texts by number: each text is cut at its dots, each part is reduced to its
 * number characters, and the two lists are compared from the left.
 */
#include "remote/AppVersion.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace velmarin::AppVersion {
namespace {

bool isNumberCharacter(UChar32 c) {
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::int64_t componentValue(std::string_view component) {
    std::string kept;
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(component.size());
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // Moves at past one whole UTF-8 character; malformed bytes give a negative c and are
        // dropped.
        U8_NEXT(component.data(), at, length, c);
        if (c >= 0 && isNumberCharacter(c)) kept.append(component.substr(start, at - start));
    }
    // Number characters other than ASCII digits make the component 0.
    std::int64_t value = 0;
    if (kept.empty()) return 0;
    const auto [end, error] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
    // A value too large for 64 bits also counts as 0, as does a number character where parsing
    // stops early.
    if (error != std::errc() || end != kept.data() + kept.size()) return 0;
    return value;
}

std::vector<std::int64_t> components(std::string_view text) {
    std::vector<std::int64_t> values;
    std::size_t start = 0;
    // With <=, a text ending in a dot gets one last, empty part, which is dropped: "1..2." gives 1
    // and 2.
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (!part.empty()) values.push_back(componentValue(part));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return values;
}

}  // namespace

std::strong_ordering compare(std::string_view a, std::string_view b) {
    const auto left = components(a);
    const auto right = components(b);
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        // For 1.13 against 1.13.2 the third pair is 0 and 2, so the shorter one is less.
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

}  // namespace velmarin::AppVersion
