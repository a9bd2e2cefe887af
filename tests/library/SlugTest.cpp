#include "library/Slug.h"
#include "store/PodcastFolder.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace velmarin {
namespace {

TEST(SlugTest, MakeFromTitles) {
    const std::string fiftyNine(59, 'a');
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", "", "podcast"},
        {"only punctuation", "!!! ???", "podcast"},
        {"outer spaces and doubled inner", "  Hello,  World!  ", "hello-world"},
        {"diacritics", "Caf\u00e9 Ol\u00e9", "cafe-ole"},
        {"numbers and punctuation", "Episode #12: Part 2", "episode-12-part-2"},
        {"other script", "\u041c\u043e\u0441\u043a\u0432\u0430", "moskva"},
        {"one over the limit", fiftyNine + " xyz", fiftyNine + "-x"},
        {"reserved word stays a slug", "Models", "models"},
    };
    for (const auto& c : cases) EXPECT_EQ(Slug::make(c.title, Slug::libraryMaxLength), c.expected) << c.name;
    EXPECT_EQ(Slug::make(fiftyNine + " xyz", 60).size(), 61u);
}

TEST(SlugTest, UniqueSkipsTakenAndReservedNames) {
    const std::set<std::string> taken = {"news", "news-2"};
    auto isTaken = [&](std::string_view name) { return taken.count(std::string(name)) > 0; };
    EXPECT_EQ(Slug::unique("news", isTaken), "news-3");
    EXPECT_EQ(Slug::unique("news", [](std::string_view) { return false; }), "news");
    // Names the application keeps beside library.json are never podcast folders.
    for (const char* name : {"models", "logs", "remote-jobs", "instance-id"})
        EXPECT_EQ(Slug::unique(name, [](std::string_view) { return false; }), std::string(name) + "-2") << name;
    EXPECT_TRUE(Slug::isReserved("library.json"));
    EXPECT_TRUE(Slug::isReserved("ai-solutions.json"));
    EXPECT_FALSE(Slug::isReserved("library-json"));
}

TEST(PodcastFolderTest, LayoutAndCreation) {
    TemporaryFolder temporary("velmarin-folder-test-");
    const PodcastFolder folder(temporary.path() / "news");
    EXPECT_FALSE(folder.exists());
    EXPECT_EQ(folder.storePath(), temporary.path() / "news" / "podcast.store");
    EXPECT_EQ(folder.unmatchedImportsDirectory(), temporary.path() / "news" / "import-unmatched");
    folder.createDirectories();
    EXPECT_TRUE(folder.exists());
    for (const auto& sub : folder.subdirectories()) EXPECT_TRUE(std::filesystem::is_directory(sub)) << sub;
    EXPECT_FALSE(std::filesystem::exists(folder.summariesDirectory()));
    folder.createDirectories();  // again: existing folders are fine
}

TEST(PodcastFolderTest, PlainFileIsNotAFolder) {
    TemporaryFolder temporary("velmarin-folder-test-");
    const auto file = temporary.path() / "plain";
    std::ofstream(file) << "x";
    const PodcastFolder folder(file);
    EXPECT_FALSE(folder.exists());
    EXPECT_THROW(folder.createDirectories(), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(file / "audio"));
}

}  // namespace
}  // namespace velmarin
