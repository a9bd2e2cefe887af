/*
 * Checks the stored analysis record: reading it from JSON, writing it back, the limits on its
 * counts, and saving, loading, listing and removing its files. Cases start from one complete
 * record and change single members of it, so a row shows only what differs. Reading is strict,
 * with defaults for a few members. A file loaded by its path reports a bad record by throwing,
 * whereas loading by name within a podcast folder treats it as absent.
 */
#include "analysis/Analysis.h"

#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Holds the exact form the writer produces, because ReadsAndWritesEveryField compares toJson with
// it; a newly written member has to be added here too. The empty list is spelled json::array()
// since empty braces would not make an array.
json recordObject() {
    return {
        {"version", 1},
        {"episodeKey", "https://example.com/ep1.mp3"},
        {"episodeTitle", "Episode 1"},
        {"publishedAt", "2025-03-14T09:26:53Z"},
        {"createdAt", "2025-03-15T10:00:00Z"},
        {"provider", "openAI"},
        {"model", "gpt-5"},
        {"promptFingerprint", "0123456789abcdef"},
        {"inputTokens", 1200},
        {"outputTokens", 80},
        {"transcriptChars", 4800},
        {"transcriptTruncated", false},
        {"speakerLabelled", true},
        {"values", {{"hosts", {"Anna", "Ben"}}, {"rating", {"4.5"}}, {"topics", json::array()}}},
        {"rawResponse", "{\"hosts\": [\"Anna\", \"Ben\"]}"},
    };
}

// Changes apply to the top level only: a row that gives "values" replaces the whole object, not
// one dimension in it. The text "<absent>" removes a member, while nullptr stores a JSON null, so
// missing and null can be tested apart. The record is taken by value, which leaves the caller's
// copy alone.
json with(json object, const json& changes) {
    for (const auto& [key, value] : changes.items()) {
        if (value.is_string() && value == "<absent>") {
            object.erase(key);
        } else {
            object[key] = value;
        }
    }
    return object;
}

TEST(AnalysisTest, ReadsAndWritesEveryField) {
    const auto analysis = Analysis::fromJson(recordObject());
    EXPECT_EQ(analysis.provider, LLMProviderKind::openAI);
    EXPECT_EQ(analysis.publishedAt, parseIsoDate("2025-03-14T09:26:53Z"));
    EXPECT_TRUE(analysis.speakerLabelled);
    EXPECT_EQ(analysis.valuesFor("hosts"), (std::vector<std::string>{"Anna", "Ben"}));
    // An unknown dimension gives an empty list instead of an error.
    EXPECT_EQ(analysis.valuesFor("missing"), std::vector<std::string>{});
    EXPECT_EQ(analysis.toJson(), recordObject());
}

TEST(AnalysisTest, ReaderDefaults) {
    struct Case {
        const char* name;
        json changes;
        std::int64_t version;
        bool hasDate;
        bool speakerLabelled;
    };
    const Case cases[] = {
        {"no version reads as 1", {{"version", "<absent>"}}, 1, true, true},
        {"null version reads as 1", {{"version", nullptr}}, 1, true, true},
        {"version 7 is kept", {{"version", 7}}, 7, true, true},
        {"null date reads as none", {{"publishedAt", nullptr}}, 1, false, true},
        {"no speakerLabelled reads as false", {{"speakerLabelled", "<absent>"}}, 1, true, false},
    };
    for (const auto& c : cases) {
        const auto analysis = Analysis::fromJson(with(recordObject(), c.changes));
        EXPECT_EQ(analysis.version, c.version) << c.name;
        EXPECT_EQ(analysis.publishedAt.has_value(), c.hasDate) << c.name;
        EXPECT_EQ(analysis.speakerLabelled, c.speakerLabelled) << c.name;
        // Defaults filled in while reading must survive a write and a second read.
        EXPECT_EQ(Analysis::fromJson(analysis.toJson()), analysis) << c.name;
    }
    const auto written = Analysis::fromJson(with(recordObject(), {{"publishedAt", nullptr}, {"version", 7}})).toJson();
    // A missing date is left out of the written record, not written as null.
    EXPECT_FALSE(written.contains("publishedAt"));
    EXPECT_EQ(written["version"], 7);
}

TEST(AnalysisTest, UnreadableRecords) {
    struct Case {
        const char* name;
        json changes;
    };
    // Defaults are the exception: a missing speakerLabelled reads as false, but a missing
    // transcriptTruncated makes the record unreadable. Provider names must match in letter case,
    // and dates are accepted in whole seconds only.
    const Case cases[] = {
        {"no transcriptTruncated", {{"transcriptTruncated", "<absent>"}}},
        {"null episode key", {{"episodeKey", nullptr}}},
        {"provider in other letter case", {{"provider", "openai"}}},
        {"unknown provider", {{"provider", "gemini"}}},
        {"count as text", {{"inputTokens", "12"}}},
        {"value that is not a string", {{"values", {{"rating", {4.5}}}}}},
        {"values not an object", {{"values", json::array()}}},
        {"date with a fraction", {{"createdAt", "2025-03-15T10:00:00.5Z"}}},
        {"no raw response", {{"rawResponse", "<absent>"}}},
    };
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(Analysis::fromJson(with(recordObject(), c.changes))) << c.name;
    }
}

