/*
 * Turns HTML into plain text with a fixed series of pattern replacements rather than a parser.
 * Tags become line breaks, list dashes or nothing, then entities are decoded, then runs of spaces
 * shrink, and at the end the lines are trimmed and surplus blank lines dropped. The order matters,
 * since each step works on what the one before it left. The patterns are compiled once, at first
 * use, and shared by later calls.
 */
#include "library/HTMLText.h"

#include "library/FeedPattern.h"
#include "support/Text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velmarin::HTMLText {
namespace {

using feedtext::Pattern;

constexpr std::pair<std::string_view, char32_t> namedEntities[] = {
    {"amp", U'&'},      {"lt", U'<'},       {"gt", U'>'},       {"quot", U'"'},     {"apos", U'\''},
    {"nbsp", 0x00A0},   {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},  {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"copy", 0x00A9},   {"reg", 0x00AE},
    {"trade", 0x2122},  {"bull", 0x2022},   {"eacute", 0x00E9}, {"egrave", 0x00E8}, {"aacute", 0x00E1},
    {"iacute", 0x00ED}, {"oacute", 0x00F3}, {"uacute", 0x00FA}, {"ntilde", 0x00F1}, {"uuml", 0x00FC},
    {"ouml", 0x00F6},   {"auml", 0x00E4},   {"ccedil", 0x00E7},
};

// U8_APPEND sets error for a value that can't be encoded, and then nothing is appended. Four bytes
// are enough for any code point in UTF-8.
void appendUtf8(std::string& out, char32_t c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// The digits must be used up to the last one. A number too large for 32 bits, one above 0x10FFFF
// or a surrogate gives nullopt. "8217" in base 10 gives U+2019.
std::optional<char32_t> scalarFromDigits(std::string_view digits, int base) {
    std::uint32_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// Takes the part between "&" and ";". "#x27" goes to the base 16 branch and gives an apostrophe.
// Names are compared with their case, so "amp" is found and "AMP" is not.
std::optional<char32_t> entityValue(std::string_view inner) {
    if (inner.size() > 2 && inner[0] == '#' && (inner[1] == 'x' || inner[1] == 'X'))
        return scalarFromDigits(inner.substr(2), 16);
    if (inner.size() > 1 && inner[0] == '#') return scalarFromDigits(inner.substr(1), 10);
    for (const auto& [name, character] : namedEntities)
        if (name == inner) return character;
    return std::nullopt;
}

const Pattern& entityPattern() {
    static const Pattern pattern("&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);");
    return pattern;
}

struct Steps {
    Pattern lineBreak{R"(<\s*br\s*/?\s*>)", Pattern::ignoreCase};
    Pattern blockEnd{R"(<\s*/\s*(p|div|li|h[1-6]|tr|blockquote|ul|ol)\s*>)", Pattern::ignoreCase};
    Pattern listItem{R"(<\s*li\b[^>]*>)", Pattern::ignoreCase};
    Pattern blockStart{R"(<\s*(p|h[1-6]|blockquote)\b[^>]*>)", Pattern::ignoreCase};
    // The \1 makes the closing tag match the opening one, and dotAll lets the body run over
    // several lines.
    Pattern scriptOrStyle{R"(<\s*(script|style)\b[^>]*>.*?<\s*/\s*\1\s*>)", Pattern::ignoreCase | Pattern::dotAll};
    // Needs a ">" to match, so a lone "<" in running text stays.
    Pattern anyTag{R"(<[^>]+>)"};
    // A lone space is already what a run becomes; leaving it unmatched saves work.
    Pattern spaceRun{"[ \\t\\x{00A0}]{2,}|[\\t\\x{00A0}]"};
};

const Steps& steps() {
    static const Steps compiled;
    return compiled;
}

bool mayHoldMarkup(std::string_view text) {
    return text.find('<') != std::string_view::npos;
}

}  // namespace

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    return entityPattern().replaceAll(text, [](const Pattern::Match& match) {
        std::string out;
        // An unknown name or a refused number is put back as it was written, so "&foo;" stays
        // "&foo;".
        if (const auto character = entityValue(match.groups[0])) appendUtf8(out, *character);
        else out = match.whole;
        return out;
    });
}

std::string plainText(std::string_view html) {
    const Steps& s = steps();
    std::string text(html);
    // Every tag step needs a "<"; skipping them keeps plain titles cheap.
    if (mayHoldMarkup(text)) {
        // These steps must come before anyTag, which would take away the tags they look for. For
        // scriptOrStyle that would leave the script's own text in the result.
        // "<p>One</p><p>Two</p>" is "\nOne\n\nTwo\n" after them.
        text = s.lineBreak.replaceAll(text, "\n");
        text = s.blockEnd.replaceAll(text, "\n");
        text = s.listItem.replaceAll(text, "- ");
        text = s.blockStart.replaceAll(text, "\n");
        text = s.scriptOrStyle.replaceAll(text, "");
        text = s.anyTag.replaceAll(text, "");
    }
    // Decoding waits until the tags are gone, so "&lt;b&gt;" ends up as a visible "<b>" instead of
    // being removed as a tag.
    text = decodeEntities(text);
    // Comes after decoding because "&nbsp;" has to be U+00A0 before this pattern can see it.
    text = s.spaceRun.replaceAll(text, " ");

    std::vector<std::string> kept;
    std::string_view rest = text;
    while (true) {
        const std::size_t newline = rest.find('\n');
        std::string line = velmarin::text::trimmedHorizontally(rest.substr(0, newline));
        // A blank line is kept only after a line with text, which drops leading blanks and turns
        // several in a row into one. "\nOne\n\nTwo\n" becomes "One", "" and "Two"; the blank at
        // the end is popped after the loop.
        if (!line.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(std::move(line));
        // The last line has no newline after it. substr has already taken everything up to the end
        // by then.
        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();

    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '\n';
        result.append(kept[i]);
    }
    return result;
}

}  // namespace velmarin::HTMLText
