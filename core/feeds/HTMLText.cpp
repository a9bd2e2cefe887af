#include "feeds/HTMLText.h"

#include "feeds/FeedPattern.h"
#include "feeds/NamedReferences.h"
#include "support/Text.h"
#include "support/WordBytes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace velmarin::HTMLText {
namespace {

using feedtext::Pattern;

// Rewrites a text in place from front to back. Nearly every replacement is at
// most as long as what it replaces, so what is written never overtakes what
// is still to be read, and nothing moves before the first change. One that
// would overtake it moves the rest of the work to a copy.
class Compaction {
public:
    explicit Compaction(std::string& text) : text_(text) {}

    // Keeps the text up to `from`, then writes `replacement` for [from, to).
    void replace(std::size_t from, std::size_t to, std::string_view replacement) {
        if (copied_ || written_ + (from - read_) + replacement.size() > to) [[unlikely]] {
            replaceInCopy(from, to, replacement);
            return;
        }
        keep(from);
        if (!replacement.empty()) std::memcpy(text_.data() + written_, replacement.data(), replacement.size());
        written_ += replacement.size();
        read_ = to;
    }

    void finish() {
        if (copied_) {
            copy_.append(text_, read_);
            text_ = std::move(copy_);
            return;
        }
        keep(text_.size());
        text_.resize(written_);
    }

private:
    [[gnu::noinline]] void replaceInCopy(std::size_t from, std::size_t to, std::string_view replacement) {
        if (!copied_) {
            copy_.reserve(text_.size() + text_.size() / 8 + 16);
            copy_.assign(text_.data(), written_);
            copied_ = true;
        }
        copy_.append(text_, read_, from - read_);
        copy_.append(replacement);
        read_ = to;
    }

    void keep(std::size_t until) {
        if (written_ != read_) std::memmove(text_.data() + written_, text_.data() + read_, until - read_);
        written_ += until - read_;
        read_ = until;
    }

    std::string& text_;
    std::size_t written_ = 0;
    std::size_t read_ = 0;
    bool copied_ = false;
    std::string copy_;
};

std::optional<char32_t> scalarFromDigits(std::string_view digits, int base) {
    std::uint32_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAsciiAlphanumeric(char c) { return isAsciiLetter(c) || isDecimalDigit(c); }

// What a reference starting at a "&" stands for, and how many bytes it takes
// (none when no reference starts there).
struct Reference {
    std::size_t length = 0;
    bool decoded = false;  // otherwise the reference stays as written
    char32_t first = 0;
    char32_t second = 0;  // 0 for one character
};

// "&#x...;", "&#X...;" or "&#...;": a Unicode scalar value written in hex or
// decimal digits. Any other number stays as written, and its bytes are passed.
Reference numericReference(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && (hex ? isHexDigit(text[i]) : isDecimalDigit(text[i]))) ++i;
    if (i == digits || i >= text.size() || text[i] != ';') return {};
    const auto value = scalarFromDigits(text.substr(digits, i - digits), hex ? 16 : 10);
    return {i + 1 - at, value.has_value(), value.value_or(0)};
}

// The rows of each first letter or digit: a search then takes a handful of
// steps where a show note has many references.
struct FirstByteIndex {
    std::array<std::span<const NamedReference>, 128> rows{};

    FirstByteIndex() {
        const auto table = namedReferences();
        for (std::size_t begin = 0; begin < table.size();) {
            const char first = table[begin].name.front();
            std::size_t end = begin;
            while (end < table.size() && table[end].name.front() == first) ++end;
            rows[static_cast<unsigned char>(first)] = table.subspan(begin, end - begin);
            begin = end;
        }
    }
};

std::size_t longestName() {
    std::size_t longest = 0;
    for (const auto& row : namedReferences()) longest = std::max(longest, row.name.size());
    return longest;
}

// "&name;" for any of HTML's names. A name without its ";" stays as written:
// the text has already been unescaped once, so a bare "&" is the publisher's
// own, as in "?id=5&region=eu", "&copy 2024" or "Bold&shy".
Reference namedReferenceAt(std::string_view text, std::size_t at) {
    static const std::size_t longest = longestName();
    const std::size_t start = at + 1;
    std::size_t end = start;
    while (end < text.size() && end - start <= longest && isAsciiAlphanumeric(text[end])) ++end;
    if (end == start || end >= text.size() || text[end] != ';') return {};
    const NamedReference* row = namedReference(text.substr(start, end - start));
    if (!row) return {};
    return {end + 1 - at, true, row->first, row->second};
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

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool mayHoldMarkup(std::string_view text) { return text.find('<') != std::string_view::npos; }

// The script-or-style step can only match where a "<" is followed, after
// white space, by "s" in either case or by the long s (which matches "s" when
// case is ignored). Bytes beyond ASCII after the "<" count as a maybe: they may
// be Unicode white space.
bool mayHoldScriptOrStyle(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::size_t next = at + 1;
        while (next < text.size() && isAsciiSpace(text[next])) ++next;
        if (next < text.size() && (text[next] == 's' || text[next] == 'S' || !isAscii(text[next]))) return true;
    }
    return false;
}

bool isAsciiWordCharacter(char c) { return isAsciiLetter(c) || isDecimalDigit(c) || c == '_'; }

// Reads one tag the way its step's pattern would, where the tag is ASCII.
// Any other byte it meets may be a Unicode space, a letter that folds to an
// ASCII one or bad UTF-8: it then reports `unsure` and the pattern decides.
struct TagCursor {
    std::string_view text;
    std::size_t at;
    bool unsure = false;

