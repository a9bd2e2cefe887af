/*
 * Picks the name an episode is shown under by trying its title, then its date, then the file name
 * of its audio address, and ends at a fixed text. A title of nothing but whitespace is passed
 * over, but one with other content is shown untrimmed. The file name is percent-decoded and loses
 * its query.
 */
#include "rules/EpisodeDisplayName.h"

#include <gtest/gtest.h>

namespace velmarin::app {
namespace {

TEST(EpisodeDisplayNameTest, TitleOrDateOrAudioFile) {
    struct Case {
        const char* name;
        const char* title;
        const char* date;   // as the table writes it; empty when undated
        const char* audio;  // nullptr: no audio address
        const char* shown;
    };
    const Case cases[] = {
        {"a title wins", "Pilot", "Mar 5, 2024", "https://e.com/a/ep1.mp3", "Pilot"},
        {"a title is shown as it stands", " Pilot ", "Mar 5, 2024", nullptr, " Pilot "},
        {"empty title: its date", "", "Mar 5, 2024", "https://e.com/a/ep1.mp3", "Episode of Mar 5, 2024"},
        {"blank title counts as empty", " \n\t", "Mar 5, 2024", nullptr, "Episode of Mar 5, 2024"},
        {"undated: its audio file", "", "", "https://e.com/a/ep1.mp3?src=feed", "ep1.mp3"},
        {"its audio file as a person reads it", "", "", "https://e.com/My%20Show%201.mp3", "My Show 1.mp3"},
        {"audio address without a file name", "", "", "https://e.com/", "Untitled Episode"},
        {"neither date nor audio", "", "", nullptr, "Untitled Episode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto audio = c.audio ? Url::parseAbsolute(c.audio) : std::nullopt;
        // Stops on an address that doesn't parse; otherwise such a row would be tested as if it
        // had no audio, and "Untitled Episode" would pass for the wrong reason.
        if (c.audio) {
            ASSERT_TRUE(audio.has_value());
        }
        EXPECT_EQ(EpisodeDisplayName::of(c.title, c.date, audio), c.shown);
    }
}

}  // namespace
}  // namespace velmarin::app
