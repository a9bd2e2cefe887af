/*
 * Splits text by walking its graphemes and collecting them into a line until a break turns up, so
 * CR LF counts once and no character is cut.
 */
#include "support/TextLines.h"

#include "support/Text.h"

namespace velmarin::text {

namespace {

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> result;
    std::string current;
    for (const auto grapheme : graphemes(text)) {
        // A line break is a grapheme of its own ("\r\n" included).
        char32_t first = 0;
        const auto byte = static_cast<unsigned char>(grapheme.front());
        if (grapheme == "\r\n") {
            first = 0x0D;
        } else if (byte < 0x80) {
            first = byte;
        } else if (grapheme.substr(0, 2) == "\xC2\x85") {
            first = 0x85;
        } else if (grapheme.substr(0, 3) == "\xE2\x80\xA8") {
            first = 0x2028;
        } else if (grapheme.substr(0, 3) == "\xE2\x80\xA9") {
            first = 0x2029;
        }
        if (isLineBreak(first)) {
            if (!current.empty()) result.push_back(std::move(current));
            // A moved-from string has no specified content, so clear() is what starts the next
            // line empty.
            current.clear();
        } else {
            current.append(grapheme);
        }
    }
    // Text after the last break still has to be stored: "a\n\nb" gives "a" and "b".
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

}  // namespace velmarin::text
