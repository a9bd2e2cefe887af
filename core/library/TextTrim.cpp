/*
 * Narrows a view from both ends, one code point at a time. Nothing is copied, so the result is
 * valid only as long as the caller's buffer.
 */
#include "library/TextTrim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmarin {
namespace {

bool isSpaceOrNewline(UChar32 c) {
    // These are control characters by Unicode category, so the separator test below would miss
    // them.
    if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85) return true;
    const auto category = u_charType(c);
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // Malformed UTF-8 yields a negative value; trimming stops there and keeps those bytes.
        if (c < 0 || !isSpaceOrNewline(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Stopping at begin makes all-blank text an empty view.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isSpaceOrNewline(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace velmarin
