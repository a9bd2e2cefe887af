/*
 * Folds, searches, trims, compares and transliterates UTF-8 text through ICU. Whole-string
 * transformations convert to UTF-16, work there and convert back, while trimming and validating
 * decode the bytes in place. Searching builds on foldInto(), which folds one grapheme at a time
 * and can record where each folded byte came from, so that findFolded() can turn matches back into
 * ranges of the original. Grapheme iterators, collators and transliterators are kept per thread
 * and so need no lock.
 */
#include "support/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace velmarin::text {

namespace {

using icu::UnicodeString;

// ICU indexes text with 32-bit integers.
int32_t checkedLength(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("text longer than 2 GiB");
    }
    return static_cast<int32_t>(text.size());
}

UnicodeString fromUtf8(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), checkedLength(text)));
}

std::string toUtf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ICU reports a failed set-up of its own data only; without it no text work is possible.
void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
    }
}

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    check(status, "NFD");
    return *normalizer;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC");
    return *normalizer;
}

// Text already in the wanted form is returned without running the normaliser. A failed check isn't
// fatal: the status is reset, because ICU functions do nothing when handed a failing one, and
// normalize() gets its own try.
UnicodeString normalized(const icu::Normalizer2& normalizer, const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer.isNormalized(text, status) && U_SUCCESS(status)) {
        return text;
    }
    status = U_ZERO_ERROR;
    UnicodeString out = normalizer.normalize(text, status);
    check(status, "normalisation");
    return out;
}

// Expects decomposed text: a composed "é" is one letter and passes through, while "e" plus U+0301
// loses the mark. Steps by code point, so a character held as two UTF-16 units is read and skipped
// whole. Spacing and enclosing marks stay.
UnicodeString withoutNonspacingMarks(const UnicodeString& text) {
    UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            out.append(c);
        }
        i += U16_LENGTH(c);
    }
    return out;
}

// The whole fold of one piece of text. Folding case after decomposing can
// itself produce decomposable or marked text, so marks are dropped last.
std::string foldPiece(std::string_view piece) {
    // "É" becomes "E" plus U+0301, then "e" plus U+0301, then "e" once marks are gone. The closing
    // NFC rejoins what decomposition took apart and mark removal left alone, such as Hangul
    // syllables.
    UnicodeString s = normalized(nfd(), fromUtf8(piece));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    s = withoutNonspacingMarks(normalized(nfd(), s));
    return toUtf8(normalized(nfc(), s));
}

// Extended grapheme cluster boundaries as byte offsets (first 0, last size).
class GraphemeWalker {
public:
    // ASCII text leaves utext_ null, which next() takes as the sign to use its byte rule without
    // ICU. Otherwise the thread's shared iterator is pointed at this text: a second walker over
    // non-ASCII text on the same thread would take it over, so finish one walker before starting
    // another. The viewed text must outlive the walker.
    explicit GraphemeWalker(std::string_view text) : text_(text) {
        if (isAscii(text)) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(nullptr, text.data(), checkedLength(text), &status);
        check(status, "text");
        iterator().setText(utext_, status);
        check(status, "grapheme iterator");
    }
    ~GraphemeWalker() {
        if (utext_ != nullptr) {
            utext_close(utext_);
        }
    }
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;

    // The end of the character that starts at `start`; `start` must be a
    // boundary below the size.
    std::size_t next(std::size_t start) {
        if (utext_ == nullptr) {
            // In ASCII text only CR LF joins two bytes.
            if (text_[start] == '\r' && start + 1 < text_.size() && text_[start + 1] == '\n') {
                return start + 2;
            }
            return start + 1;
        }
        // The iterator runs over UTF-8 through UText, so its positions are byte offsets and need
        // no conversion from UTF-16 indexes.
        int32_t end = iterator().following(static_cast<int32_t>(start));
        return end == icu::BreakIterator::DONE ? text_.size() : static_cast<std::size_t>(end);
    }

private:
    static icu::BreakIterator& iterator() {
        thread_local std::unique_ptr<icu::BreakIterator> shared = [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> created(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            check(status, "grapheme iterator");
            return created;
        }();
        return *shared;
    }

    std::string_view text_;
    UText* utext_ = nullptr;
};

// Appends the fold of each grapheme and, with the map, one offset per folded byte: all bytes from
// one grapheme get its start. "aß" gives "ass" with offsets 0, 1, 1, 3, the last being the text's
// size. A grapheme that folds to nothing adds no offset. Without the map, offsets is never touched
// and may be null.
template <bool withMap>
void foldInto(std::string_view text, std::string& folded, std::vector<std::size_t>* offsets) {
    folded.reserve(text.size());
    GraphemeWalker walker(text);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = walker.next(start);
        std::string_view character = text.substr(start, end - start);
        std::size_t before = folded.size();
        // Only a lone ASCII byte or CR LF may take the short way; "e" followed by a combining
        // accent starts with an ASCII byte too but needs foldPiece() to lose the accent.
        if ((character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) || character == "\r\n") {
            for (char c : character) {
                folded.push_back(asciiLower(c));
            }
        } else {
            folded += foldPiece(character);
        }
        if constexpr (withMap) {
            offsets->insert(offsets->end(), folded.size() - before, start);
        }
        start = end;
    }
    if constexpr (withMap) {
        offsets->push_back(text.size());
    }
}

