#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "speakers/SpeakerCard.h"

namespace velmarin {

// What the player's controls, the speaker square and the subtitle area show.
namespace PlayerRules {

// The rates of the speed menu, in menu order.
inline constexpr std::array<double, 6> rates{0.75, 1, 1.25, 1.5, 1.75, 2};

// "1×", "0.75×": a whole rate in plain digits, any other with at most two
// fraction digits in the locale's number format. `localeId` is an ICU locale
// id; none uses the current locale.
std::string rateLabel(double rate, const char* localeId = nullptr);

// The whole second the captions show at a playback time: a little ahead, so a
// word lights up with its sound; 0 for a time that is not a media time.
std::int64_t subtitleSecond(double seconds);

// The subtitle layout is made again only when one of these changes.
struct SubtitleSetting {
    std::string episode;
    std::int64_t words = 0;  // how many words, not which
    std::int64_t width = 0;  // text width in whole points, at least 40
    std::int64_t rows = 0;   // rows of 20 points, at least 1

    // For an area of `width` x `height` points.
    static SubtitleSetting of(std::string episode, std::int64_t wordCount, double width, double height);
    bool operator==(const SubtitleSetting&) const = default;
};

inline constexpr double subtitleRowHeight = 20;
inline constexpr double subtitleSpace = 4.5;  // points between words

// The square's palette: blue, orange, green, purple, pink, teal, brown, indigo.
inline constexpr int paletteSize = 8;
int colourIndex(std::int64_t rank);

// The square's text for a card: the face's name with "?" for a guess, or
// the podcast title for the podcast card.
std::string squareName(const SpeakerCard& card, const std::string& podcastTitle);
// "square: Ada? at 12.30"; the podcast card reads "the podcast's art".
std::string squareTrace(const SpeakerCard& card, double seconds);

// What the player may be handed: a web address (http or https with a host),
// or a "file:" URL of this computer, which only the app's own downloads give.
bool isPlayableAddress(std::string_view url);
// Why an episode whose audio link came from outside as anything but a web
// address is not played.
inline constexpr const char* notAWebAddress =
    "The episode's audio link is not a web address, so it is not played: only http and https links are. "
    "Refresh the podcast, or ask its publisher to correct the link.";

struct SubtitlesButton {
    std::string symbol;
    std::string help;
};
SubtitlesButton subtitlesButton(bool on);

}  // namespace PlayerRules

}  // namespace velmarin
