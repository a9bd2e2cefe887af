#include "transcription/TranscriptTextReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/FileDescriptor.h"
#include "support/InvalidNumericValue.h"
#include "support/IsoDate.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"
#include "support/WordBytes.h"

namespace velmarin::TranscriptTextReader {

namespace {

// Out of line and cold, so the checks on the reader's path stay small enough to inline.
[[noreturn, gnu::cold, gnu::noinline]] void notJson(std::size_t at, std::string_view problem) {
    throw JsonReadError("syntax error at byte " + std::to_string(at) + ": " + std::string(problem));
}

[[noreturn, gnu::cold, gnu::noinline]] void notExpected(std::size_t at, char c) {
    notJson(at, std::string("expected '") + c + "'");
}

// Eight bytes of text as one word, the first byte lowest.
std::uint64_t word(const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return value;
}

bool isAboveSpace(char c) { return static_cast<unsigned char>(c) > ' '; }

// The bytes of a word below n (n at most 0x80) with their high bit set. Exact
// up to the first such byte, which is all a scan for the first one needs.
constexpr std::uint64_t bytesBelow(std::uint64_t value, unsigned char n) {
    return (value - eachByte(n)) & ~value & eachByte(0x80);
}

// 10^n for n up to 19, as whole numbers and as doubles (all exact).
constexpr std::uint64_t tens[] = {1ull,
                                  10ull,
                                  100ull,
                                  1000ull,
                                  10000ull,
                                  100000ull,
                                  1000000ull,
                                  10000000ull,
                                  100000000ull,
                                  1000000000ull,
                                  10000000000ull,
                                  100000000000ull,
                                  1000000000000ull,
                                  10000000000000ull,
                                  100000000000000ull,
                                  1000000000000000ull,
                                  10000000000000000ull,
                                  100000000000000000ull,
                                  1000000000000000000ull,
                                  10000000000000000000ull};
constexpr auto powersOfTen = [] {
    std::array<double, std::size(tens)> powers{};
    for (std::size_t n = 0; n < powers.size(); ++n) powers[n] = static_cast<double>(tens[n]);
    return powers;
}();

// mantissa / 10^fractionDigits for a mantissa above 2^53 (and at most 19
// digits), which a double does not hold exactly: a candidate of two roundings,
// or a neighbour of it, kept only where exact arithmetic shows the number
// strictly between the midpoints to the candidate's neighbours, so it is the
// nearest double. A time the writer printed in 17 digits, as it prints most
// sums of fractions, reads so without the general conversion.
std::optional<double> nearestDouble(std::uint64_t mantissa, std::size_t fractionDigits) {
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 Wide;
    auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(mantissa) / powersOfTen[fractionDigits]);
    constexpr std::uint64_t hidden = std::uint64_t{1} << 52;
    // The two roundings leave the candidate at most a step or so from the nearest.
    for (int step = 0; step < 3; ++step) {
        const std::uint64_t significand = (bits & (hidden - 1)) | hidden;
        const int exponent = static_cast<int>(bits >> 52) - 1075;  // the candidate is significand * 2^exponent
        // At a power of two the neighbour below is nearer; left to the general conversion.
        if (significand == hidden) return std::nullopt;
        // Both sides times 10^fractionDigits * 2^(1 - exponent): whole numbers below
        // 2^118, as the candidate lies between 2^-11 and 10^19.
        Wide number = mantissa;
        Wide above = Wide{2 * significand + 1} * tens[fractionDigits];
        Wide below = Wide{2 * significand - 1} * tens[fractionDigits];
        if (exponent <= 1) {
            number <<= 1 - exponent;
        } else {
            above <<= exponent - 1;
            below <<= exponent - 1;
        }
        if (number == below || number == above) return std::nullopt;  // a tie
        if (number < below)
            --bits;
        else if (number > above)
            ++bits;
        else
            return std::bit_cast<double>(bits);
    }
#endif
    return std::nullopt;
}

// Whether two short keys are the same, without a call to memcmp.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t n = 0; n < a.size(); ++n)
        if (a[n] != b[n]) return false;
    return true;
}

