/*
 * Turns the tokens of one segment into words in two passes. The first marks where each word
 * begins; the second joins each group's bytes, repairs and trims the text, and adds times and a
 * mean confidence. A cursor carries the end of the last word forward, which keeps words in order
 * and free of overlap.
 */
#include "transcription/WordAssembler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "support/Text.h"

namespace velmarin {

WhisperToken::WhisperToken(std::vector<std::uint8_t> bytes, std::int64_t t0, std::int64_t t1, float probability,
                           std::int64_t tDTW)
    : bytes(std::move(bytes)), t0(t0), t1(t1), probability(probability), tDTW(tDTW) {}

WhisperToken::WhisperToken(std::string_view text, std::int64_t t0, std::int64_t t1, float probability,
                           std::int64_t tDTW)
    : bytes(text.begin(), text.end()), t0(t0), t1(t1), probability(probability), tDTW(tDTW) {}

namespace WordAssembler {

namespace {

double seconds(std::int64_t hundredths) { return static_cast<double>(hundredths) / 100.0; }

// The library reports probabilities from 0 to 1, but a stored confidence outside
// that range (or not a number) would make the whole transcript unreadable.
double clampedConfidence(double mean) {
    // Tested first because std::clamp hands NaN back unchanged.
    if (std::isnan(mean)) {
        return 0;
    }
    return std::clamp(mean, 0.0, 1.0);
}

}  // namespace

std::vector<TranscriptWord> words(const std::vector<WhisperToken>& tokens, double segmentStart, double segmentEnd) {
    std::vector<TranscriptWord> result;
    if (tokens.empty()) {
        return result;
    }

    // Group boundaries: [groupStarts[i], groupStarts[i + 1]).
    std::vector<std::size_t> groupStarts;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const auto& bytes = tokens[index].bytes;
        // The first token opens a group even without a leading space, so none is left out. Tokens
        // " Hel", "lo", " you" give starts 0 and 2; the closing 3 added below makes the groups [0,
        // 2) and [2, 3).
        if (groupStarts.empty() || (!bytes.empty() && bytes.front() == ' ')) {
            groupStarts.push_back(index);
        }
    }
    groupStarts.push_back(tokens.size());

    // One token without an alignment time makes the whole segment use token times.
    bool aligned = std::all_of(tokens.begin(), tokens.end(), [](const WhisperToken& token) { return token.tDTW >= 0; });

    double cursor = segmentStart;
    std::string buffer;
    for (std::size_t group = 0; group + 1 < groupStarts.size(); ++group) {
        std::size_t first = groupStarts[group];
        std::size_t last = groupStarts[group + 1] - 1;

        buffer.clear();
        double probabilitySum = 0;
        for (std::size_t index = first; index <= last; ++index) {
            buffer.append(tokens[index].bytes.begin(), tokens[index].bytes.end());
            probabilitySum += static_cast<double>(tokens[index].probability);
        }
        // Repair waits until the group is joined, since one character's bytes may be split between
        // tokens.
        std::string text = text::trimmed(text::repairUtf8(buffer));
        if (text.empty()) {
            continue;
        }

        // With alignment times a word starts where the previous one ended; with token times, t0
        // may leave a gap before it.
        if (!aligned) {
            cursor = std::max(cursor, seconds(tokens[first].t0));
        }
        double start = std::min(segmentEnd, std::max(cursor, segmentStart));
        double lastTime = aligned ? seconds(tokens[last].tDTW) : seconds(tokens[last].t1);
        // The end never precedes the start. Unaligned, in a segment from 1.0 to 3.0 with the
        // cursor at 1.0, t0 = 150 and t1 = 140 give start 1.5 and end 1.5, a word of zero length.
        double end = std::min(segmentEnd, std::max({start, cursor, lastTime}));
        double mean = probabilitySum / static_cast<double>(last - first + 1);

        result.push_back(TranscriptWord{std::move(text), start, end, clampedConfidence(mean)});
        cursor = end;
    }
    return result;
}

}  // namespace WordAssembler

}  // namespace velmarin
