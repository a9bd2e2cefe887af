/*
 * Reads a model's answer in stages: cut out the text between the outermost braces, parse it, look
 * up each dimension's member by key, reduce it to raw strings, then repair and filter those. Both
 * parse overloads share this path through valuesIn, and the one taking the settings adds the
 * episode type. AnalysisParseError comes from jsonObject alone; after that, an absent member gives
 * an empty list instead of a failure. No state is kept between calls.
 */
#include "analysis/AnalysisParser.h"

#include "analysis/DimensionValues.h"
#include "support/Text.h"

#include <unicode/utf8.h>

#include <array>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace velmarin {

using nlohmann::json;

AnalysisParseError::AnalysisParseError(Kind kind, std::string excerpt, const std::string& description)
    : std::runtime_error(description), kind_(kind), excerpt_(std::move(excerpt)) {}

AnalysisParseError AnalysisParseError::notJSON(std::string excerpt) {
    // Built before the excerpt is moved from; the other order could leave the message without its
    // excerpt.
    const std::string description = "The model did not return JSON: " + excerpt;
    return AnalysisParseError(Kind::notJSON, std::move(excerpt), description);
}

AnalysisParseError AnalysisParseError::notAnObject() {
    return AnalysisParseError(Kind::notAnObject, "", "The model's JSON is not an object keyed by dimension.");
}

