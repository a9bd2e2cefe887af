/*
 * Builds the transcript list's rows and runs the find over them. build() makes the rows, a Finder
 * takes them over and turns a query into ascending row indices, and the free functions move a
 * FindState through those indices. The state holds a position within the matches, not a row index,
 * so rows and matches passed together must come from the same Finder.
 */
#include "rules/TranscriptRows.h"

#include <algorithm>

#include "speakers/Utterances.h"
#include "support/Text.h"
#include "transcription/MatchHighlighting.h"
#include "transcription/TranscriptFind.h"

namespace velmarin::TranscriptRows {

std::vector<Row> build(const Transcript* transcript, const Diarization* diarization, bool bySpeaker) {
    std::vector<Row> rows;
    if (!transcript) return rows;
    if (bySpeaker && diarization) {
        auto turns = Utterances::build(*transcript, *diarization);
        rows.reserve(turns.size());
        for (auto& turn : turns) {
            // Braced initialisers run left to right, so the id is computed before the turn's text
            // and speaker are moved out.
            rows.push_back(
                Row{"u" + turn.id(), std::move(turn.text), turn.start, turn.end, true, std::move(turn.localSpeakerID)});
        }
        return rows;
    }
    rows.reserve(transcript->segments.size());
    std::size_t index = 0;
    for (const auto& segment : transcript->segments) {
        // Ids count segments from "s0", so they depend on position, not on content.
        rows.push_back(Row{"s" + std::to_string(index++), segment.text, segment.start, segment.end, false, {}});
    }
    return rows;
}

// The end is exclusive: with rows 10 to 12 and 12 to 14, only the second plays at 12.
bool isPlaying(double start, double end, double time) { return start <= time && time < std::max(end, start + 0.5); }

Finder::Finder(std::vector<Row> rows) : rows_(std::move(rows)) {
    folded_.reserve(rows_.size());
    // Reads the member, since the parameter has been moved from. Entry i of folded_ belongs to row
    // i, which lets matches() return row indices.
    for (const auto& row : rows_) folded_.push_back(text::fold(row.text));
}

std::vector<std::size_t> Finder::matches(std::string_view query) const {
    std::vector<std::size_t> found;
    const std::string trimmed = text::trimmed(query);
    if (trimmed.empty()) return found;
    const std::string folded = text::fold(trimmed);
    // A query can be non-blank and still fold to nothing; searching for an empty string would
    // match every row.
    if (folded.empty()) return found;
    for (std::size_t index = 0; index < folded_.size(); ++index) {
        if (folded_[index].find(folded) != std::string::npos) found.push_back(index);
    }
    return found;
}

std::optional<std::size_t> Finder::indexOf(std::string_view id) const {
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (rows_[index].id == id) return index;
    }
    return std::nullopt;
}

void jumpToFirst(FindState& state, const std::vector<Row>& rows, const std::vector<std::size_t>& matches) {
    state.matchPosition = 0;
    state.scrollTarget = matches.empty() ? std::nullopt : std::optional<std::string>(rows[matches.front()].id);
    ++state.scrollToken;
}

void step(FindState& state, int delta, const std::vector<Row>& rows, const std::vector<std::size_t>& matches) {
    if (matches.empty()) return;
    const auto count = static_cast<std::int64_t>(matches.size());
    // After the matches shrink, an old position may lie past them: 7 with 3 matches starts from 2.
    const std::int64_t from = std::min(state.matchPosition, count - 1);
    state.matchPosition = TranscriptFind::step(from, delta, count);
    state.scrollTarget = rows[matches[static_cast<std::size_t>(state.matchPosition)]].id;
    ++state.scrollToken;
}

bool reveal(FindState& state, double time, const std::vector<Row>& rows, const std::vector<std::size_t>& matches) {
    std::vector<std::pair<double, double>> spans;
    spans.reserve(rows.size());
    for (const auto& row : rows) spans.emplace_back(row.start, row.end);
    // Works on all rows, not just matching ones; the hit is mapped to a match afterwards.
    const auto found = TranscriptFind::row(time, spans);
    if (!found) return false;
    const auto position = TranscriptFind::position(*found, matches);
    state.matchPosition = position ? static_cast<std::int64_t>(*position) : 0;
    // Without matches the found row itself becomes the target, so a reveal still scrolls.
    const std::size_t target = matches.empty() ? *found : matches[static_cast<std::size_t>(state.matchPosition)];
    state.scrollTarget = rows[target].id;
    ++state.scrollToken;
    return true;
}

std::optional<std::string> currentID(const FindState& state, const std::vector<Row>& rows,
                                     const std::vector<std::size_t>& matches) {
    // The sign is checked before the cast, which would turn a negative position into a huge index.
    if (state.matchPosition < 0 || state.matchPosition >= static_cast<std::int64_t>(matches.size())) {
        return std::nullopt;
    }
    return rows[matches[static_cast<std::size_t>(state.matchPosition)]].id;
}

std::string countText(std::string_view query, const FindState& state, const std::vector<std::size_t>& matches) {
    if (text::trimmed(query).empty()) return {};
    if (matches.empty()) return "Not found";
    // Positions count from zero, so position 2 of 12 matches reads "3 of 12".
    return std::to_string(state.matchPosition + 1) + " of " + std::to_string(matches.size());
}

std::string highlighted(std::string_view text, std::string_view query) {
    // Trims as Finder::matches() does, so blanks around the query don't matter in either place.
    return MatchHighlighting::richText(text, text::trimmed(query));
}

}  // namespace velmarin::TranscriptRows
