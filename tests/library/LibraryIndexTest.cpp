/*
 * Checks how the list of podcasts is read from and written to its JSON file: defaults when there
 * is no file, the exact text of a saved one, and refusal of damaged ones. Each test works in a
 * temporary folder of its own, either writing JSON by hand and loading it or saving an index and
 * reading it back.
 */
#include "library/LibraryIndex.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmarin {
namespace {

using namespace std::chrono;

// Entries share one id and differ in slug, title, folder and time. The id is given in lower case,
// which lets the round trip show that saving writes it in upper case.
LibraryEntry entry(const char* slug, Instant addedAt) {
    return LibraryEntry{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), slug, std::string("Title ") + slug,
                        std::string("/data/") + slug, addedAt};
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before a test loads it.
void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

class LibraryIndexTest : public ::testing::Test {
protected:
    // Has to stay declared before file, whose initial value uses it.
    TemporaryFolder temporary{"velmarin-index-test-"};
    std::filesystem::path file = temporary.path() / "library.json";
};

TEST_F(LibraryIndexTest, MissingFileIsAnEmptyLibraryAndWritesNothing) {
    const auto index = LibraryIndex::load(file);
    EXPECT_EQ(index.version, 1);
    EXPECT_TRUE(index.podcasts.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LibraryIndexTest, RoundTripKeepsOrderAndTruncatesToWholeSeconds) {
    const Instant whole = Instant(sys_days(2025y / March / 9) + 14h + 5min);
    LibraryIndex index;
    // Slugs out of alphabetical order show that nothing sorts the entries; the 250 ms show what
    // saving does to a fraction.
    index.podcasts = {entry("b", whole + 250ms), entry("a", whole)};
    // Neither parent folder exists yet, so save() has to create them.
    const auto nested = temporary.path() / "new" / "folder" / "library.json";
    index.save(nested);

    const std::string text = readFile(nested);
    EXPECT_NE(text.find("\"addedAt\": \"2025-03-09T14:05:00Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"id\": \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""), std::string::npos) << text;
    // Keys come out in alphabetical order, at the top level and inside an entry.
    EXPECT_LT(text.find("\"podcasts\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"addedAt\""), text.find("\"folderPath\""));

    const auto loaded = LibraryIndex::load(nested);
    ASSERT_EQ(loaded.podcasts.size(), 2u);
    EXPECT_EQ(loaded.podcasts[0].slug, "b");
    EXPECT_EQ(loaded.podcasts[1].slug, "a");
    EXPECT_EQ(loaded.podcasts[0].addedAt, whole);
    EXPECT_NE(loaded, index);  // the fraction of a second is gone
    EXPECT_EQ(loaded.podcasts[1], index.podcasts[1]);
}

TEST_F(LibraryIndexTest, AnyVersionIsKeptThroughASave) {
    // A version other than 1 is neither refused nor reset to 1. The unknown key in the entry
    // doesn't stop the load either.
    for (std::int64_t version : {2, 0, -1}) {
        write(file, R"({"version": )" + std::to_string(version) +
                        R"(, "podcasts": [{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "slug": "a",
                           "title": "A", "folderPath": "/a", "addedAt": "2025-03-09T14:05:00Z", "extra": 1}]})");
        auto index = LibraryIndex::load(file);
        EXPECT_EQ(index.version, version);
        index.save(file);
        EXPECT_EQ(LibraryIndex::load(file).version, version);
    }
}

TEST_F(LibraryIndexTest, DamagedFilesFailAsAWhole) {
    const std::string good = R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "slug": "a", "title": "A",
                                "folderPath": "/a", "addedAt": "2025-03-09T14:05:00Z"})";
    struct Case {
        const char* name;
        std::string text;
    };
    // One bad entry fails the whole load: in the missing addedAt case the first podcast is good,
    // yet it isn't returned alone.
    const Case cases[] = {
        {"empty object", "{}"},
        {"no podcasts", R"({"version": 1})"},
        {"fractional version", R"({"version": 1.5, "podcasts": []})"},
        {"missing addedAt", R"({"version": 1, "podcasts": [)" + good +
                                R"(, {"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "slug": "b", "title": "B",
                                     "folderPath": "/b"}]})"},
        {"fractional seconds", R"({"version": 1, "podcasts": [{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                                   "slug": "a", "title": "A", "folderPath": "/a",
                                   "addedAt": "2025-03-09T14:05:00.5Z"}]})"},
        {"bad uuid", R"({"version": 1, "podcasts": [{"id": "nope", "slug": "a", "title": "A",
                         "folderPath": "/a", "addedAt": "2025-03-09T14:05:00Z"}]})"},
        {"title not text", R"({"version": 1, "podcasts": [{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                               "slug": "a", "title": 3, "folderPath": "/a", "addedAt": "2025-03-09T14:05:00Z"}]})"},
    };
    for (const auto& c : cases) {
        write(file, c.text);
        EXPECT_THROW(LibraryIndex::load(file), LibraryIndexDecodingError) << c.name;
    }
    // Text that isn't JSON gives a different exception from JSON of the wrong shape, so callers
    // can tell the two apart.
    write(file, "{not json");
    EXPECT_THROW(LibraryIndex::load(file), JsonReadError);
}

}  // namespace
}  // namespace velmarin
