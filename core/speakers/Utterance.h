#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace velmarin {

// One speaker turn: consecutive words of one local speaker.
struct Utterance {
    std::string localSpeakerID;  // empty for words before the first word that found a speaker
    double start = 0;            // seconds: start of the turn's first word
    double end = 0;              // seconds: the largest end among the turn's words
    std::string text;            // the words in transcript order, joined by one space

    bool operator==(const Utterance&) const = default;

    // The turn's identity in lists and scroll targets: the speaker, "@" and the
    // start as written by startText().
    std::string id() const;

    // The shortest digits that read back as the same value, always with a
    // fractional part ("3.0", "12.5"); magnitudes below 0.0001 (other than 0)
    // or from 2^53 on in exponent form ("1e-05", "1e+16"); "nan", "inf", "-inf".
    static std::string startText(double seconds);
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::Utterance> {
    std::size_t operator()(const velmarin::Utterance& turn) const noexcept;
};