std::string malformedText(std::string_view where, std::string_view key, std::string_view problem) {
    std::string message = "The transcript file is not readable: ";
    message += where;
    message += " key \"";
    message += key;
    message += "\" ";
    message += problem;
    message += ".";
    return message;
}

// A number as written: integer tokens keep their exact value when it fits.
struct Number {
    double value = 0;
    bool isInteger = false;  // no fraction and no exponent
    std::optional<std::int64_t> integer;
};

// A value of a key the reader checks after the whole text has been read, so
// a file that is not JSON at all is refused as such, as the full reader does.
struct Value {
    enum class Kind { absent, null, string, number, other } kind = Kind::absent;
    bool keepsText = true;  // false: a string is checked, not kept
    std::string text;
    Number number;
};

// A pull reader over JSON text (RFC 8259, UTF-8, an optional byte order mark
// first) that converts only what is asked for.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    }

    char peek() {
        skipSpace();
        if (at_ >= text_.size()) notJson(at_, "unexpected end of text");
        return text_[at_];
    }

    void expect(char c) {
        if (peek() != c) notExpected(at_, c);
        ++at_;
    }

    // Moves past c when it comes next.
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }

    // A NUL byte ends the text, as it does for the full reader's parser.
    void end() {
        skipSpace();
        if (at_ != text_.size() && text_[at_] != '\0') notJson(at_, "text after the value");
    }

    // Calls visit(key) for each member of an object; visit reads the value.
    template <typename Visit>
    void object(Visit&& visit) {
        expect('{');
        if (take('}')) return;
        std::string scratch;
        do {
            if (peek() != '"') notJson(at_, "expected a key");
            std::string_view key = stringView(scratch);
            expect(':');
            visit(key);
        } while (take(','));
        expect('}');
    }

    // Calls visit() for each item of an array; visit reads the item.
    template <typename Visit>
    void array(Visit&& visit) {
        expect('[');
        if (take(']')) return;
        do {
            visit();
        } while (take(','));
        expect(']');
    }

    // Reads a string: a view of the text when it holds nothing to decode,
    // else the decoded string in scratch.
    std::string_view stringView(std::string& scratch) {
        const std::size_t quote = at_;
        expect('"');
        const std::size_t begin = at_;
        plainRun();
        if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            return text_.substr(begin, at_ - 1 - begin);
        }
        at_ = quote;
        string(&scratch);
        return scratch;
    }

    // Reads a string; keeps it in out when given.
    void string(std::string* out) {
        expect('"');
        if (out) out->clear();
        std::size_t runStart = at_;
        while (true) {
            plainRun();
            if (out) out->append(text_.substr(runStart, at_ - runStart));
            if (at_ >= text_.size()) notJson(at_, "unterminated string");
            auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return;
            }
            if (c < 0x20) notJson(at_, "control character in a string");
            if (c == '\\') {
                escape(out);
            } else {
                std::size_t length = utf8Length(at_);
                if (out) out->append(text_.substr(at_, length));
                at_ += length;
            }
            runStart = at_;
        }
    }

    Number number() {
        skipSpace();
        // Locals rather than members, so the digit loops keep them in registers.
        const char* const data = text_.data();
        const std::size_t size = text_.size();
        std::size_t at = at_;
        const std::size_t start = at;
        // The digits before any exponent as a whole number while they fit,
        // wrapping after that.
        std::uint64_t mantissa = 0;
        auto digits = [&](bool significant) {
            const std::size_t from = at;
            for (; at < size; ++at) {
                const unsigned digit = static_cast<unsigned char>(data[at]) - unsigned{'0'};
                if (digit > 9) break;
                if (significant) mantissa = mantissa * 10 + digit;
            }
            return at - from;
        };
        if (at < size && data[at] == '-') ++at;
        const std::size_t integerStart = at;
        const std::size_t integerDigits = digits(true);
        if (integerDigits == 0) notJson(at, "expected a value");
        if (integerDigits > 1 && data[integerStart] == '0') notJson(integerStart, "leading zero in a number");
        bool isInteger = true;
        bool negativeExponent = false;
        bool hasExponent = false;
        std::size_t fractionDigits = 0;
        if (at < size && data[at] == '.') {
            ++at;
            isInteger = false;
            fractionDigits = digits(true);
            if (fractionDigits == 0) notJson(at, "expected a digit after the point");
        }
        if (at < size && (data[at] == 'e' || data[at] == 'E')) {
            ++at;
            isInteger = false;
            hasExponent = true;
            if (at < size && (data[at] == '+' || data[at] == '-')) negativeExponent = data[at++] == '-';
            if (digits(false) == 0) notJson(at, "expected a digit in the exponent");
        }
        at_ = at;
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        Number number;
        number.isInteger = isInteger;
        const bool negative = data[start] == '-';
        if (!hasExponent && integerDigits + fractionDigits <= 19) {
            // The digits as a whole number no larger than 2^53: it and the power
            // of ten are both exact doubles, so one division rounds right.
            if (mantissa <= (std::uint64_t{1} << 53)) {
                const auto whole = static_cast<std::int64_t>(mantissa);
                if (isInteger) number.integer = negative ? -whole : whole;
                number.value = static_cast<double>(mantissa) / powersOfTen[fractionDigits];
                if (negative) number.value = -number.value;
                return number;
            }
            if (!isInteger) {
                if (const auto nearest = nearestDouble(mantissa, fractionDigits)) {
                    number.value = negative ? -*nearest : *nearest;
                    return number;
                }
            }
        }
        if (isInteger) {
            std::int64_t whole = 0;
            auto [end, error] = std::from_chars(first, last, whole);
            if (error == std::errc() && end == last) number.integer = whole;
        }
        auto [end, error] = std::from_chars(first, last, number.value);
        if (error == std::errc::result_out_of_range) {
            // Too small to hold is zero; too large to hold is not a number we read.
            const bool tiny = negativeExponent || (!isInteger && text_[integerStart] == '0' && integerDigits == 1);
            if (!tiny) notJson(start, "number too large");
            number.value = text_[start] == '-' ? -0.0 : 0.0;
        } else if (error != std::errc() || end != last) {
            notJson(start, "not a number");
        }
        return number;
    }

    // Reads any value, keeping strings and numbers in `value` and noting the kind.
    void value(Value& value) {
        const char c = peek();
        if (c == '"') {
            value.kind = Value::Kind::string;
            string(value.keepsText ? &value.text : nullptr);
        } else if (c == 'n') {
            literal("null");
            value.kind = Value::Kind::null;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = Value::Kind::number;
            value.number = number();
        } else {
            value.kind = Value::Kind::other;
            skip();
        }
    }

    // Checks and passes over one value of any depth, without recursion.
    void skip() {
        std::vector<char> open;  // the closing bracket of each container entered
        do {
            char c = peek();
            if (c == '{' || c == '[') {
                ++at_;
                char closing = c == '{' ? '}' : ']';
                if (take(closing)) {
                    // empty: nothing entered
                } else {
                    open.push_back(closing);
                    if (closing == '}') member();
                    continue;  // read the first value
                }
            } else if (c == '"') {
                string(nullptr);
            } else if (c == 't') {
                literal("true");
            } else if (c == 'f') {
                literal("false");
            } else if (c == 'n') {
                literal("null");
            } else {
                number();
            }
            // After a value: more items, or the end of one or more containers.
            while (!open.empty()) {
                if (take(',')) {
                    if (open.back() == '}') member();
                    break;
                }
                expect(open.back());
                open.pop_back();
            }
        } while (!open.empty());
    }

