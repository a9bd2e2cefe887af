/*
 * Turns a podcast's tallies into percentages and marks: a mark is open while something is missing
 * or nothing is counted, passable when weaker results remain, and complete otherwise.
 */
#include "store/PodcastProgress.h"

#include <algorithm>

namespace velmarin {

std::int64_t PodcastProgress::percentage(std::int64_t numerator, std::int64_t denominator) noexcept {
    if (denominator <= 0) return 0;
    return std::clamp<std::int64_t>(numerator * 100 / denominator, 0, 100);
}

std::int64_t PodcastProgress::Count::percent() const noexcept { return percentage(done, total); }

// Analyses by an older prompt count as made: current 3, stale 1 and missing 4 give 400 / 8 = 50.
std::int64_t PodcastProgress::Analyzed::percent() const noexcept { return percentage(current + stale, total()); }

PodcastProgress::Mark PodcastProgress::Analyzed::mark() const noexcept {
    if (total() <= 0 || missing > 0) return Mark::open;
    return stale == 0 ? Mark::complete : Mark::passable;
}

std::int64_t PodcastProgress::speakersPercent() const noexcept {
    if (!speakers) return 0;
    return percentage(speakers->confirmed, speakers->total());
}

PodcastProgress::Mark PodcastProgress::speakersMark() const noexcept {
    if (!speakers || speakers->unknown > 0 || speakers->total() <= 0) return Mark::open;
    return speakers->probable == 0 ? Mark::complete : Mark::passable;
}

}  // namespace velmarin
