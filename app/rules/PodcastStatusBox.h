#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/PodcastProgress.h"
#include "store/SpeakerTally.h"

namespace velmarin::app {

// The lines of the podcast header's progress box: how far the episodes have
// come through each kind of work, in a wide and a narrow form.
namespace PodcastStatusBox {

struct Line {
    std::string title;
    PodcastProgress::Mark mark = PodcastProgress::Mark::open;
    std::int64_t percent = 0;
    std::string detail;
    bool opens = false;     // a click opens the speaker review
    bool byOthers = false;  // some analyses were made by another model
    std::string help;
    bool operator==(const Line&) const = default;
};

// The symbol of a line: an open circle while it asks for work, else a check.
std::string symbol(PodcastProgress::Mark mark);
// "secondary", "orange", "green" or "blue" (complete and by others).
std::string colour(PodcastProgress::Mark mark, bool byOthers);

// Six lines in their fixed order; `wide` gives the detailed texts.
std::vector<Line> lines(const PodcastProgress& progress, bool wide);

std::string analyzedText(const PodcastProgress::Analyzed& analyzed);
std::string speakersText(const std::optional<SpeakerTally>& tally, bool detailed);

// What follows "Show incomplete only": " · " and the count, or " · none".
std::string incompleteSuffix(std::int64_t incomplete);

// A whole number in the user's locale, digits grouped.
std::string number(std::int64_t value);

}  // namespace PodcastStatusBox
}  // namespace velmarin::app