private:
    void skipSpace() {
        const char* const data = text_.data();
        const std::size_t size = text_.size();
        std::size_t at = at_;
        // No space here: the common case.
        if (at < size && isAboveSpace(data[at])) return;
        while (at < size) {
            const char c = data[at];
            if (isAboveSpace(c)) break;
            if (c == ' ' && size - at >= 8) {
                // Indentation comes in runs of spaces: up to eight at a time.
                const std::uint64_t other = ~bytesEqual(word(data + at), ' ') & eachByte(0x80);
                at += other ? static_cast<std::size_t>(std::countr_zero(other)) / 8 : 8;
                continue;
            }
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++at;
        }
        at_ = at;
    }

    // Moves past printable ASCII other than the quote and backslash, which
    // stand for themselves in a string.
    void plainRun() {
        const char* const data = text_.data();
        const std::size_t size = text_.size();
        std::size_t at = at_;
        while (size - at >= 8) {
            const std::uint64_t bytes = word(data + at);
            const std::uint64_t stops = bytesBelow(bytes, 0x20) | bytesBelow(bytes ^ eachByte('"'), 1) |
                                        bytesBelow(bytes ^ eachByte('\\'), 1) | (bytes & eachByte(0x80));
            if (stops) {
                at_ = at + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                return;
            }
            at += 8;
        }
        for (; at < size; ++at) {
            auto c = static_cast<unsigned char>(data[at]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        }
        at_ = at;
    }

    void member() {
        if (peek() != '"') notJson(at_, "expected a key");
        string(nullptr);
        expect(':');
    }

    void literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) notJson(at_, "expected a value");
        at_ += word.size();
    }

    // The length of the well-formed UTF-8 character at `at`, or refusal.
    std::size_t utf8Length(std::size_t at) const {
        auto byte = [&](std::size_t offset) -> unsigned {
            return at + offset < text_.size() ? static_cast<unsigned char>(text_[at + offset]) : 0u;
        };
        auto trailing = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
        unsigned lead = byte(0);
        if (lead >= 0xC2 && lead <= 0xDF && trailing(byte(1))) return 2;
        if (lead >= 0xE0 && lead <= 0xEF) {
            unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
            unsigned high = lead == 0xED ? 0x9F : 0xBF;
            if (byte(1) >= low && byte(1) <= high && trailing(byte(2))) return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            unsigned low = lead == 0xF0 ? 0x90 : 0x80;
            unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
            if (byte(1) >= low && byte(1) <= high && trailing(byte(2)) && trailing(byte(3))) return 4;
        }
        notJson(at, "invalid UTF-8 in a string");
    }

    unsigned hex4() {
        if (text_.size() - at_ < 4) notJson(at_, "short \\u escape");
        unsigned value = 0;
        for (int n = 0; n < 4; ++n) {
            char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                notJson(at_ - 1, "bad \\u escape");
        }
        return value;
    }

    void escape(std::string* out) {
        ++at_;  // the backslash
        if (at_ >= text_.size()) notJson(at_, "unterminated string");
        char c = text_[at_++];
        char plain = 0;
        switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: notJson(at_ - 1, "bad escape");
        }
        if (plain != 0) {
            if (out) out->push_back(plain);
            return;
        }
        unsigned code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) notJson(at_, "lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") notJson(at_, "high surrogate without its pair");
            at_ += 2;
            unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) notJson(at_, "high surrogate without its pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (!out) return;
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (code >> 18)));
            out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The checks of the full reader, applied to one read value.
