#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over ICU. Every function takes and returns UTF-8; input
// that is not valid UTF-8 is read as if each bad sequence were U+FFFD, so no
// function here throws on outside text (only a text over 2 GiB gives
// std::length_error). All functions are thread-safe.
namespace velmarin::text {

// A byte range [begin, end) of a UTF-8 text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// A folded text with the way back to the text it came from.
struct FoldedText {
    std::string folded;
    // For every byte of `folded`, the byte offset in the original text where
    // the user-perceived character it came from begins; one more entry for the
    // end holds the original text's size. Non-decreasing.
    std::vector<std::size_t> originalOffset;

    // The range of whole original characters that produced folded bytes
    // [foldedBegin, foldedEnd). A range that starts or ends inside the folding
    // of one character (the first "s" of "ß" folded to "ss") widens to cover
    // that whole character. Arguments beyond the folded size are clamped.
    ByteRange originalRange(std::size_t foldedBegin, std::size_t foldedEnd) const;
};

// Case- and diacritic-insensitive comparison form, the same for every locale:
// canonical decomposition, full case folding, nonspacing marks (Mn) removed,
// then recomposed (NFC). "Éclair", "eclair" and "ECLAIR" fold alike; "ß" folds
// to "ss" and the ligature "ﬁ" to "fi".
std::string fold(std::string_view text);

// fold() together with the map back to the original. Its `folded` is always
// equal to fold(text).
FoldedText foldWithMap(std::string_view text);

// Every occurrence of `query` in `text`, compared folded, as ranges of whole
// characters of `text`. The search resumes after the end of each occurrence, so
// occurrences never overlap. An empty query, or one that folds to nothing,
// finds nothing.
std::vector<ByteRange> findFolded(std::string_view text, std::string_view query);

// True when fold(text) contains fold(query). An empty query (after folding) is
// contained in every text.
bool containsFolded(std::string_view text, std::string_view query);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters of `text` (all of it when it is
// shorter). The result is a prefix of the input bytes.
std::string graphemePrefix(std::string_view text, std::size_t count);
// The user-perceived characters of `text`, in order, as views into it
// ("\r\n" is one character).
std::vector<std::string_view> graphemes(std::string_view text);

std::string toNFC(std::string_view text);
std::string toNFD(std::string_view text);
// Lower case by the root locale's rules (no Turkish dotless i).
std::string lowercased(std::string_view text);

// True for characters with the Unicode White_Space property: spaces, tabs,
// line breaks, no-break spaces, the ideographic space and the like.
bool isWhitespace(char32_t character);
// Leading and trailing white space and line breaks removed (Unicode
// White_Space); inner text unchanged.
std::string trimmed(std::string_view text);
// The same as a view into `text`.
std::string_view trimmedView(std::string_view text);
// Leading and trailing horizontal white space removed: tab and space separators
// (category Zs), not line breaks.
std::string trimmedHorizontally(std::string_view text);
// The same as a view into `text`, for callers trimming many lines.
std::string_view trimmedHorizontallyView(std::string_view text);
// Split at every white-space character, empty pieces dropped, joined with one
// space: leading, trailing and repeated white space disappears.
std::string collapsedWhitespace(std::string_view text);

// The order a file browser gives names: case-insensitive in the first place,
// runs of digits compared by their numeric value ("Episode 9" before
// "Episode 10"), by the current locale's collation (ICU default locale, which
// follows LANG/LC_*). Returns <0, 0 or >0; 0 only for texts that are equal
// once both are in NFC.
int localizedStandardCompare(std::string_view a, std::string_view b);
// Same with an explicit ICU locale id ("" or "root" for the root collation).
int localizedStandardCompare(std::string_view a, std::string_view b, const char* localeId);
// The current locale's collation without regard to case, digits compared one
// by one ("Item 10" before "Item 2"); 0 for texts that differ only in case.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Any script to Latin letters ("Москва" → "Moskva"); diacritics are kept.
// Gives the empty text only for an empty input.
std::string transliterateToLatin(std::string_view text);
// Canonical decomposition, nonspacing marks removed, recomposition: "Café Olé"
// → "Cafe Ole". Letters without a decomposition ("ß", "ø") stay as they are.
std::string strippingDiacritics(std::string_view text);
// Latin transliteration followed by the Latin-to-ASCII fold ("ß" → "ss",
// "Æ" → "AE"); characters without an ASCII form stay.
std::string transliterateToAscii(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD; valid
// input comes back unchanged.
std::string repairUtf8(std::string_view bytes);

}  // namespace velmarin::text
