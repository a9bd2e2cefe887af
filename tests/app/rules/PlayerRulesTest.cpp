#include <gtest/gtest.h>

#include <limits>

#include "rules/PlayerRules.h"

namespace velmarin {
namespace {

TEST(PlayerRules, RateLabelsAreWholeInDigitsAndOthersInTheLocalesFormat) {
    struct Case {
        double rate;
        const char* locale;
        const char* label;
    };
    for (const Case c : {Case{0.75, "en_US", "0.75×"}, Case{1, "en_US", "1×"}, Case{1.25, "en_US", "1.25×"},
                         Case{1.5, "en_US", "1.5×"}, Case{1.75, "en_US", "1.75×"}, Case{2, "en_US", "2×"},
                         Case{0.75, "de_DE", "0,75×"}, Case{1.5, "fr_FR", "1,5×"}, Case{2, "de_DE", "2×"},
                         Case{1.333, "en_US", "1.33×"}}) {
        EXPECT_EQ(PlayerRules::rateLabel(c.rate, c.locale), c.label) << c.rate << " " << c.locale;
    }
}

TEST(PlayerRules, SubtitleSettingFromTheAreaSize) {
    struct Case {
        double width;
        double height;
        std::int64_t textWidth;
        std::int64_t rows;
    };
    for (const Case c : {Case{300, 140, 276, 6}, Case{50, 20, 40, 1}, Case{90.2, 60, 66, 2}, Case{90.8, 60, 66, 2},
                         Case{91.2, 60, 67, 2}, Case{300, 31.9, 276, 1}, Case{300, 52, 276, 2}, Case{0, 0, 40, 1}}) {
        const auto setting = PlayerRules::SubtitleSetting::of("ep", 12, c.width, c.height);
        EXPECT_EQ(setting.width, c.textWidth) << c.width << "x" << c.height;
        EXPECT_EQ(setting.rows, c.rows) << c.width << "x" << c.height;
        EXPECT_EQ(setting.words, 12);
    }
}

TEST(PlayerRules, TheSubtitleSecondRunsAHairAhead) {
    EXPECT_EQ(PlayerRules::subtitleSecond(2.96), 3);
    EXPECT_EQ(PlayerRules::subtitleSecond(2.94), 2);
    EXPECT_EQ(PlayerRules::subtitleSecond(-1), 0);
    EXPECT_EQ(PlayerRules::subtitleSecond(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PlayerRules, TheSquareNamesAGuessWithAQuestionMarkAndColoursByRank) {
    const Uuid id = Uuid::random();
    const auto guess = SpeakerCard::speaker({id, "Ada", true, 9});
    const auto sure = SpeakerCard::speaker({id, "Ada", false, 0});
    EXPECT_EQ(PlayerRules::squareName(guess, "Show"), "Ada?");
    EXPECT_EQ(PlayerRules::squareName(sure, "Show"), "Ada");
    EXPECT_EQ(PlayerRules::squareName(SpeakerCard::podcast(), "Show"), "Show");
    EXPECT_EQ(PlayerRules::colourIndex(9), 1) << "rank 9 is the second colour, orange";
    EXPECT_EQ(PlayerRules::colourIndex(0), 0);
    EXPECT_EQ(PlayerRules::squareTrace(guess, 12.5), "square: Ada? at 12.50");
    EXPECT_EQ(PlayerRules::squareTrace(SpeakerCard::podcast(), 0), "square: the podcast's art at 0.00");
}

TEST(PlayerRules, TheSubtitlesButtonSaysWhatPressingItDoes) {
    EXPECT_EQ(PlayerRules::subtitlesButton(true).symbol, "captions.bubble.fill");
    EXPECT_EQ(PlayerRules::subtitlesButton(true).help, "Hide the subtitles");
    EXPECT_EQ(PlayerRules::subtitlesButton(false).symbol, "captions.bubble");
    EXPECT_EQ(PlayerRules::subtitlesButton(false).help, "Show the words over the square as they are said");
}

}  // namespace
}  // namespace velmarin