class Checks {
public:
    explicit Checks(std::string_view where) : where_(where) {}

    const Value& required(const Value& value, std::string_view key) const {
        if (value.kind == Value::Kind::absent) fail(key, "is missing");
        return value;
    }
    const Value* optional(const Value& value) const {
        return value.kind == Value::Kind::absent || value.kind == Value::Kind::null ? nullptr : &value;
    }
    const std::string& string(const Value& value, std::string_view key) const {
        if (value.kind != Value::Kind::string) fail(key, "is not a string");
        return value.text;
    }
    double number(const Value& value, std::string_view key) const {
        if (value.kind != Value::Kind::number) fail(key, "is not a number");
        return value.number.value;
    }
    std::int64_t integer(const Value& value, std::string_view key) const {
        if (value.kind == Value::Kind::number) {
            if (value.number.integer) return *value.number.integer;
            // A writer may spell a whole number as 2.0; take it, but nothing fractional.
            double raw = value.number.value;
            if (!value.number.isInteger && std::isfinite(raw) && std::trunc(raw) == raw && raw >= -9.2e18 &&
                raw <= 9.2e18) {
                return static_cast<std::int64_t>(raw);
            }
        }
        fail(key, "is not an integer");
    }
    std::chrono::sys_seconds date(const Value& value, std::string_view key) const {
        auto parsed = parseIsoDate(string(value, key));
        if (!parsed) fail(key, "is not a date with whole seconds in UTC");
        return *parsed;
    }
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const {
        throw TranscriptFormatError(malformedText(where_, key, problem));
    }

private:
    std::string_view where_;
};

