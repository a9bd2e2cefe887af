// Wraps compiled PCRE2 patterns for searching and replacing in UTF-8 text. The constructor
// compiles once; each later call allocates its own match data, so the const methods share only the
// compiled code and one read-only context of limits. Searching and both replacements go through
// matchAt, which turns the library's offsets into views of the subject, while matchEndAt calls the
// library itself for an anchored match. The code unit width has to be defined before pcre2.h is
// included, since it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "feeds/FeedPattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace velmarin::feedtext {

namespace {

// Outside text meets these patterns: bound the work of one match so that no
// text can make a match run away; a match over the limit counts as none.
constexpr uint32_t matchLimit = 1'000'000;
// Bounds nested backtracking in the interpreter; JIT-compiled code ignores this limit and obeys
// only the match limit.
constexpr uint32_t depthLimit = 10'000;

struct MatchContext {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    MatchContext() {
        if (!context) throw std::bad_alloc();
        pcre2_set_match_limit(context, matchLimit);
        pcre2_set_depth_limit(context, depthLimit);
    }
    ~MatchContext() { pcre2_match_context_free(context); }
};

// The context is built on first use, once even when several threads arrive together, and then
// serves every pattern.
pcre2_match_context* limits() {
    static const MatchContext shared;  // only read while matching
    return shared.context;
}

}  // namespace

// Owns the library's code. When the constructor throws, this member is already built, so its
// destructor still runs; freeing a null code does nothing.
struct Pattern::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

Pattern::Pattern(std::string_view pattern, unsigned flags) : compiled_(std::make_unique<Compiled>()) {
    // Without PCRE2_MATCH_INVALID_UTF, a subject with bad UTF-8 would make the match call return
    // an error instead of matching around the bad bytes.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & ignoreCase) options |= PCRE2_CASELESS;
    if (flags & dotAll) options |= PCRE2_DOTALL;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                                    &errorOffset, nullptr);
    if (!compiled_->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        throw std::invalid_argument(std::string("bad pattern: ") + reinterpret_cast<const char*>(message));
    }
    // Without JIT the interpreter still works, only slower.
    pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
}

// Defined here because unique_ptr can delete Compiled only where that type is complete.
Pattern::~Pattern() = default;

namespace {

// Room for one match's offsets, sized from the pattern so that every group fits. Copying is
// deleted because two owners would free the same block.
struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!data) throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

// Runs one match from `start`; fills `match` and returns false when there is none.
bool matchAt(const pcre2_code* code, MatchData& data, std::string_view subject, std::size_t start,
             Pattern::Match& match, std::size_t& matchStart, std::size_t& matchEnd) {
    // The whole subject is passed with an offset, not a substring, so \b and lookbehind still see
    // the text before `start`.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, data.data,
                               limits());
    // Negative covers errors as well as no match: at a limit, forEachMatch stops and replaceEach
    // copies the remaining text unchanged.
    if (rc < 0) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.data);
    const uint32_t pairs = pcre2_get_ovector_count(data.data);
    matchStart = ovector[0];
    matchEnd = ovector[1];
    match.whole = subject.substr(matchStart, matchEnd - matchStart);
    // Pair 0 is the whole match, so groups are one fewer. For "(a)|(b)" on "b" there are three
    // pairs, giving groups {"", "b"} and participated {false, true}.
    match.groups.assign(pairs > 0 ? pairs - 1 : 0, std::string_view());
    match.participated.assign(match.groups.size(), false);
    for (uint32_t i = 1; i < pairs; ++i) {
        // An unset offset is the largest size value, on which substr would throw.
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        match.groups[i - 1] = subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
        match.participated[i - 1] = true;
    }
    return true;
}

// Index just past the UTF-8 character at `pos` (used to step over an empty match).
std::size_t nextCharacter(std::string_view subject, std::size_t pos) {
    // At the end of the subject this returns size + 1, which ends the callers' loops.
    ++pos;
    while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

}  // namespace

void Pattern::forEachMatch(std::string_view subject, const std::function<void(const Match&)>& each) const {
    MatchData data(compiled_->code);
    Match match;
    std::size_t start = 0;
    while (start <= subject.size()) {
        std::size_t matchStart = 0, matchEnd = 0;
        if (!matchAt(compiled_->code, data, subject, start, match, matchStart, matchEnd)) break;
        // The same Match is refilled each round and its views point into `subject`, so a callback
        // that keeps anything must copy it.
        each(match);
        start = matchEnd > matchStart ? matchEnd : nextCharacter(subject, matchEnd);
    }
}

namespace {

// Copies the text between matches and lets `append` write each replacement. After an empty match
// `start` moves on but `copied` does not, so the character stepped over is kept: "x*" replaced by
// "-" in "ab" gives "-a-b-".
template <class Append>
std::string replaceEach(const pcre2_code* code, std::string_view subject, Append&& append) {
    MatchData data(code);
    Pattern::Match match;
    std::string result;
    bool changed = false;
    std::size_t start = 0;
    std::size_t copied = 0;
    while (start <= subject.size()) {
        std::size_t matchStart = 0, matchEnd = 0;
        if (!matchAt(code, data, subject, start, match, matchStart, matchEnd)) break;
        if (!changed) result.reserve(subject.size());
        changed = true;
        result.append(subject.substr(copied, matchStart - copied));
        append(result, match);
        copied = matchEnd;
        start = matchEnd > matchStart ? matchEnd : nextCharacter(subject, matchEnd);
    }
    if (!changed) return std::string(subject);
    result.append(subject.substr(copied));
    return result;
}

}  // namespace

std::string Pattern::replaceAll(std::string_view subject,
                                const std::function<std::string(const Match&)>& replacement) const {
    return replaceEach(compiled_->code, subject,
                       [&](std::string& out, const Match& match) { out += replacement(match); });
}

std::string Pattern::replaceAll(std::string_view subject, std::string_view replacement) const {
    return replaceEach(compiled_->code, subject, [&](std::string& out, const Match&) { out.append(replacement); });
}

bool Pattern::search(std::string_view subject, Match* match) const {
    MatchData data(compiled_->code);
    Match local;
    std::size_t matchStart = 0, matchEnd = 0;
    const bool found = matchAt(compiled_->code, data, subject, 0, local, matchStart, matchEnd);
    // Without a match the caller's object stays untouched.
    if (found && match) *match = local;
    return found;
}

std::optional<std::size_t> Pattern::matchEndAt(std::string_view subject, std::size_t start) const {
    MatchData data(compiled_->code);
    const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                               PCRE2_ANCHORED, data.data, limits());
    // Past bad UTF-8 the library may begin anew after it: such a match is not at `start`.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.data);
    // The offsets are read only after a successful match, as the return code is tested first.
    if (rc < 0 || ovector[0] != start) return std::nullopt;
    return ovector[1];
}

}  // namespace velmarin::feedtext
