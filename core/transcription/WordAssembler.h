#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "transcription/Transcript.h"

namespace velmarin {

// One text token of a whisper segment, as the library reported it.
struct WhisperToken {
    std::vector<std::uint8_t> bytes;  // raw UTF-8; may hold part of a character
    std::int64_t t0 = 0;              // start, hundredths of a second
    std::int64_t t1 = 0;              // end, hundredths of a second
    float probability = 0;            // 0 to 1
    std::int64_t tDTW = -1;           // aligned time, hundredths; negative when none

    WhisperToken() = default;
    WhisperToken(std::vector<std::uint8_t> bytes, std::int64_t t0, std::int64_t t1, float probability,
                 std::int64_t tDTW);
    WhisperToken(std::string_view text, std::int64_t t0, std::int64_t t1, float probability, std::int64_t tDTW);

    bool operator==(const WhisperToken&) const = default;
};

namespace WordAssembler {

// Joins the text tokens of one segment into timed words. A token whose bytes
// start with a space opens a word; every other token joins the word before it.
// Every word lies inside [segmentStart, segmentEnd] (seconds), ends at or after
// its start and starts at or after the previous word's end. Pure; never fails.
std::vector<TranscriptWord> words(const std::vector<WhisperToken>& tokens, double segmentStart, double segmentEnd);

}  // namespace WordAssembler

}  // namespace velmarin
