/*
 * Exercises writing, copying and reading files so that a target holds either its old contents or
 * the complete new ones. Most tests write into a temporary folder, read the result back and then
 * count or list the folder's entries, which shows whether a temporary file was left behind.
 * Failures are told apart by type: filesystem_error for the file system, JsonWriteError for values
 * that cannot be stored, JsonReadError for contents that cannot be parsed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Counts direct children only, so a folder with contents counts as one entry. Throws if the folder
// cannot be opened.
std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(JsonFile, WritesSortedPrettyJsonIntoANewFolderAndReadsItBack) {
    TemporaryFolder temp("velmarin-test-");
    // The write has to create the folders "a" and "b" itself.
    const auto file = temp.path() / "a" / "b" / "library.json";
    json value = json::parse(R"({"zeta": 1, "alpha": {"y": [1, 2], "x": "é"}, "version": 1})");

    writeJsonFileAtomically(file, value);

    // The exact bytes matter: sorted keys, two-space indents, é kept as UTF-8 instead of an
    // escape, and a final newline.
    EXPECT_EQ(readFile(file), "{\n"
                              "  \"alpha\": {\n"
                              "    \"x\": \"é\",\n"
                              "    \"y\": [\n"
                              "      1,\n"
                              "      2\n"
                              "    ]\n"
                              "  },\n"
                              "  \"version\": 1,\n"
                              "  \"zeta\": 1\n"
                              "}\n");
    EXPECT_EQ(readJsonFile(file), value);
    EXPECT_EQ(entryCount(file.parent_path()), 1u) << "no temporary file may be left beside the target";
}

TEST(JsonFile, ReplacingAFileLeavesOnlyTheNewContents) {
    TemporaryFolder temp("velmarin-test-");
    const auto file = temp.path() / "settings.json";
    // The long text goes first, so that any bytes surviving from it would spoil the short file.
    writeJsonFileAtomically(file, json{{"long", std::string(5000, 'x')}});
    writeJsonFileAtomically(file, json{{"short", 1}});
    EXPECT_EQ(readJsonFile(file), (json{{"short", 1}}));
}

TEST(JsonFile, RefusesValuesThatWouldNotReadBackAndKeepsTheOldFile) {
    // JSON has no spelling for NaN or infinity, and the library's dump writes them as null, so
    // without a check the file would read back as a different value. The last row fails for
    // another reason: the byte C3 opens a two-byte UTF-8 sequence, which 28 cannot continue.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        json value;
    } cases[] = {
        {"NaN at top level", json(nan)},
        {"infinity in an object", json{{"a", json{{"b", inf}}}}},
        {"negative infinity in an array", json{{"list", json::array({1.0, -inf})}}},
        {"invalid UTF-8 in a string", json{{"title", std::string("bad \xC3\x28 text")}}},
    };
    TemporaryFolder temp("velmarin-test-");
    const auto file = temp.path() / "record.json";
    writeJsonFileAtomically(file, json{{"kept", true}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(writeJsonFileAtomically(file, c.value), JsonWriteError);
        // Checked after every refusal, since the old file must survive each one.
        EXPECT_EQ(readJsonFile(file), (json{{"kept", true}}));
    }
    EXPECT_EQ(entryCount(temp.path()), 1u);
}

TEST(JsonFile, AFailedReplaceRemovesItsTemporaryFile) {
    TemporaryFolder temp("velmarin-test-");
    // A non-empty folder in the target's place makes the final rename fail.
    const auto target = temp.path() / "record.json";
    fs::create_directories(target / "inside");
    EXPECT_THROW(writeFileAtomically(target, "{}"), fs::filesystem_error);
    // Only the folder "record.json" remains, so the temporary file went away although the rename
    // failed.
    EXPECT_EQ(entryCount(temp.path()), 1u);
    EXPECT_TRUE(fs::is_directory(target / "inside"));

    // A regular file where the folder should be.
    writeFileAtomically(temp.path() / "plain", "x");
    EXPECT_THROW(writeFileAtomically(temp.path() / "plain" / "record.json", "{}"), fs::filesystem_error);
}

TEST(JsonFile, CopyReplacesTheTargetWholeOrNotAtAll) {
    TemporaryFolder temp("velmarin-test-");
    const auto source = temp.path() / "source.bin";
    const auto target = temp.path() / "target.bin";
    // 3 << 20 is 3,145,728 bytes, enough to show up a copy that stops early.
    writeFileAtomically(source, std::string(3 << 20, 'n'));
    writeFileAtomically(target, "old");
    copyFileAtomically(source, target);
    EXPECT_EQ(readFile(target), std::string(3 << 20, 'n'));

    writeFileAtomically(target, "old");
    EXPECT_THROW(copyFileAtomically(temp.path() / "missing.bin", target), fs::filesystem_error);
    // Unlike the JSON write into a new folder above, a copy does not create the target's folder.
    EXPECT_THROW(copyFileAtomically(source, temp.path() / "no-folder" / "target.bin"), fs::filesystem_error);
    EXPECT_EQ(readFile(target), "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"source.bin", "target.bin"}));
}

TEST(JsonFile, TemporaryNamesAreUniqueAndRecognised) {
    const auto first = temporaryFileName("artwork.jpg");
    EXPECT_NE(first, temporaryFileName("artwork.jpg"));
    EXPECT_TRUE(isTemporaryFileName(first));
    // Near misses: no temporary form at all, another suffix, no UUID after the marker, and a UUID
    // but no leading dot.
    for (const char* name : {"artwork.jpg", ".artwork.jpg.partial", ".a.tmp-not-a-uuid-at-all-not-a-uuid-at-al",
                             "a.tmp-0B0B0B0B-0000-4000-8000-000000000002"})
        EXPECT_FALSE(isTemporaryFileName(name)) << name;
}

TEST(JsonFile, ReadTellsAMissingFileFromADamagedOne) {
    TemporaryFolder temp("velmarin-test-");
    // Caught by hand instead of with EXPECT_THROW, because the error code has to be examined too.
    try {
        readJsonFile(temp.path() / "missing.json");
        FAIL() << "expected an error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    writeFileAtomically(temp.path() / "damaged.json", "{\"version\": 1,");
    EXPECT_THROW(readJsonFile(temp.path() / "damaged.json"), JsonReadError);
    // The first two numbers overflow a double and the third text holds a byte that never occurs in
    // UTF-8; each must be reported as a read error, not as an infinity or altered text.
    for (const char* contents : {"{\"duration\": 1e400}", "[-1e999]", "{\"a\": \"\xff\"}"}) {
        writeFileAtomically(temp.path() / "odd.json", contents);
        EXPECT_THROW(readJsonFile(temp.path() / "odd.json"), JsonReadError) << contents;
    }
}

}  // namespace
}  // namespace velmarin