namespace AnalysisParser {

namespace {

// Compared with lowercased text, so entries must be lower case. The empty entry is what drops
// blank values.
constexpr std::array<std::string_view, 7> nullWords{"", "none", "n/a", "na", "unknown", "null", "-"};

bool isNullWord(std::string_view lower) {
    for (auto word : nullWords) {
        if (word == lower) return true;
    }
    return false;
}

bool isLineBreak(UChar32 c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// A range added here also needs its UTF-8 lead byte in mend's first scan, or texts without another
// suspicious byte come back unrepaired. U+E000, for example, starts with 0xEE.
bool isRemoved(UChar32 c) {
    return (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

// A negative value, the mark of an invalid byte, would pass the first test too, so callers exclude
// it beforehand.
bool needsMending(UChar32 c) { return c < 0x20 || isLineBreak(c) || isRemoved(c); }

int hexDigit(UChar32 c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Offset and length count bytes in the decoded text, which lets mend copy untouched characters
// byte for byte.
struct Scalar {
    UChar32 value;  // negative for a byte that is not valid UTF-8
    std::size_t offset;
    std::size_t length;
};

std::vector<Scalar> scalars(std::string_view text) {
    std::vector<Scalar> result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c = 0;
        // Moves offset past at least one byte even on malformed input, so the loop ends; an
        // invalid sequence yields a negative value.
        U8_NEXT(bytes, offset, length, c);
        result.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)});
    }
    return result;
}

void appendScalar(std::string& out, UChar32 c) {
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Pieces split at "," ";" and line feed where each stands as a user-perceived
// character of its own ("\r\n" is one character and does not split).
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    // Empty pieces are skipped, so "a,,b" gives two. The clear puts the moved-from string back
    // into a known state before it is appended to again.
    const auto flush = [&] {
        if (!piece.empty()) pieces.push_back(std::move(piece));
        piece.clear();
    };
    // Without a separator byte there is nothing to split, which saves the costlier walk over
    // graphemes.
    if (text.find_first_of(",;\n") == std::string::npos) {
        piece = text;
        flush();
        return pieces;
    }
    for (std::string_view character : text::graphemes(text)) {
        if (character == "," || character == ";" || character == "\n") {
            flush();
        } else {
            piece.append(character);
        }
    }
    flush();
    return pieces;
}

std::string numberText(const json& number) {
    if (number.is_boolean()) return number.get<bool>() ? "1" : "0";
    return number.dump();
}

// In an object, "name" is preferred, but only if it is a string: {"name": 7, "value": "Ann"} gives
// "Ann". Null, nested arrays and objects with neither text give nothing.
std::optional<std::string> elementText(const json& element) {
    if (element.is_string()) return element.get<std::string>();
    if (element.is_number() || element.is_boolean()) return numberText(element);
    if (element.is_object()) {
        for (const char* key : {"name", "value"}) {
            const auto found = element.find(key);
            if (found != element.end() && found->is_string()) return found->get<std::string>();
        }
    }
    return std::nullopt;
}

// The pointer refers into the object and is valid only while that object lives unchanged.
const json* memberOf(const json& object, const std::string& key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string mend(std::string_view text) {
    bool anything = false;
    for (unsigned char c : text) {
        // Every scalar that needs mending is a C0/C1 control or starts with one
        // of these lead bytes; a cheap byte scan rules most texts out.
        if (c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2 || c == 0xEE || c == 0xEF || c == 0xF3 || c == 0xF4) {
            anything = true;
            break;
        }
    }
    if (!anything) return std::string(text);
    const auto list = scalars(text);
    // The byte scan also lets harmless texts through, such as "£" (lead byte 0xC2) or an en dash
    // (0xE2), so the decoded characters decide whether a repair is needed.
    bool changes = false;
    for (const auto& scalar : list) {
        if (scalar.value >= 0 && needsMending(scalar.value)) {
            changes = true;
            break;
        }
    }
    if (!changes) return std::string(text);

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const UChar32 c = list[i].value;
        // Must come first: a negative value is also below 0x20 and would be deleted as a control.
        // Invalid bytes are passed on as they are.
        if (c < 0) {
            out.append(text.substr(list[i].offset, list[i].length));
        } else if (isLineBreak(c)) {
            // Tested before the control branch, which would delete LF and CR and join the words
            // around them. CR LF becomes two spaces.
            out.push_back(' ');
        } else if (c < 0x20) {
            if (i + 2 < list.size()) {
                const int high = hexDigit(list[i + 1].value);
                const int low = hexDigit(list[i + 2].value);
                // U+0000 followed by "e9" gives 14 * 16 + 9 = 233, "é", and both digits are
                // skipped. Requiring a high digit of at least A keeps "41" after a control as
                // plain text; only the control goes.
                if (high >= 0xA && low >= 0) {
                    appendScalar(out, high * 16 + low);
                    i += 2;
                }
            }
        } else if (!isRemoved(c)) {
            out.append(text.substr(list[i].offset, list[i].length));
        }
    }
    return out;
}

std::vector<std::string> values(const json* member) {
    std::vector<std::string> result;
    if (member == nullptr) return result;
    if (member->is_string()) return splitList(member->get_ref<const std::string&>());
    if (member->is_array()) {
        // Array strings are not split, so a name such as "Smith, Jr." stays whole here, while a
        // plain string member would be cut at the comma.
        for (const auto& element : *member) {
            if (auto text = elementText(element)) result.push_back(std::move(*text));
        }
    }
    return result;
}

std::vector<std::string> single(const json* member) {
    // Returned before values could split it: "Interview, live" is one text. For an array the first
    // usable element counts, so [null, "Solo"] gives "Solo".
    if (member != nullptr && member->is_string()) return {member->get<std::string>()};
    auto all = values(member);
    if (all.size() > 1) all.resize(1);
    return all;
}

std::vector<std::string> clean(const std::vector<std::string>& raw,
                               const std::optional<std::vector<AnalyzerDimension::AllowedValue>>& allowlist) {
    std::unordered_map<std::string, std::string> allowed;
    if (allowlist) {
        // emplace keeps the first entry when two differ only in case, so the earlier spelling
        // wins.
        for (const auto& entry : *allowlist) allowed.emplace(std::string(text::lowercased(entry.value)), entry.value);
    }
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& text : raw) {
        std::string value(text::trimmed(mend(text)));
        while (!value.empty() && value.back() == '.') value.pop_back();
        // Removing periods can expose a space: "Ann ." becomes "Ann " and needs this second trim.
        value = std::string(text::trimmed(value));
        const std::string lower(text::lowercased(value));
        // Checked once the periods are gone, so "N/A." is recognised as "n/a".
        if (isNullWord(lower)) continue;
        // An allowlist that is present but empty differs from none at all: it rejects every value.
        if (allowlist) {
            const auto found = allowed.find(lower);
            if (found == allowed.end()) continue;
            value = found->second;
        }
        // The folded form serves only as the key; the first spelling is kept. "José" followed by
        // "jose" leaves "José".
        if (seen.insert(std::string(text::fold(value))).second) kept.push_back(std::move(value));
    }
    return kept;
}

// Takes everything between the first and last brace, so "Result: {...} Done" works, but a stray
// brace in the prose after the object becomes part of the span and makes the parse fail.
json jsonObject(std::string_view answer) {
    const std::string trimmed(text::trimmed(answer));
    const auto excerpt = [&] { return std::string(text::graphemePrefix(trimmed, 120)); };
    const auto first = trimmed.find('{');
    const auto last = trimmed.rfind('}');
    if (first == std::string::npos || last == std::string::npos || first > last) {
        throw AnalysisParseError::notJSON(excerpt());
    }
    // The final false turns exceptions off; a syntax error comes back as a discarded value and is
    // reported with the excerpt.
    json parsed = json::parse(trimmed.begin() + static_cast<std::ptrdiff_t>(first),
                              trimmed.begin() + static_cast<std::ptrdiff_t>(last) + 1, nullptr, false);
    if (parsed.is_discarded()) throw AnalysisParseError::notJSON(excerpt());
    if (!parsed.is_object()) throw AnalysisParseError::notAnObject();
    return parsed;
}

namespace {

DimensionValueMap valuesIn(const json& object, const std::vector<AnalyzerDimension>& dimensions) {
    DimensionValueMap result;
    for (const auto& dimension : dimensions) {
        const json* member = memberOf(object, dimension.key());
        std::vector<std::string> entry;
        switch (dimension.kind) {
        case AnalyzerDimension::Kind::number:
            // Numbers and booleans bypass clean and the allowlist. They hold at most one value, in
            // the text form of their own type, and none if parsing fails.
            if (auto number = DimensionNumber::parse(member)) entry.push_back(DimensionNumber::text(*number));
            break;
        case AnalyzerDimension::Kind::boolean:
            if (auto truth = DimensionBoolean::parse(member)) entry.push_back(DimensionBoolean::text(*truth));
            break;
        case AnalyzerDimension::Kind::people:
        case AnalyzerDimension::Kind::term: entry = clean(values(member), dimension.allowlist); break;
        }
        result[dimension.key()] = std::move(entry);
    }
    return result;
}

}  // namespace

DimensionValueMap parse(std::string_view answer, const std::vector<AnalyzerDimension>& dimensions) {
    // The temporary object lives until valuesIn has returned, and the result holds copies, so no
    // pointer into it escapes.
    return valuesIn(jsonObject(answer), dimensions);
}

DimensionValueMap parse(std::string_view answer, const AnalyzerConfig& config) {
    const json object = jsonObject(answer);
    DimensionValueMap result = valuesIn(object, config.dimensions);
    // False when a dimension already uses this key, so the assignment below cannot overwrite that
    // dimension's values.
    if (config.asksEpisodeType()) {
        const std::string key(AnalyzerConfig::episodeTypeKey);
        result[key] = clean(single(memberOf(object, key)), std::nullopt);
    }
    return result;
}

}  // namespace AnalysisParser

}  // namespace velmarin