    bool atNonAscii() {
        if (at < text.size() && !isAscii(text[at])) unsure = true;
        return unsure;
    }
    void spaces() {
        while (at < text.size() && isAsciiSpace(text[at])) ++at;
        atNonAscii();
    }
    bool literal(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        atNonAscii();
        return false;
    }
    // A lower-case name in any letter case; "#" stands for one digit 1 to 6.
    bool name(std::string_view lower) {
        std::size_t i = at;
        for (const char wanted : lower) {
            if (i >= text.size()) return false;
            const char c = text[i];
            if (!isAscii(c)) {
                unsure = true;
                return false;
            }
            if (wanted == '#' ? (c < '1' || c > '6') : static_cast<char>(c | 0x20) != wanted) return false;
            ++i;
        }
        at = i;
        return true;
    }
    bool anyName(std::initializer_list<std::string_view> names) {
        for (const auto& each : names)
            if (name(each)) return true;
        return false;
    }
    // A word boundary after a name (which ends in a letter or digit).
    bool boundary() { return at >= text.size() || (!atNonAscii() && !isAsciiWordCharacter(text[at])); }
};

// The next ">", and how far the text is known to be ASCII: each found once and
// kept while the scan has not passed it, so that a text full of unclosed tags
// stays linear. Tag ends are plain indexes with `none` for no tag: this loop
// runs for every "<" of every show note, four times over.
class TagScan {
public:
    static constexpr std::size_t none = std::string_view::npos;

    explicit TagScan(std::string_view text) : text_(text) {}

    // "[^>]*>" from `from`: the end of the tag, or none; unsure where the tag
    // holds bytes beyond ASCII.
    std::size_t restOfTag(std::size_t from, bool& unsure) {
        if (greater_ == std::string_view::npos || greater_ < from) greater_ = text_.find('>', from);
        if (greater_ == std::string_view::npos) return none;
        // Bytes before asciiUntil_ (from an earlier tag on) are known to be ASCII.
        asciiUntil_ = std::max(asciiUntil_, from);
        while (asciiUntil_ + sizeof(std::uint64_t) <= greater_) {
            std::uint64_t word = 0;
            std::memcpy(&word, text_.data() + asciiUntil_, sizeof word);
            if ((word & 0x8080808080808080u) != 0) break;
            asciiUntil_ += sizeof word;
        }
        while (asciiUntil_ < greater_ && isAscii(text_[asciiUntil_])) ++asciiUntil_;
        if (asciiUntil_ < greater_) {
            unsure = true;
            return none;
        }
        return greater_ + 1;
    }

    // Where the step's tag that starts at `open` (a "<") ends, or none.
    template <TagStepKind step>
    std::size_t tagEnd(std::size_t open, const Pattern& pattern) {
        TagCursor cursor{text_, open + 1};
        const std::size_t end = read<step>(cursor);
        // The pattern sees the text from the tag on: what lies before it may
        // already be rewritten, and no step's pattern looks back.
        if (cursor.unsure) {
            const std::optional<std::size_t> length = pattern.matchEndAt(text_.substr(open), 0);
            return length ? open + *length : none;
        }
        return end;
    }

private:
    template <TagStepKind step>
    std::size_t read(TagCursor& c) {
        c.spaces();
        switch (step) {
        case TagStepKind::lineBreak:  // <\s*br\s*/?\s*>
            if (!c.name("br")) return none;
            c.spaces();
            c.literal('/');
            c.spaces();
            if (!c.literal('>')) return none;
            return c.at;
        case TagStepKind::blockEnd:  // <\s*/\s*(p|div|li|h[1-6]|tr|blockquote|ul|ol)\s*>
            if (!c.literal('/')) return none;
            c.spaces();
            if (!c.anyName({"p", "div", "li", "h#", "tr", "blockquote", "ul", "ol"})) return none;
            c.spaces();
            if (!c.literal('>')) return none;
            return c.at;
        case TagStepKind::listItem:  // <\s*li\b[^>]*>
            if (!c.name("li") || !c.boundary()) return none;
            return restOfTag(c.at, c.unsure);
        case TagStepKind::blockStart:  // <\s*(p|h[1-6]|blockquote)\b[^>]*>
            if (!c.anyName({"p", "h#", "blockquote"}) || !c.boundary()) return none;
            return restOfTag(c.at, c.unsure);
        }
        return none;
    }

