/*
 * Derives a turn's list identity from its speaker and start, and a hash from its four fields.
 */
#include "speakers/Utterance.h"
#include "support/HashCombine.h"

#include <charconv>
#include <cmath>

namespace velmarin {

std::string Utterance::startText(double seconds) {
    if (std::isnan(seconds)) return "nan";
    if (std::isinf(seconds)) return seconds < 0 ? "-inf" : "inf";
    const double magnitude = std::fabs(seconds);
    // From 2^53 on a double holds no fraction, so the decimal form would only add zeros.
    const bool exponent = (magnitude != 0 && magnitude < 0.0001) || magnitude >= 9007199254740992.0;
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back exactly; in the
    // chosen ranges they fit the buffer easily.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds,
                                       exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, written.ptr);
    // Fixed form drops an empty fraction: 3.0 arrives as "3" and leaves as "3.0", while "1e+16"
    // stays as it is.
    if (!exponent && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string Utterance::id() const { return localSpeakerID + "@" + startText(start); }

}  // namespace velmarin

// Mixes the same fields that operator== compares, so equal turns hash alike.
std::size_t std::hash<velmarin::Utterance>::operator()(const velmarin::Utterance& turn) const noexcept {
    std::size_t seed = std::hash<std::string>{}(turn.localSpeakerID);
    const auto mix = [&seed](std::size_t value) { velmarin::hashCombine(seed, value); };
    mix(std::hash<double>{}(turn.start));
    mix(std::hash<double>{}(turn.end));
    mix(std::hash<std::string>{}(turn.text));
    return seed;
}
