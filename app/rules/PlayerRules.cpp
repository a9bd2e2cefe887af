/*
 * Independent helpers that compute the player's labels, subtitle measures, palette index and
 * address check from their arguments. Odd input, such as a size that isn't finite or a negative
 * rank, is brought into range instead of being reported.
 */
#include "rules/PlayerRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "support/MediaTime.h"
#include "support/PointDecimal.h"
#include "support/Text.h"
#include "support/Url.h"

namespace velmarin::PlayerRules {

std::string rateLabel(double rate, const char* localeId) {
    // Whole rates skip the locale formatting: 2.0 gives "2×". Others follow the locale, so 1.25
    // reads "1.25×" in English and "1,25×" in German.
    if (std::isfinite(rate) && rate == std::round(rate)) {
        return std::to_string(static_cast<long long>(std::round(rate))) + "×";
    }
    UErrorCode status = U_ZERO_ERROR;
    // Without an id, ICU's default locale decides.
    const icu::Locale locale = localeId ? icu::Locale(localeId) : icu::Locale::getDefault();
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    std::string text;
    if (U_SUCCESS(status) && format) {
        format->setMinimumFractionDigits(0);
        format->setMaximumFractionDigits(2);
        format->setGroupingUsed(false);
        icu::UnicodeString formatted;
        format->format(rate, formatted);
        formatted.toUTF8String(text);
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2g", rate);
        text = buffer;
    }
    return text + "×";
}

std::int64_t subtitleSecond(double seconds) {
    // The shift moves to the next second slightly early: 11.96 becomes 12.01 and counts as 12. A
    // time without a whole second counts as 0.
    return MediaTime::wholeSeconds(seconds + 0.05, RoundingRule::down).value_or(0);
}

SubtitleSetting SubtitleSetting::of(std::string episode, std::int64_t wordCount, double width, double height) {
    const auto whole = [](double value) {
        // The clamp comes before the cast because converting a double too large for the integer
        // type is undefined. Fractions are cut off.
        return std::isfinite(value) ? static_cast<std::int64_t>(std::clamp(value, -1e9, 1e9)) : 0;
    };
    // The margins are taken off first: a width of 424.7 leaves 400. However small the square, the
    // width stays at least 40 and the rows at least 1.
    return SubtitleSetting{std::move(episode), wordCount, std::max<std::int64_t>(40, whole(width - 12 - 12)),
                           std::max<std::int64_t>(1, whole((height - 4 - 8) / subtitleRowHeight))};
}

int colourIndex(std::int64_t rank) {
    // The remainder keeps the sign of the rank in C++. With a palette of 6, rank -1 gives -1 and
    // is moved to 5.
    const auto index = rank % paletteSize;
    return static_cast<int>(index < 0 ? index + paletteSize : index);
}

std::string squareName(const SpeakerCard& card, const std::string& podcastTitle) {
    return card.face() ? card.face()->label() : podcastTitle;
}

std::string squareTrace(const SpeakerCard& card, double seconds) {
    return "square: " + (card.face() ? card.face()->label() : std::string("the podcast's art")) + " at " +
           fixedDecimal(seconds, 2);
}

bool isPlayableAddress(std::string_view url) {
    const auto parsed = Url::parseAbsolute(url);
    if (!parsed) return false;
    // A web address needs a host; any scheme other than http, https and file is refused below.
    if (parsed->isHttpOrHttps()) return !parsed->host().empty();
    // A file on another computer ("file://server/…") is no download of ours.
    return text::lowercased(parsed->scheme()) == "file" && parsed->host().empty();
}

SubtitlesButton subtitlesButton(bool on) {
    // The symbol shows the present state, while the text names what a click will do.
    if (on) return {"captions.bubble.fill", "Hide the subtitles"};
    return {"captions.bubble", "Show the words over the square as they are said"};
}

}  // namespace velmarin::PlayerRules