// The first problem of a list's items, kept until the whole text is read.
struct Deferred {
    std::optional<TranscriptFormatError> format;
    std::optional<InvalidNumericValue> bounds;

    bool empty() const { return !format && !bounds; }
    void rethrow() const {
        if (format) throw *format;
        if (bounds) throw *bounds;
    }
};

// Reads one list item into its fields; any other member is checked and passed over.
template <std::size_t N>
void readItem(Cursor& cursor, const std::array<std::string_view, N>& keys, std::array<Value, N>& values) {
    for (auto& value : values) value.kind = Value::Kind::absent;
    if (cursor.peek() != '{') {
        cursor.skip();
        return;
    }
    cursor.object([&](std::string_view key) {
        for (std::size_t n = 0; n < N; ++n) {
            if (sameKey(key, keys[n])) {
                cursor.value(values[n]);
                return;
            }
        }
        cursor.skip();
    });
}

}  // namespace

Transcript parse(std::string_view json) {
    constexpr std::string_view top = "transcript";
    Cursor cursor(json);
    if (cursor.peek() != '{') {
        cursor.skip();
        cursor.end();
        throw TranscriptFormatError("The transcript file is not readable: the transcript is not an object.");
    }

    Value version, episodeKey, episodeTitle, publishedAt, model, language, duration, createdAt, transcribeSeconds;
    enum class ListKind { absent, list, other };
    ListKind segmentsKind = ListKind::absent;
    ListKind wordsKind = ListKind::absent;  // null counts as absent
    std::vector<TranscriptSegment> segments;
    Deferred segmentProblem;
    Deferred wordProblem;

    constexpr std::array<std::string_view, 3> segmentKeys = {"start", "end", "text"};
    constexpr std::array<std::string_view, 4> wordKeys = {"text", "start", "end", "confidence"};
    std::array<Value, 3> segmentValues;
    std::array<Value, 4> wordValues;
    wordValues[0].keepsText = false;  // a word's text is checked and dropped

    auto readSegments = [&] {
        segments.clear();
        segmentProblem = {};
        if (cursor.peek() != '[') {
            cursor.skip();
            segmentsKind = ListKind::other;
            return;
        }
        segmentsKind = ListKind::list;
        const Checks in("segment");
        cursor.array([&] {
            bool isObject = cursor.peek() == '{';
            readItem(cursor, segmentKeys, segmentValues);
            if (!segmentProblem.empty()) return;  // only the first problem counts
            try {
                if (!isObject) {
                    throw TranscriptFormatError("The transcript file is not readable: a segment is not an object.");
                }
                TranscriptSegment segment;
                segment.start = in.number(in.required(segmentValues[0], "start"), "start");
                segment.end = in.number(in.required(segmentValues[1], "end"), "end");
                segment.text = in.string(in.required(segmentValues[2], "text"), "text");
                segments.push_back(std::move(segment));
            } catch (const TranscriptFormatError& error) {
                segmentProblem.format = error;
            }
        });
    };

    auto readWords = [&] {
        wordProblem = {};
        if (cursor.peek() == 'n') {
            Value ignored;
            cursor.value(ignored);
            wordsKind = ListKind::absent;
            return;
        }
        if (cursor.peek() != '[') {
            cursor.skip();
            wordsKind = ListKind::other;
            return;
        }
        wordsKind = ListKind::list;
        const Checks in("word");
        cursor.array([&] {
            bool isObject = cursor.peek() == '{';
            readItem(cursor, wordKeys, wordValues);
            if (wordProblem.format) return;
            try {
                if (!isObject) {
                    throw TranscriptFormatError("The transcript file is not readable: a word is not an object.");
                }
                in.string(in.required(wordValues[0], "text"), "text");
                double start = in.number(in.required(wordValues[1], "start"), "start");
                double end = in.number(in.required(wordValues[2], "end"), "end");
                double confidence = in.number(in.required(wordValues[3], "confidence"), "confidence");
                // Bounds come after every format check of the file, as in the full reader.
                if (!wordProblem.bounds) {
                    try {
                        NumericValidation::span(start, end, "transcript word start", "transcript word end",
                                                "transcript word");
                        NumericValidation::fraction(confidence, "word confidence", 0.0, 1.0);
                    } catch (const InvalidNumericValue& error) {
                        wordProblem.bounds = error;
                    }
                }
            } catch (const TranscriptFormatError& error) {
                wordProblem.format = error;
            }
        });
    };

    cursor.object([&](std::string_view key) {
        if (key == "segments")
            readSegments();
        else if (key == "words")
            readWords();
        else if (key == "version")
            cursor.value(version);
        else if (key == "episodeKey")
            cursor.value(episodeKey);
        else if (key == "episodeTitle")
            cursor.value(episodeTitle);
        else if (key == "publishedAt")
            cursor.value(publishedAt);
        else if (key == "model")
            cursor.value(model);
        else if (key == "language")
            cursor.value(language);
        else if (key == "duration")
            cursor.value(duration);
        else if (key == "createdAt")
            cursor.value(createdAt);
        else if (key == "transcribeSeconds")
            cursor.value(transcribeSeconds);
        else
            cursor.skip();
    });
    cursor.end();

    // The checks in the full reader's order.
    const Checks in(top);
    Transcript transcript;
    const Value* versionValue = in.optional(version);
    transcript.version = versionValue ? in.integer(*versionValue, "version") : 1;
    transcript.episodeKey = in.string(in.required(episodeKey, "episodeKey"), "episodeKey");
    transcript.episodeTitle = in.string(in.required(episodeTitle, "episodeTitle"), "episodeTitle");
    if (const Value* published = in.optional(publishedAt)) transcript.publishedAt = in.date(*published, "publishedAt");
    transcript.model = in.string(in.required(model, "model"), "model");
    if (const Value* spoken = in.optional(language)) transcript.language = in.string(*spoken, "language");
    transcript.duration = in.number(in.required(duration, "duration"), "duration");
    transcript.createdAt = in.date(in.required(createdAt, "createdAt"), "createdAt");
    transcript.transcribeSeconds = in.number(in.required(transcribeSeconds, "transcribeSeconds"), "transcribeSeconds");
    if (segmentsKind == ListKind::absent) in.fail("segments", "is missing");
    if (segmentsKind == ListKind::other) in.fail("segments", "is not a list");
    if (segmentProblem.format) throw *segmentProblem.format;
    if (wordsKind == ListKind::other) in.fail("words", "is not a list");
    if (wordProblem.format) throw *wordProblem.format;

    transcript.segments = std::move(segments);
    transcript.validateNumbers();  // duration, time taken and segments; the words are checked below
    wordProblem.rethrow();
    return transcript;
}