    std::string_view text_;
    std::size_t greater_ = std::string_view::npos;
    std::size_t asciiUntil_ = 0;
};

// Whether the byte after a "<" may begin the step's tag: its first letter,
// white space, or a byte beyond ASCII (which the step's pattern then decides).
// Most tags of a text are not the step's, and are passed over here.
template <TagStepKind step>
bool mayBeginTag(char c) {
    if (isAsciiSpace(c) || !isAscii(c)) return true;
    const char lower = static_cast<char>(c | 0x20);
    switch (step) {
    case TagStepKind::lineBreak: return lower == 'b';
    case TagStepKind::blockEnd: return c == '/';
    case TagStepKind::listItem: return lower == 'l';
    case TagStepKind::blockStart: return lower == 'p' || lower == 'h' || lower == 'b';
    }
    return true;
}

// Each step's tag ends at the first ">" after its "<", so none can match past
// the last ">": matching only up to it keeps a text full of unclosed tags
// linear. Most tags are read directly (see TagCursor); the step's pattern is
// the rule, and decides the rest. Every replacement is shorter than its tag.
// One function for each step, so that the loop over every "<" holds only that
// step's reading.
template <TagStepKind step>
void replaceTags(std::string& text) {
    const Steps& s = steps();
    const Pattern* patterns[] = {&s.lineBreak, &s.blockEnd, &s.listItem, &s.blockStart};
    const std::string_view replacements[] = {"\n", "\n", "- ", "\n"};
    const Pattern& pattern = *patterns[static_cast<int>(step)];
    const std::string_view replacement = replacements[static_cast<int>(step)];

    const std::size_t last = text.rfind('>');
    if (last == std::string::npos) return;
    const std::string_view subject = std::string_view(text).substr(0, last + 1);
    TagScan scan(subject);
    Compaction edit(text);
    for (std::size_t open = subject.find('<'); open != std::string_view::npos;) {
        // The subject ends with ">", so a "<" is never its last byte.
        const std::size_t end = mayBeginTag<step>(subject[open + 1]) ? scan.tagEnd<step>(open, pattern) : TagScan::none;
        if (end == TagScan::none) {
            open = subject.find('<', open + 1);
            continue;
        }
        edit.replace(open, end, replacement);
        open = subject.find('<', end);
    }
    edit.finish();
}

void replaceTags(std::string& text, TagStepKind step) {
    switch (step) {
    case TagStepKind::lineBreak: return replaceTags<TagStepKind::lineBreak>(text);
    case TagStepKind::blockEnd: return replaceTags<TagStepKind::blockEnd>(text);
    case TagStepKind::listItem: return replaceTags<TagStepKind::listItem>(text);
    case TagStepKind::blockStart: return replaceTags<TagStepKind::blockStart>(text);
    }
}

}  // namespace

const NamedReference* namedReference(std::string_view name) {
    static const FirstByteIndex index;
    if (name.empty() || !isAscii(name.front())) return nullptr;
    const auto rows = index.rows[static_cast<unsigned char>(name.front())];
    const auto found = std::lower_bound(rows.begin(), rows.end(), name,
                                        [](const NamedReference& row, std::string_view n) { return row.name < n; });
    return found != rows.end() && found->name == name ? &*found : nullptr;
}

std::string withTagsReplaced(std::string_view html, TagStepKind step) {
    std::string text(html);
    replaceTags(text, step);
    return text;
}

namespace {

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

// A "<" followed by white space, a digit or "=" begins no tag: "3 < 5 and 7 > 2"
// and "x <= y" are text, not markup to drop up to the next ">".
bool beginsNoTag(char next) { return next == '>' || isAsciiSpace(next) || isDecimalDigit(next) || next == '='; }

// "<[^>]+>" removed: from a "<" with at least one character before the next
// ">", unless that character shows the "<" is text.
void removeTags(std::string& text) {
    const std::string_view view = text;
    Compaction edit(text);
    std::size_t at = view.find('<');
    while (at != std::string_view::npos) {
        if (at + 1 < view.size() && !beginsNoTag(view[at + 1])) {
            const std::size_t close = view.find('>', at + 1);
            if (close == std::string_view::npos) break;  // no tag can close any more
            edit.replace(at, close + 1, {});
            at = view.find('<', close + 1);
        } else {
            at = view.find('<', at + 1);
        }
    }
    edit.finish();
}

void appendUtf8(std::string& out, char32_t character) {
    char buffer[4];
    int32_t written = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), written, 4, static_cast<UChar32>(character), error);
    if (!error) out.append(buffer, static_cast<std::size_t>(written));
}

