/*
 * Turns a transcript into timed words, breaks them into numbered lines of limited width, and
 * answers which lines are on show at a given second. The constructor does the breaking in one
 * pass, carrying the line number, the line's width and the last second from word to word. Its line
 * numbers and seconds only grow, and the queries rely on that to search by time and to derive a
 * row from a number.
 */
#include "transcription/SubtitleLayout.h"

#include <algorithm>
#include <cmath>

#include <unicode/utf8.h>

#include "support/Text.h"

namespace velmarin {

namespace {

constexpr double maximumTime = 604800;

// Pieces of text between runs of Unicode white space (line breaks included).
std::vector<std::string> splitOnWhitespace(std::string_view text) {
    // Bytes that are not valid UTF-8 decode to a negative code point and stay in the piece they
    // stand in, so no text is lost.
    std::vector<std::string> pieces;
    std::string current;
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        std::int32_t begin = offset;
        UChar32 codePoint = 0;
        U8_NEXT(text.data(), offset, length, codePoint);
        if (codePoint >= 0 && text::isWhitespace(static_cast<char32_t>(codePoint))) {
            if (!current.empty()) {
                pieces.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.append(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(offset - begin)));
        }
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    return pieces;
}

}  // namespace

std::vector<SubtitleWord> Subtitles::words(const Transcript& transcript) {
    std::vector<SubtitleWord> result;
    if (transcript.hasWords()) {
        for (const auto& word : transcript.words) {
            std::string trimmed = text::trimmed(word.text);
            if (!trimmed.empty()) {
                result.push_back(SubtitleWord{std::move(trimmed), word.start});
            }
        }
        return result;
    }
    for (const auto& segment : transcript.segments) {
        std::vector<std::string> pieces = splitOnWhitespace(segment.text);
        double length = segment.end - segment.start;
        // Four pieces in a segment from 10 to 14 start at 10, 11, 12 and 13. A segment that ends
        // before it starts gets step 0, so its pieces share the start; the divisor of at least 1
        // covers a segment without pieces.
        double step = (length > 0 ? length : 0) / static_cast<double>(pieces.size() > 1 ? pieces.size() : 1);
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            result.push_back(SubtitleWord{std::move(pieces[index]), segment.start + static_cast<double>(index) * step});
        }
    }
    return result;
}

SubtitleLayout::SubtitleLayout(const std::vector<SubtitleWord>& words, double width, std::int64_t rows, double space,
                               std::int64_t lifetime, const Measure& measure)
    : rows_(std::clamp<std::int64_t>(rows, 1, 256)),
      lifetime_(std::clamp<std::int64_t>(lifetime, 1, static_cast<std::int64_t>(maximumTime))) {
    std::int64_t lineNumber = 0;
    double lineWidth = 0;
    std::optional<std::int64_t> previousSecond;

    for (std::size_t position = 0; position < words.size(); ++position) {
        const auto& word = words[position];
        // This has to come before the cast below, since converting a NaN or a huge double to an
        // integer is undefined. A skipped word still uses up its position, so ids keep pointing
        // into the input list.
        if (!(std::isfinite(word.start) && word.start >= 0 && word.start <= maximumTime)) {
            continue;
        }
        // Seconds never go back, even when the input does.
        auto second = std::max(static_cast<std::int64_t>(std::floor(word.start)), previousSecond.value_or(0));
        double wordWidth = measure(word.text);

        if (previousSecond && second - *previousSecond > lifetime_ && lineWidth > 0) {
            lineNumber = (lineNumber / rows_ + 1) * rows_;
            lineWidth = 0;
        } else if (lineWidth > 0 && space + lineWidth + wordWidth > width) {
            lineNumber += 1;
            lineWidth = 0;
        }

        Word placed{position, word.text, second};
        // A line is made only together with its first word, so front() and back() on its words are
        // valid wherever lines are read.
        if (!lines_.empty() && lines_.back().id == lineNumber) {
            lines_.back().words.push_back(std::move(placed));
        } else {
            lines_.push_back(Line{lineNumber, {std::move(placed)}});
        }
        lineWidth += wordWidth + (lineWidth > 0 ? space : 0);
        previousSecond = second;
    }
}

// A line appears whole once its first word is due, later words included; isLit() tells which of
// them are lit.
std::vector<std::optional<SubtitleLayout::Line>> SubtitleLayout::rows(std::int64_t second) const {
    std::vector<std::optional<Line>> slots(static_cast<std::size_t>(rows_));
    // Lines are ordered by their first word's second.
    auto started = std::upper_bound(lines_.begin(), lines_.end(), second, [](std::int64_t value, const Line& line) {
        return value < line.words.front().second;
    });
    auto count = static_cast<std::size_t>(started - lines_.begin());
    if (count == 0) {
        return slots;
    }
    std::int64_t latest = lines_[count - 1].id;
    for (std::size_t index = count; index-- > 0;) {
        const auto& line = lines_[index];
        if (line.id <= latest - rows_) {
            break;
        }
        if (line.words.back().second + lifetime_ > second) {
            slots[static_cast<std::size_t>(line.id % rows_)] = line;
        }
    }
    return slots;
}

bool SubtitleLayout::hasWords(std::int64_t second) const {
    for (const auto& slot : rows(second)) {
        if (!slot) {
            continue;
        }
        for (const auto& word : slot->words) {
            if (isLit(word, second)) {
                return true;
            }
        }
    }
    return false;
}

// The end is exclusive: with lifetime 5, a word at second 12 is lit from 12 through 16.
bool SubtitleLayout::isLit(const Word& word, std::int64_t second) const {
    return second >= word.second && second < word.second + lifetime_;
}

}  // namespace velmarin