namespace {

[[noreturn]] void failed(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

}  // namespace

FileReader::FileReader() = default;

FileReader::~FileReader() {
    if (pages_) ::munmap(pages_, capacity_);
}

std::string_view FileReader::read(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) failed("Can't open file", file);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) failed("Can't read file", file);
    // A file that grows meanwhile is read to the size it had.
    const auto wanted = std::max<std::size_t>(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)), 1);
    if (wanted > capacity_) {
        // Whole mebibytes, so files of about one size share one mapping.
        constexpr std::size_t step = std::size_t{1} << 20;
        const std::size_t capacity = (wanted + step - 1) / step * step;
        void* pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) failed("Can't read file", file);
        if (pages_) ::munmap(pages_, capacity_);
        pages_ = static_cast<char*>(pages);
        capacity_ = capacity;
    }
    std::size_t size = 0;
    while (size < wanted) {
        ssize_t got = ::read(fd.get(), pages_ + size, wanted - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            failed("Can't read file", file);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    return {pages_, size};
}

Transcript FileReader::load(const std::filesystem::path& file) {
    const std::string_view text = read(file);
    try {
        return parse(text);
    } catch (const JsonReadError& error) {
        throw JsonReadError(file.string() + ": " + error.what());
    }
}

Transcript load(const std::filesystem::path& file) {
    FileReader reader;
    return reader.load(file);
}

}  // namespace velmarin::TranscriptTextReader