TEST(AnalysisTest, CountBounds) {
    struct Case {
        const char* key;
        const char* field;
    };
    const Case cases[] = {
        {"inputTokens", "analysis input tokens"},
        {"outputTokens", "analysis output tokens"},
        {"transcriptChars", "analysis transcript characters"},
    };
    // Both ends of the range are allowed, so 0 and 1000000000 pass, and the numbers next to them
    // outside the range are refused.
    for (const auto& c : cases) {
        EXPECT_NO_THROW(Analysis::fromJson(with(recordObject(), {{c.key, 0}}))) << c.key;
        EXPECT_NO_THROW(Analysis::fromJson(with(recordObject(), {{c.key, 1000000000}}))) << c.key;
        for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{1000000001}}) {
            try {
                Analysis::fromJson(with(recordObject(), {{c.key, bad}}));
                ADD_FAILURE() << c.key << " " << bad << " accepted";
            } catch (const InvalidNumericValue& error) {
                EXPECT_EQ(std::string(error.what()),
                          std::string("Invalid ") + c.field + ": expected a count from 0 to 1000000000.");
            }
        }
    }
    // Only the first failing count is named.
    try {
        Analysis::fromJson(with(recordObject(), {{"outputTokens", -1}, {"transcriptChars", -1}}));
        FAIL();
    } catch (const InvalidNumericValue& error) {
        // Output tokens are checked before transcript characters, so with both at -1 the error
        // names the former.
        EXPECT_EQ(error.field(), "analysis output tokens");
    }
}

TEST(AnalysisTest, StoredValuesAreMendedButKeepTheirPlace) {
    const auto analysis = Analysis::fromJson(
        with(recordObject(), {{"values", {{"hosts", {"Anna\nBerg", "\x01", "Ben"}}}}}));
    // Stored values are mended but not cleaned as a model's answer is. The lone control character
    // becomes an empty string that still holds the second place, so "Ben" stays third.
    EXPECT_EQ(analysis.valuesFor("hosts"), (std::vector<std::string>{"Anna Berg", "", "Ben"}));
}

TEST(AnalysisTest, EqualityComparesArraysInOrder) {
    const auto a = Analysis::fromJson(recordObject());
    const auto b = Analysis::fromJson(with(
        recordObject(), {{"values", {{"hosts", {"Ben", "Anna"}}, {"rating", {"4.5"}}, {"topics", json::array()}}}}));
    // The two records hold the same hosts in a different order, and that alone makes them unequal.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Analysis::fromJson(recordObject()));
}

TEST(AnalysisFilesTest, SaveLoadAndRemove) {
    TemporaryFolder root("velmarin-test-");
    const auto analysis = Analysis::fromJson(recordObject());
    const fs::path file = AnalysisFiles::url("0123456789abcdef0123", PodcastFolder(root.path()));
    EXPECT_EQ(file, root.path() / "analysis" / "0123456789abcdef0123.json");

    // A file that does not exist loads as nothing, not as an error.
    EXPECT_EQ(AnalysisFiles::load("0123456789abcdef0123", PodcastFolder(root.path())), std::nullopt);
    AnalysisFiles::save(analysis, file);
    EXPECT_EQ(AnalysisFiles::load(file), analysis);
    EXPECT_EQ(AnalysisFiles::load("0123456789abcdef0123", PodcastFolder(root.path())), analysis);
    // Keys sorted, dimension keys included.
    const std::string text = readFile(file);
    EXPECT_LT(text.find("\"createdAt\""), text.find("\"episodeKey\""));
    // The raw response also mentions hosts, but its quotes are escaped in the file, so a backslash
    // precedes the closing quote and the search does not find it there.
    EXPECT_LT(text.find("\"hosts\""), text.find("\"rating\""));

    AnalysisFiles::remove("0123456789abcdef0123", PodcastFolder(root.path()));
    EXPECT_FALSE(fs::exists(file));
    // Removing a record that is already gone is accepted quietly.
    EXPECT_NO_THROW(AnalysisFiles::remove("0123456789abcdef0123", PodcastFolder(root.path())));
}

TEST(AnalysisFilesTest, UnreadableFilesLoadAsNothing) {
    TemporaryFolder root("velmarin-test-");
    const fs::path file = AnalysisFiles::url("stem", PodcastFolder(root.path()));
    // An output stream does not create missing folders, so the folder has to exist before the file
    // is written.
    fs::create_directories(file.parent_path());
    for (const std::string& text :
         std::vector<std::string>{"{", "[]", with(recordObject(), {{"inputTokens", -1}}).dump(),
                                  with(recordObject(), {{"transcriptTruncated", "<absent>"}}).dump()}) {
        // The stream is a temporary, closed at the end of the statement, so the text is on file
        // before the loads below read it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(AnalysisFiles::load("stem", PodcastFolder(root.path())), std::nullopt) << text;
        // The same file throws when loaded by path, so a caller that needs the reason can get it.
        EXPECT_ANY_THROW(AnalysisFiles::load(file)) << text;
    }
}

TEST(AnalysisFilesTest, ListsJsonFilesByName) {
    TemporaryFolder root("velmarin-test-");
    // The analysis folder does not exist yet, and that counts as an empty list.
    EXPECT_TRUE(AnalysisFiles::allPaths(PodcastFolder(root.path())).empty());
    const fs::path folder = root.path() / "analysis";
    fs::create_directories(folder);
    // The extension must be lower-case, which excludes c.JSON. The content "{}" is no valid
    // record, yet the files are listed: listing does not read them. B.json and b.json are separate
    // files only on a case-sensitive file system.
    for (const char* name : {"b.json", "a.json", "c.JSON", "notes.txt", "B.json"}) {
        std::ofstream(folder / name) << "{}";
    }
    std::vector<std::string> names;
    for (const auto& url : AnalysisFiles::allPaths(PodcastFolder(root.path())))
        names.push_back(url.filename().string());
    // Names are ordered by character code, where capitals come before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"B.json", "a.json", "b.json"}));
}

}  // namespace
}  // namespace velmarin
