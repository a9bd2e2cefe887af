#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/Transcript.h"

namespace velmarin {

// A word of the captions and the moment it is spoken.
struct SubtitleWord {
    std::string text;
    double start = 0;  // seconds from the start of the audio

    bool operator==(const SubtitleWord&) const = default;
};

namespace Subtitles {

// Seconds a lit word stays lit, and a row stays after its last word lit up.
inline constexpr std::int64_t lifetime = 5;

// The transcript's words, trimmed, empty ones dropped. Without words, each
// segment's whitespace-separated pieces spread evenly over the segment.
std::vector<SubtitleWord> words(const Transcript& transcript);

}  // namespace Subtitles

// Caption words broken into lines of a given width and grouped into blocks of
// `rows` lines. A value: made once (on any thread), then only read.
class SubtitleLayout {
public:
    struct Word {
        std::size_t id = 0;  // position in the input list, skipped words counted
        std::string text;
        std::int64_t second = 0;  // whole second at which it lights up

        bool operator==(const Word&) const = default;
    };

    struct Line {
        std::int64_t id = 0;      // block id / rows, row slot id % rows
        std::vector<Word> words;  // never empty

        bool operator==(const Line&) const = default;
    };

    // Width of a word's text, in the unit of width and space; called once per
    // placed word, in order, only while the layout is made.
    using Measure = std::function<double(std::string_view)>;

    // width and space in points; rows clamped to 1...256, lifetime (seconds)
    // to 1...604,800. Words whose start is not a time from 0 to 7 days are skipped.
    SubtitleLayout(const std::vector<SubtitleWord>& words, double width, std::int64_t rows, double space,
                   std::int64_t lifetime, const Measure& measure);

    std::int64_t rows() const { return rows_; }
    std::int64_t lifetime() const { return lifetime_; }
    const std::vector<Line>& lines() const { return lines_; }

    // Exactly rows() slots, slot k being row k from the top.
    std::vector<std::optional<Line>> rows(std::int64_t second) const;
    bool hasWords(std::int64_t second) const;
    bool isLit(const Word& word, std::int64_t second) const;

    bool operator==(const SubtitleLayout&) const = default;

private:
    std::int64_t rows_;
    std::int64_t lifetime_;
    std::vector<Line> lines_;
};

}  // namespace velmarin
