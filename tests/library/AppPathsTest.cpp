/*
 * Pins down how the data folder and the podcasts folder are chosen from environment variables and
 * the user's stored setting, and which of them wins. The tests pass made-up environments in as
 * arguments, so nearly all results are independent of the machine they run on. One test compares
 * the README's text with the same functions, so changing a folder means changing both.
 */
#include "library/AppPaths.h"
#include "support/UserDefaults.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace velmarin {
namespace {

const Environment plain = {{"HOME", "/home/ann"}};
const Environment withDataHome = {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}};
const Environment relocated = {{"HOME", "/home/ann"}, {"VELMARIN_HOME", "/tmp/vm"}};
// Set but empty has to behave as if it weren't set.
const Environment emptyOverride = {{"HOME", "/home/ann"}, {"VELMARIN_HOME", ""}};

TEST(AppPathsTest, ApplicationSupportFolder) {
    EXPECT_EQ(AppPaths::applicationSupport(plain), "/home/ann/.local/share/Velmarin");
    EXPECT_EQ(AppPaths::applicationSupport(withDataHome), "/data/Velmarin");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks, and the
    // default under HOME applies.
    EXPECT_EQ(AppPaths::applicationSupport({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}}),
              "/home/ann/.local/share/Velmarin");
    EXPECT_EQ(AppPaths::applicationSupport(relocated), "/tmp/vm");
    EXPECT_EQ(AppPaths::applicationSupport(emptyOverride), "/home/ann/.local/share/Velmarin");
    EXPECT_TRUE(AppPaths::isRelocated(relocated));
    EXPECT_FALSE(AppPaths::isRelocated(emptyOverride));
}

// The README's recipe for development speaker models names the data folder
// and the models' place in it: both are where the app looks.
TEST(AppPathsTest, TheReadmeNamesTheFoldersTheAppUses) {
    std::ifstream file(VELMARIN_TEST_SOURCE_DIR "/../README.md");
    ASSERT_TRUE(file) << "README.md not found";
    std::stringstream text;
    text << file.rdbuf();
    // The matches below hold iterators into this string, so it has to be a named object that
    // outlives them.
    const std::string readme = text.str();

    std::smatch recipe;
    // Captures the models' place inside the data folder. A failed match has to end the test here,
    // since the captures are read further down.
    ASSERT_TRUE(std::regex_search(readme, recipe, std::regex(R"(velmarin-random-models <data folder>/(\S+) tiny`)")));
    std::smatch folder;
    // Captures the folder below XDG_DATA_HOME and then the one below the home folder. Rewording
    // that README sentence can break the match even when the folders stay right.
    ASSERT_TRUE(std::regex_search(
        readme, folder,
        std::regex(R"(The data folder is `\$VELMARIN_HOME`[^`]*`\$XDG_DATA_HOME/([^`]+)`[^`]*`~/([^`]+)`)")));

    EXPECT_EQ(AppPaths::applicationSupport(relocated), "/tmp/vm");
    EXPECT_EQ(AppPaths::applicationSupport(withDataHome), std::filesystem::path("/data") / folder[1].str());
    EXPECT_EQ(AppPaths::applicationSupport(plain), std::filesystem::path("/home/ann") / folder[2].str());
    // Both calls use the real environment, so the common part drops out. The comparison works on
    // the text of the paths and needs no folder on disk.
    EXPECT_EQ(AppPaths::speakerModelsDirectory().lexically_relative(AppPaths::applicationSupport()), recipe[1].str());
}

TEST(AppPathsTest, ChosenPodcastsRoot) {
    UserDefaults defaults;
    defaults.set(AppPaths::podcastsFolderKey, "/srv/podcasts");
    EXPECT_EQ(AppPaths::chosenPodcastsRoot(defaults, emptyOverride), std::filesystem::path("/srv/podcasts"));
    EXPECT_EQ(AppPaths::defaultPodcastsRoot(defaults, plain), "/srv/podcasts");
    // A relocated run ignores the user's choice.
    EXPECT_EQ(AppPaths::chosenPodcastsRoot(defaults, relocated), std::nullopt);
    EXPECT_EQ(AppPaths::defaultPodcastsRoot(defaults, relocated), "/tmp/vm");

    // Only an absolute path counts as a choice; the tilde isn't expanded.
    for (const char* relative : {"Podcasts", "~/Podcasts"}) {
        defaults.set(AppPaths::podcastsFolderKey, relative);
        EXPECT_EQ(AppPaths::chosenPodcastsRoot(defaults, plain), std::nullopt) << relative;
    }
    // A stored value that isn't text also falls back to the application-support folder.
    defaults.set(AppPaths::podcastsFolderKey, 12);
    EXPECT_EQ(AppPaths::defaultPodcastsRoot(defaults, plain), "/home/ann/.local/share/Velmarin");
}

TEST(AppPathsTest, StoringTheChoice) {
    UserDefaults defaults;
    // The trailing slash is dropped before the path is stored.
    AppPaths::setDefaultPodcastsRoot(std::filesystem::path("/srv/podcasts/"), defaults, plain);
    EXPECT_EQ(defaults.stringValue(AppPaths::podcastsFolderKey), "/srv/podcasts");

    // The application-support folder itself, however written, counts as no choice.
    for (const char* same : {"/home/ann/.local/share/Velmarin", "/home/ann/.local/share/Velmarin/",
                             "/home/ann/.local/share/x/../Velmarin"}) {
        // Set afresh in each round, so the check sees this round's removal and not that of the one
        // before.
        defaults.set(AppPaths::podcastsFolderKey, "/srv/podcasts");
        AppPaths::setDefaultPodcastsRoot(std::filesystem::path(same), defaults, plain);
        EXPECT_FALSE(defaults.contains(AppPaths::podcastsFolderKey)) << same;
    }

    defaults.set(AppPaths::podcastsFolderKey, "/srv/podcasts");
    AppPaths::setDefaultPodcastsRoot(std::nullopt, defaults, plain);
    EXPECT_FALSE(defaults.contains(AppPaths::podcastsFolderKey));

    defaults.set(AppPaths::podcastsFolderKey, "/srv/podcasts");
    // A relocated run neither replaces nor clears the stored choice, so the normal setup finds it
    // unchanged afterwards.
    AppPaths::setDefaultPodcastsRoot(std::filesystem::path("/elsewhere"), defaults, relocated);
    AppPaths::setDefaultPodcastsRoot(std::nullopt, defaults, relocated);
    EXPECT_EQ(defaults.stringValue(AppPaths::podcastsFolderKey), "/srv/podcasts");
    // The root keeps its slash, as without it the path would be empty.
    EXPECT_EQ(AppPaths::plainPath("/"), "/");
}

}  // namespace
}  // namespace velmarin
