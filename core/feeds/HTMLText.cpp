#include "feeds/HTMLText.h"

#include "feeds/FeedPattern.h"
#include "support/Text.h"

#include <unicode/uchar.h>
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

void appendUtf8(std::string& out, char32_t c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

std::optional<char32_t> scalarFromDigits(std::string_view digits, int base) {
    std::uint32_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::optional<char32_t> entityValue(std::string_view inner) {
    if (inner.size() > 2 && inner[0] == '#' && (inner[1] == 'x' || inner[1] == 'X'))
        return scalarFromDigits(inner.substr(2), 16);
    if (inner.size() > 1 && inner[0] == '#') return scalarFromDigits(inner.substr(1), 10);
    for (const auto& [name, character] : namedEntities)
        if (name == inner) return character;
    return std::nullopt;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the reference "&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);" starting at
// `at` (which holds "&"), or 0 when none starts there.
std::size_t referenceLength(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    auto run = [&](bool (*accept)(char)) {
        const std::size_t start = i;
        while (i < text.size() && accept(text[i])) ++i;
        return i > start;
    };
    bool body = false;
    if (i < text.size() && text[i] == '#') {
        ++i;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            ++i;
            body = run(isHexDigit);
        } else {
            body = run(isDecimalDigit);
        }
    } else {
        body = run(isAsciiLetter);
    }
    if (!body || i >= text.size() || text[i] != ';') return 0;
    return i + 1 - at;
}

struct Steps {
    Pattern lineBreak{R"(<\s*br\s*/?\s*>)", Pattern::ignoreCase};
    Pattern blockEnd{R"(<\s*/\s*(p|div|li|h[1-6]|tr|blockquote|ul|ol)\s*>)", Pattern::ignoreCase};
    Pattern listItem{R"(<\s*li\b[^>]*>)", Pattern::ignoreCase};
    Pattern blockStart{R"(<\s*(p|h[1-6]|blockquote)\b[^>]*>)", Pattern::ignoreCase};
    // "<(script|style)...>" up to the first closing tag of the same name,
    // found in pieces so that many unclosed tags stay linear.
    Pattern scriptOrStyleStart{R"(<\s*(script|style)\b)", Pattern::ignoreCase};
    Pattern scriptEnd{R"(<\s*/\s*script\s*>)", Pattern::ignoreCase};
    Pattern styleEnd{R"(<\s*/\s*style\s*>)", Pattern::ignoreCase};
};

const Steps& steps() {
    static const Steps compiled;
    return compiled;
}

bool mayHoldMarkup(std::string_view text) { return text.find('<') != std::string_view::npos; }

// The script-or-style step can only match where "script" or "style" is written
// (or with the long s, which matches "s" when case is ignored).
bool mayHoldScriptOrStyle(std::string_view text) {
    if (text.find("\xC5\xBF") != std::string_view::npos) return true;
    for (std::size_t i = 0; i + 5 <= text.size(); ++i) {
        const char c = static_cast<char>(text[i] | 0x20);
        if (c != 's') continue;
        auto matchesAt = [&](std::string_view word) {
            if (i + word.size() > text.size()) return false;
            for (std::size_t k = 0; k < word.size(); ++k)
                if (static_cast<char>(text[i + k] | 0x20) != word[k]) return false;
            return true;
        };
        if (matchesAt("script") || matchesAt("style")) return true;
    }
    return false;
}

// Each tag pattern's match ends at the first ">" after its "<", so none can
// match past the last ">": matching only up to it keeps a text full of
// unclosed tags linear.
std::string withTagsReplaced(const Pattern& pattern, const std::string& text, std::string_view replacement) {
    const std::size_t last = text.rfind('>');
    if (last == std::string::npos) return text;
    std::string out = pattern.replaceAll(std::string_view(text).substr(0, last + 1), replacement);
    out.append(text, last + 1, std::string::npos);
    return out;
}

// Script and style elements removed, each from its opening tag to the first
// closing tag of its name. A closing tag once found (or found missing) is
// remembered, so every part of the text is searched about once.
std::string withoutScriptsAndStyles(std::string_view text) {
    const Steps& s = steps();
    struct Closing {
        const Pattern* pattern;
        bool searched = false;
        bool found = false;
        std::size_t start = 0, end = 0;
    };
    Closing closings[] = {{&s.scriptEnd}, {&s.styleEnd}};
    std::string out;
    std::size_t copied = 0;
    std::size_t position = 0;
    std::size_t greater = std::string_view::npos;  // the next ">" once looked for
    bool greaterKnown = false;
    Pattern::Match match;
    while (position < text.size()) {
        if (!s.scriptOrStyleStart.search(text.substr(position), &match)) break;
        const std::size_t openStart = static_cast<std::size_t>(match.whole.data() - text.data());
        const std::size_t openNameEnd = openStart + match.whole.size();
        if (!greaterKnown || (greater != std::string_view::npos && greater < openNameEnd)) {
            greater = text.find('>', openNameEnd);
            greaterKnown = true;
        }
        if (greater == std::string_view::npos) break;  // no opening tag can end any more
        const std::string_view name = match.groups.at(0);
        Closing& closing = closings[(name.back() | 0x20) == 't' ? 0 : 1];
        const std::size_t from = greater + 1;
        if (!closing.searched || (closing.found && closing.start < from)) {
            closing.searched = true;
            Pattern::Match found;
            closing.found = closing.pattern->search(text.substr(from), &found);
            if (closing.found) {
                closing.start = static_cast<std::size_t>(found.whole.data() - text.data());
                closing.end = closing.start + found.whole.size();
            }
        }
        if (!closing.found) {
            position = openStart + 1;
            continue;
        }
        out.append(text.substr(copied, openStart - copied));
        copied = closing.end;
        position = closing.end;
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// "<[^>]+>" removed: from a "<" with at least one character before the next ">".
std::string withoutTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        if (at + 1 < text.size() && text[at + 1] != '>') {
            const std::size_t close = text.find('>', at + 1);
            if (close == std::string_view::npos) break;  // no tag can close any more
            out.append(text.substr(copied, at - copied));
            copied = close + 1;
            at = text.find('<', copied);
        } else {
            at = text.find('<', at + 1);
        }
    }
    out.append(text.substr(copied));
    return out;
}

// Runs of spaces, tabs and no-break spaces become one space.
std::string withSpaceRunsCollapsed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool nbsp = text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
        if (text[i] == ' ' || text[i] == '\t' || nbsp) {
            if (!inRun) out += ' ';
            inRun = true;
            i += nbsp ? 2 : 1;
        } else {
            inRun = false;
            out += text[i];
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
        const std::size_t length = referenceLength(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        const std::string_view inner = text.substr(at + 1, length - 2);
        if (const auto character = entityValue(inner)) {
            out.append(text.substr(copied, at - copied));
            appendUtf8(out, *character);
            copied = at + length;
        }
        at += length;
    }
    out.append(text.substr(copied));
    return out;
}

std::string plainText(std::string_view html) {
    const Steps& s = steps();
    std::string text(html);
    // Every tag step needs a "<"; skipping them keeps plain titles cheap.
    if (mayHoldMarkup(text)) {
        text = withTagsReplaced(s.lineBreak, text, "\n");
        text = withTagsReplaced(s.blockEnd, text, "\n");
        text = withTagsReplaced(s.listItem, text, "- ");
        text = withTagsReplaced(s.blockStart, text, "\n");
        if (mayHoldScriptOrStyle(text)) text = withoutScriptsAndStyles(text);
        text = withoutTags(text);
    }
    text = decodeEntities(text);
    text = withSpaceRunsCollapsed(text);

    std::vector<std::string_view> kept;
    std::string_view rest = text;
    while (true) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = text::trimmedHorizontallyView(rest.substr(0, newline));
        if (!line.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(line);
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