// References decoded in place: a reference is nearly always longer than its
// characters in UTF-8 ("&lt;", "&#9;", "&lt" for "<").
void decodeReferences(std::string& text) {
    const std::string_view view = text;
    Compaction edit(text);
    std::string characters;
    for (std::size_t at = view.find('&'); at != std::string_view::npos; at = view.find('&', at)) {
        const bool numeric = at + 1 < view.size() && view[at + 1] == '#';
        const Reference reference = numeric ? numericReference(view, at) : namedReferenceAt(view, at);
        if (reference.length == 0) {
            ++at;
            continue;
        }
        if (reference.decoded) {
            characters.clear();
            appendUtf8(characters, reference.first);
            if (reference.second != 0) appendUtf8(characters, reference.second);
            edit.replace(at, at + reference.length, characters);
        }
        at += reference.length;
    }
    edit.finish();
}

// Runs of spaces, tabs and no-break spaces become one space, in place. Most
// text has only single spaces, which stay: eight bytes without a tab, a lead
// byte of a no-break space or a second space in a row are kept whole.
void collapseSpaceRuns(std::string& out) {
    const std::string_view text = out;
    char* written = out.data();
    bool inRun = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if constexpr (std::endian::native == std::endian::little) {
            if (i + sizeof(std::uint64_t) <= text.size()) {
                std::uint64_t word = 0;
                std::memcpy(&word, text.data() + i, sizeof word);
                const std::uint64_t spaces = bytesEqual(word, ' ');
                // A space right after a space, this word's or the byte before it.
                const std::uint64_t secondSpaces = spaces & ((spaces << 8) | (inRun ? 0x80u : 0u));
                if ((secondSpaces | bytesEqual(word, '\t') | bytesEqual(word, '\xC2')) == 0) {
                    std::memcpy(written, &word, sizeof word);
                    written += sizeof word;
                    i += sizeof word;
                    inRun = text[i - 1] == ' ';
                    continue;
                }
            }
        }
        // One character at a time until the next word.
        const std::size_t wordEnd = std::min(text.size(), i + sizeof(std::uint64_t));
        while (i < wordEnd) {
            const char c = text[i];
            const bool nbsp = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
            if (c == ' ' || c == '\t' || nbsp) {
                if (!inRun) *written++ = ' ';
                inRun = true;
                i += nbsp ? 2 : 1;
            } else {
                inRun = false;
                *written++ = c;
                ++i;
            }
        }
    }
    out.resize(static_cast<std::size_t>(written - out.data()));
}

// Lines trimmed of horizontal space, blank lines at either end dropped and
// runs of blank lines kept as one, in place.
void tidyLines(std::string& text) {
    const std::string_view view = text;
    std::size_t written = 0;
    bool wroteLine = false;
    bool blankPending = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = view.find('\n', start);
        const std::string_view line = text::trimmedHorizontallyView(view.substr(start, newline - start));
        if (!line.empty()) {
            if (wroteLine) text[written++] = '\n';
            if (blankPending) text[written++] = '\n';
            std::memmove(text.data() + written, line.data(), line.size());
            written += line.size();
            wroteLine = true;
            blankPending = false;
        } else if (wroteLine) {
            blankPending = true;
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    text.resize(written);
}

}  // namespace

std::string decodeEntities(std::string_view html) {
    std::string text(html);
    decodeReferences(text);
    return text;
}

// Every step rewrites one copy of the text in place: show notes are most of a
// feed's bytes, and each step only ever shortens them.
std::string plainText(std::string_view html) {
    std::string text(html);
    // Every tag step needs a "<"; skipping them keeps plain titles cheap.
    if (mayHoldMarkup(text)) {
        replaceTags<TagStepKind::lineBreak>(text);
        replaceTags<TagStepKind::blockEnd>(text);
        replaceTags<TagStepKind::listItem>(text);
        replaceTags<TagStepKind::blockStart>(text);
        if (mayHoldScriptOrStyle(text)) text = withoutScriptsAndStyles(text);
        removeTags(text);
    }
    decodeReferences(text);
    collapseSpaceRuns(text);
    tidyLines(text);
    // Summaries are kept, and markup makes up much of show notes: a result far
    // shorter than its buffer gets one of its own size.
    if (text.capacity() - text.size() > text.size() / 8 + 64) text.shrink_to_fit();
    return text;
}

}  // namespace velmarin::HTMLText
