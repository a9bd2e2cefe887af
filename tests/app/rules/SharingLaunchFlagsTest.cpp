/*
 * Checks how command line flags turn into a scripted share and a scripted publish. Each case
 * builds a LaunchArguments from a flag list and compares the optional result, where nullopt means
 * that the flags ask for nothing.
 */
#include "rules/SharingLaunchFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarin::app {
namespace {

// Puts a program name in front, as in argv, so the cases list the flags alone.
LaunchArguments arguments(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "velmarin");
    return LaunchArguments(std::move(flags));
}

TEST(SharingLaunchFlags, ShareTakesTheSubmitterAndLeavesOutWhatTheTextNames) {
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::optional<ScriptedShare> share;
    };
    // The expected values are submitter, with transcripts, with speakers, and note. The text after
    // --share-without is searched for the two words as substrings, letter case included:
    // "notranscriptsplease" turns transcripts off, "Speakers" changes nothing. A --share with no
    // value after it gives no share at all.
    const std::vector<Case> cases{
        {"a submitter alone", {"--share", "Ann"}, ScriptedShare{"Ann", true, true, ""}},
        {"with a note",
         {"--share", "Ann", "--share-note", "for review"},
         ScriptedShare{"Ann", true, true, "for review"}},
        {"without speakers", {"--share", "Ann", "--share-without", "speakers"}, ScriptedShare{"Ann", true, false, ""}},
        {"both, any separator",
         {"--share", "Ann", "--share-without", "speakers+transcripts"},
         ScriptedShare{"Ann", false, false, ""}},
        {"a word inside another",
         {"--share", "Ann", "--share-without", "notranscriptsplease"},
         ScriptedShare{"Ann", false, true, ""}},
        {"letter case counts", {"--share", "Ann", "--share-without", "Speakers"}, ScriptedShare{"Ann", true, true, ""}},
        {"other words are ignored", {"--share", "Ann", "--share-without", "art"}, ScriptedShare{"Ann", true, true, ""}},
        {"last argument: no submitter", {"--share-note", "x", "--share"}, std::nullopt},
        {"without but no share", {"--share-without", "speakers"}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& item : cases) EXPECT_EQ(ScriptedShare::of(arguments(item.flags)), item.share) << item.name;
}

TEST(SharingLaunchFlags, PublishEverythingWinsOverPublish) {
    // The result has three states: nullopt without a flag, false for --publish, true for
    // --publish-everything. Test for a value first, since false still means publish.
    EXPECT_EQ(scriptedPublishEverything(arguments({})), std::nullopt);
    EXPECT_EQ(scriptedPublishEverything(arguments({"--publish"})), false);
    EXPECT_EQ(scriptedPublishEverything(arguments({"--publish-everything"})), true);
    EXPECT_EQ(scriptedPublishEverything(arguments({"--publish", "--publish-everything"})), true);
}

}  // namespace
}  // namespace velmarin::app
