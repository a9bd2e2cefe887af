#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speakers/Diarization.h"
#include "transcription/Transcript.h"

namespace velmarin {

// The rows of the inspector's transcript list and its find: which rows match,
// stepping through them, the row a reveal lands on and the playing mark.
// Qt-free; main thread only.
namespace TranscriptRows {

struct Row {
    std::string id;  // "s" + segment index, or "u" + the turn's id
    std::string text;
    double start = 0;  // seconds
    double end = 0;    // seconds
    bool turn = false;
    std::string speaker;  // the turn's local speaker; empty for segments

    bool operator==(const Row&) const = default;
};

// Segments, or speaker turns when asked for and a speaker finding is loaded
// (no turns: no rows). No transcript: no rows.
std::vector<Row> build(const Transcript* transcript, const Diarization* diarization, bool bySpeaker);

// Start <= t < max(end, start + 0.5): short or reversed rows play for half a second.
bool isPlaying(double start, double end, double time);

// Where the find stands: what the list marks and where it scrolls.
struct FindState {
    std::int64_t matchPosition = 0;
    std::optional<std::string> scrollTarget;
    std::int64_t scrollToken = 0;  // raised on every scroll request
};

// The rows with their texts folded once, so a new query or a step costs no
// folding of the whole transcript.
class Finder {
public:
    Finder() = default;
    explicit Finder(std::vector<Row> rows);

    const std::vector<Row>& rows() const { return rows_; }
    // Ascending indices of the rows containing the trimmed query, ignoring
    // case and accents; none for a blank query.
    std::vector<std::size_t> matches(std::string_view query) const;
    // Index of the row with that id.
    std::optional<std::size_t> indexOf(std::string_view id) const;

private:
    std::vector<Row> rows_;
    std::vector<std::string> folded_;
};

// A changed query or view: the first match, or no target; the token rises anyway.
void jumpToFirst(FindState& state, const std::vector<Row>& rows, const std::vector<std::size_t>& matches);
// Previous (-1) or next (+1) match, wrapping; a stored position beyond the
// matches counts from the last. Nothing without matches.
void step(FindState& state, int delta, const std::vector<Row>& rows, const std::vector<std::size_t>& matches);
// A reveal at `time` with its query's matches: the row at that time, else the
// first row after it, else the last; then that row's match, the next match or
// the last. False (nothing changed) without rows.
bool reveal(FindState& state, double time, const std::vector<Row>& rows, const std::vector<std::size_t>& matches);

// The id of the current match's row, when the position lies within the matches.
std::optional<std::string> currentID(const FindState& state, const std::vector<Row>& rows,
                                     const std::vector<std::size_t>& matches);

// "" for a blank query, "Not found", or "3 of 12".
std::string countText(std::string_view query, const FindState& state, const std::vector<std::size_t>& matches);

// Every occurrence of the trimmed query marked in the row's text, escaped as
// rich text; the plain text escaped when the query is blank.
std::string highlighted(std::string_view text, std::string_view query);

}  // namespace TranscriptRows

}  // namespace velmarin