// Numeric ordering with case as a last resort (a file browser's order), or
// plain case-insensitive collation.
enum class Collation { standard, caseInsensitive };

// Finds or builds this thread's collator for a locale and mode. A null localeId means ICU's
// default locale, read when the collator is first built, so a later change of default has no
// effect on a thread that already has one.
icu::Collator& collator(const char* localeId, Collation collation = Collation::standard) {
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    // The \x01 prefix keeps the default entry apart from an explicit locale id spelled "default",
    // and the suffix below keeps the two modes apart.
    std::string key = localeId == nullptr ? std::string("\x01"
                                                        "default")
                                          : std::string(localeId);
    if (collation == Collation::caseInsensitive)
        key += "\x01"
               "ci";
    auto found = collators.find(key);
    if (found != collators.end()) {
        return *found->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = localeId == nullptr              ? icu::Locale::getDefault()
                         : (key.empty() || key == "root") ? icu::Locale::getRoot()
                                                          : icu::Locale(localeId);
    // The C/POSIX locale's collation is code-point order (every capital before
    // every small letter), nothing like a file browser's; use the root order.
    if (localeId == nullptr && (std::strcmp(locale.getName(), "en_US_POSIX") == 0 || locale.getLanguage()[0] == '\0')) {
        locale = icu::Locale::getRoot();
    }
    std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(locale, status));
    check(status, "collator");
    if (collation == Collation::caseInsensitive) {
        // Secondary strength ignores case but still tells accents apart. Tertiary strength also
        // counts case, once letters and accents have tied.
        created->setStrength(icu::Collator::SECONDARY);
    } else {
        created->setStrength(icu::Collator::TERTIARY);
        created->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    check(status, "collator");
    return *collators.emplace(key, std::move(created)).first->second;
}

// Returns the collator's verdict, or a byte comparison of the NFC forms when it sees no
// difference. "Episode 09" and "Episode 9" tie as numbers, then '0' sorts before '9' and the
// result is -1; composed and decomposed "é" have the same NFC bytes and give 0.
int compareWith(icu::Collator& collator, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator.compareUTF8(icu::StringPiece(a.data(), checkedLength(a)),
                                                   icu::StringPiece(b.data(), checkedLength(b)), status);
    check(status, "collation");
    if (result != UCOL_EQUAL) {
        return result == UCOL_LESS ? -1 : 1;
    }
    // Only texts that do not differ at all are the same; anything else gets a
    // stable order so sorting never depends on the input order.
    std::string left = toNFC(a);
    std::string right = toNFC(b);
    int byBytes = left.compare(right);
    return byBytes < 0 ? -1 : (byBytes > 0 ? 1 : 0);
}

// Builds each transliterator on a thread's first use of its id and keeps it. A failed creation
// throws before anything is stored, so a later call tries again.
std::string transliterate(const char* id, std::string_view text) {
    thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> transliterators;
    auto found = transliterators.find(id);
    if (found == transliterators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(
            icu::Transliterator::createInstance(UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        check(status, "transliterator");
        found = transliterators.emplace(id, std::move(created)).first;
    }
    UnicodeString s = fromUtf8(text);
    found->second->transliterate(s);
    return toUtf8(s);
}

// Moves both ends inwards by whole code points while isTrimmed accepts them. U8_NEXT and U8_PREV
// give a negative value for ill-formed bytes, which stops the trimming there and keeps them. The
// backward scan is bounded by begin, so text made up wholly of trimmed characters gives an empty
// view. The result points into text and must not outlive it.
template <typename Keep>
std::string_view trimmedWhere(std::string_view text, Keep isTrimmed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = checkedLength(text);
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

// With "aß" folded to "ass" and offsets 0, 1, 1, 3, the folded range [1, 2) starts at offset 1;
// the search after it skips the second 1 and finds 3, so the result is bytes [1, 3), all of "ß".
// The begin index may equal the folded size, which is why the map needs its extra end entry.
ByteRange FoldedText::originalRange(std::size_t foldedBegin, std::size_t foldedEnd) const {
    const std::size_t size = folded.size();
    foldedEnd = std::min(foldedEnd, size);
    foldedBegin = std::min(foldedBegin, foldedEnd);
    const std::size_t begin = originalOffset[foldedBegin];
    if (foldedEnd == foldedBegin) {
        return {begin, begin};
    }
    // The end of the character that produced the last folded byte is where the
    // next character's folding begins (or the end of the text).
    const std::size_t lastStart = originalOffset[foldedEnd - 1];
    auto next = std::upper_bound(originalOffset.begin() + static_cast<std::ptrdiff_t>(foldedEnd), originalOffset.end(),
                                 lastStart);
    const std::size_t end = next == originalOffset.end() ? originalOffset.back() : *next;
    return {begin, end};
}

std::string fold(std::string_view text) {
    std::string folded;
    foldInto<false>(text, folded, nullptr);
    return folded;
}

FoldedText foldWithMap(std::string_view text) {
    FoldedText result;
    result.originalOffset.reserve(text.size() + 1);
    foldInto<true>(text, result.folded, &result.originalOffset);
    return result;
}

std::vector<ByteRange> findFolded(std::string_view text, std::string_view query) {
    std::vector<ByteRange> ranges;
    const std::string needle = fold(query);
    if (needle.empty()) {
        return ranges;
    }
    const FoldedText haystack = foldWithMap(text);
    std::size_t from = 0;
    while (true) {
        std::size_t at = haystack.folded.find(needle, from);
        if (at == std::string::npos) {
            break;
        }
        ByteRange range = haystack.originalRange(at, at + needle.size());
        ranges.push_back(range);
        // Resume after the whole last character, so two matches inside one
        // widened character ("s" twice in "ß") do not give the same range twice.
        auto resume = std::lower_bound(haystack.originalOffset.begin(), haystack.originalOffset.end(), range.end);
        // For "ß", matched by "s" as bytes [0, 2), the offsets are 0, 0, 2: the search lands on
        // index 2, the end of "ss", and the loop stops with one range.
        from = static_cast<std::size_t>(resume - haystack.originalOffset.begin());
        if (from >= haystack.folded.size()) {
            break;
        }
    }
    return ranges;
}

// Needs no map, since it reports no positions; find() gives 0 for an empty needle, so that counts
// as found.
bool containsFolded(std::string_view text, std::string_view query) {
    return fold(text).find(fold(query)) != std::string::npos;
}

std::size_t graphemeCount(std::string_view text) {
    GraphemeWalker walker(text);
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size(); start = walker.next(start)) {
        ++count;
    }
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    GraphemeWalker walker(text);
    std::size_t end = 0;
    // Stops at the count or the end of the text, whichever comes first, because next() must not be
    // called at the end.
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        end = walker.next(end);
    }
    return std::string(text.substr(0, end));
}

std::vector<std::string_view> graphemes(std::string_view text) {
    GraphemeWalker walker(text);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = walker.next(start);
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

std::string toNFC(std::string_view text) { return toUtf8(normalized(nfc(), fromUtf8(text))); }

std::string toNFD(std::string_view text) { return toUtf8(normalized(nfd(), fromUtf8(text))); }

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    UnicodeString s = fromUtf8(text);
    // Works on the whole string, since lower case can depend on neighbours: a capital sigma
    // becomes "ς" at the end of a word and "σ" elsewhere.
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

bool isWhitespace(char32_t character) { return u_isUWhiteSpace(static_cast<UChar32>(character)); }

std::string_view trimmedView(std::string_view text) {
    return trimmedWhere(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

std::string_view trimmedHorizontallyView(std::string_view text) {
    return trimmedWhere(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string trimmedHorizontally(std::string_view text) { return std::string(trimmedHorizontallyView(text)); }

std::string collapsedWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = checkedLength(text);
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            // A space is only noted here and written before the next visible character, so
            // trailing white space never reaches the output, and the empty check drops leading
            // white space: "  a \n b " gives "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            pendingSpace = false;
        }
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

int localizedStandardCompare(std::string_view a, std::string_view b) { return compareWith(collator(nullptr), a, b); }

int localizedStandardCompare(std::string_view a, std::string_view b, const char* localeId) {
    // A null id selects the root collation here; collator() itself would take null as the default
    // locale.
    return compareWith(collator(localeId == nullptr ? "" : localeId), a, b);
}

// Unlike compareWith(), this has no byte tie-break, so "Item" and "ITEM" stay equal; a sort needs
// a second key where their order matters.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator(nullptr, Collation::caseInsensitive)
                                  .compareUTF8(icu::StringPiece(a.data(), checkedLength(a)),
                                               icu::StringPiece(b.data(), checkedLength(b)), status);
    check(status, "collation");
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string transliterateToLatin(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    return transliterate("Any-Latin", text);
}

std::string strippingDiacritics(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    // Marks can be dropped only while they stand apart from their letters, so recomposition has to
    // come last.
    UnicodeString s = withoutNonspacingMarks(normalized(nfd(), fromUtf8(text)));
    return toUtf8(normalized(nfc(), s));
}

std::string transliterateToAscii(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    return transliterate("Any-Latin; Latin-ASCII", text);
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = checkedLength(bytes);
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = checkedLength(bytes);
    std::string out;
    // Each replacement takes three bytes, so output can outgrow input: "a", 0xFF, "b" goes from 3
    // bytes to 5. The reserve is a hint and the string still grows past it.
    out.reserve(bytes.size() + 8);
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT skips exactly one maximal ill-formed subsequence on error.
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace velmarin::text
