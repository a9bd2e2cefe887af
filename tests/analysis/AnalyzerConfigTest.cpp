/*
 * Checks the analyzer settings on their way from JSON to AnalyzerConfig and back to a file,
 * together with the dimensions they contain. fromJson and loadFrom refuse malformed settings,
 * while load falls back to the standard ones and leaves the bad file as it is. save refuses
 * settings that could not be read again, and moves an unreadable file aside before it writes. Many
 * tests rest on one rule: accepted settings must read back equal after a save, so keys and marks
 * have to reach their final form when first read.
 */
#include "analysis/AnalyzerConfig.h"

#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using nlohmann::json;
using Kind = AnalyzerDimension::Kind;
namespace fs = std::filesystem;

// Leaves out the id and the optional members, so the reader's defaults apply. As a result, two
// reads of the same object differ in their dimension ids.
json dimensionObject(std::string key, std::string label = "Label", std::string kind = "people") {
    return {{"key", std::move(key)}, {"label", std::move(label)}, {"kind", std::move(kind)}, {"instruction", "who"}};
}

// Merges at the top level: members in extra are added or replace those of the same name, nested
// values included. The object is a copy, so the caller's stays as it was.
json withFields(json object, const json& extra) {
    object.update(extra);
    return object;
}

// Creates the parent folder first, as the stream would not. The temporary stream is closed when
// the statement ends, so the file is complete on return, and binary mode keeps the bytes equal to
// the text that tests later compare.
void writeConfigText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) { return readFile(file); }

TEST(AnalyzerConfigTest, EmptyObjectReadsAsTheBareDefaults) {
    const auto config = AnalyzerConfig::fromJson(json::object());
    EXPECT_EQ(config.version, 1);
    EXPECT_EQ(config.showDescription, "");
    // These defaults are not the same as AnalyzerConfig::standard, which comes with three
    // dimensions.
    EXPECT_TRUE(config.dimensions.empty());
    EXPECT_EQ(config.promptOverride, std::nullopt);
    EXPECT_EQ(config.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(config.model, "claude-opus-5");
    EXPECT_EQ(config.effort, std::nullopt);
    EXPECT_EQ(config.solutionID, std::nullopt);
    EXPECT_EQ(config.maxTranscriptChars, 300000);
    EXPECT_TRUE(config.includeShowNotes);
    EXPECT_TRUE(config.aliases.empty());
    EXPECT_TRUE(config.episodeTypeRules.empty());
    EXPECT_EQ(config.episodeTypeInstruction, "");
}

TEST(AnalyzerConfigTest, DefaultModelFollowsTheProvider) {
    struct Case {
        const char* name;
        json object;
        LLMProviderKind provider;
        std::string model;
    };
    // The provider's default model stands in when the member is missing or null. An empty string
    // counts as a value and is kept, even though it names no model.
    const Case cases[] = {
        {"ollama without model", {{"provider", "ollama"}}, LLMProviderKind::ollama, "llama3.1"},
        {"manual without model", {{"provider", "manual"}}, LLMProviderKind::manual, "chatbot"},
        {"openAI with null model", {{"provider", "openAI"}, {"model", nullptr}}, LLMProviderKind::openAI, "gpt-5"},
        {"empty model stays empty", {{"provider", "ollama"}, {"model", ""}}, LLMProviderKind::ollama, ""},
    };
    for (const auto& c : cases) {
        const auto config = AnalyzerConfig::fromJson(c.object);
        EXPECT_EQ(config.provider, c.provider) << c.name;
        EXPECT_EQ(config.model, c.model) << c.name;
    }
}

TEST(AnalyzerConfigTest, TranscriptLimitBounds) {
    // Both ends belong to the range, so 0 is a legal limit and not a special case for the reader.
    for (std::int64_t accepted : {std::int64_t{0}, std::int64_t{100000000}}) {
        EXPECT_EQ(AnalyzerConfig::fromJson({{"maxTranscriptChars", accepted}}).maxTranscriptChars, accepted);
    }
    // These are the nearest values outside the range on either side.
    for (std::int64_t refused : {std::int64_t{-1}, std::int64_t{100000001}}) {
        try {
            AnalyzerConfig::fromJson({{"maxTranscriptChars", refused}});
            ADD_FAILURE() << refused << " accepted";
        } catch (const InvalidNumericValue& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Invalid transcript character limit: expected a count from 0 to 100000000.");
        }
    }
}

TEST(AnalyzerConfigTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* name;
        json object;
    };
    // Each row breaks one thing in otherwise acceptable settings. Nothing is converted or skipped:
    // the text "1" is no version number, "OpenAI" is not "openAI", and one incomplete dimension,
    // rule or allowlist entry makes the whole record unreadable.
    const Case cases[] = {
        {"not an object", json::array()},
        {"provider in other letter case", {{"provider", "OpenAI"}}},
        {"dimension without instruction", {{"dimensions", {{{"key", "a"}, {"label", "A"}, {"kind", "term"}}}}}},
        {"unknown kind", {{"dimensions", {dimensionObject("a", "A", "place")}}}},
        {"allowlist entry without description",
         {{"dimensions", {withFields(dimensionObject("a"), {{"allowlist", {{{"value", "x"}}}}})}}}},
        {"malformed solution UUID", {{"solutionID", "not-a-uuid"}}},
        {"rule without label", {{"episodeTypeRules", {{{"contains", "Bonus"}}}}}},
        {"version of the wrong type", {{"version", "1"}}},
        {"alias canonical not a string", {{"aliases", {{"hosts", {{"Bob", 3}}}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(AnalyzerConfig::fromJson(c.object)) << c.name;
    }
}

TEST(AnalyzerConfigTest, DimensionsAreReadWithNormalisedKeysAndTrimmedMarks) {
    json object = dimensionObject("Guest Names", "Guest Names");
    // Trimming comes first and gives "Yes, indeed"; the first eight characters of that are "Yes,
    // ind". Counting before trimming would spend two of the eight on the leading spaces.
    object["trueMark"] = "  Yes, indeed  ";
    object["falseMark"] = "   ";
    const auto config = AnalyzerConfig::fromJson({{"dimensions", {object}}});
    const auto& dimension = config.dimensions.at(0);
    EXPECT_EQ(dimension.key(), "guest_names");
    EXPECT_EQ(dimension.trueMark(), "Yes, ind");
    // A mark of nothing but spaces counts as not set, so the default cross is used.
    EXPECT_EQ(dimension.falseMark(), "\u274C");
    // The normalised key is what gets saved; the original spelling "Guest Names" survives only in
    // the label.
    EXPECT_EQ(config.toJson()["dimensions"][0]["key"], "guest_names");
}

TEST(AnalyzerConfigTest, KeyNormalisation) {
    struct Case {
        const char* text;
        const char* key;
    };
    // Letters are lowered, every run of other characters becomes a single underscore, and none
    // remains at either end: " -- Co-Hosts!! " gives "co_hosts". Letters outside ASCII are not
    // converted to a base letter, so "Ça va" loses its first one. Text without any letter or digit
    // gives an empty key.
    const Case cases[] = {
        {"Guest Names", "guest_names"}, {" -- Co-Hosts!! ", "co_hosts"}, {"\u00C7a va", "a_va"}, {"!!!", ""},
        {"Rating 2024", "rating_2024"}, {"\"x\": 1, \"y", "x_1_y"},
    };
    for (const auto& c : cases) EXPECT_EQ(AnalyzerDimension::normalizeKey(c.text), c.key) << c.text;

    // Keys set after construction are normalised as well: they go unescaped into the skeleton.
    AnalyzerDimension dimension({.key = "hosts", .label = "Hosts", .kind = Kind::people, .instruction = "who"});
    dimension.setKey("Bad\"Key");
    EXPECT_EQ(dimension.key(), "bad_key");
}

TEST(AnalyzerConfigTest, MarksKeepEightUserPerceivedCharacters) {
    // Flags are two scalars each; a family emoji is several joined ones.
    const std::string flags = "\U0001F1E9\U0001F1EA";
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += flags;
    EXPECT_EQ(AnalyzerDimension::mark(nine, "x"), nine.substr(0, flags.size() * 8));
    // The second argument is the fallback for text that is empty after trimming.
    EXPECT_EQ(AnalyzerDimension::mark("\n\t", "x"), "x");
}

// A cut that ends in white space is trimmed too, or the next read would trim
// it and the mark would change on every load.
TEST(AnalyzerConfigTest, AMarkCutInsideWhiteSpaceReadsBackTheSame) {
    struct Case {
        const char* name;
        const char* text;
        const char* mark;
    };
    // In the first row the eight characters are the check mark, "3 to 8" and a space; the space is
    // trimmed and seven remain. The cut does not move on to fill the gap. White space inside the
    // mark, such as the tab in "abc\tdef", is kept, and a no-break space at the end is trimmed
    // like any other.
    const Case cases[] = {
        {"cut after a space", "\u27053 to 8 of them)", "\u27053 to 8"},
        {"cut inside a run of spaces", "ab        cd", "ab"},
        {"cut after a no-break space", "  abcdefg\u00A0hi", "abcdefg"},
        {"cut after a line break", "abc\tdef\nxyz", "abc\tdef"},
        {"eight characters ending in a mark", "abcdefg\u2705 and more", "abcdefg\u2705"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mark = AnalyzerDimension::mark(c.text, "x");
        EXPECT_EQ(mark, c.mark);
        // Applying mark to its own result must change nothing, because every load applies it
        // again.
        EXPECT_EQ(AnalyzerDimension::mark(mark, "x"), mark);
    }
}

// Load, save and load again give the same settings for every stored fuzz
// input the reader accepts: nothing it holds is changed by a save.
TEST(AnalyzerConfigTest, EveryAcceptedCorpusInputReadsBackAsSaved) {
    TemporaryFolder folder("velmarin-test-");
    const fs::path corpus = fs::path(VELMARIN_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "AnalyzerConfig";
    std::size_t checked = 0;
    for (const auto& input : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(input.path().filename().string());
        // Works on a copy, since save writes to the path it is given and the corpus has to stay
        // unchanged.
        const fs::path file = folder.path() / "analyzer.json";
        // Overwriting is needed because the same file name is used for every input and the
        // previous round's file is still there.
        fs::copy_file(input.path(), file, fs::copy_options::overwrite_existing);
        std::optional<AnalyzerConfig> first;
        try {
            first = AnalyzerConfig::loadFrom(file);
            // Stays inside the try block: an input may be readable and still be refused by save,
            // and such an input is skipped like an unreadable one.
            first->save(file);
        } catch (const std::exception&) {
            continue;  // refused on reading, or refused to save: nothing was written
        }
        const auto second = AnalyzerConfig::loadFrom(file);
        // Compares the settings, not the file text, as a save may write the same settings in
        // another form than the input had.
        EXPECT_EQ(second, *first);
        second.save(file);
        EXPECT_EQ(AnalyzerConfig::loadFrom(file), second);
        ++checked;
    }
    // Without this count the test would pass even if every input had been refused and nothing
    // compared.
    EXPECT_GE(checked, 5u) << "the corpus holds settings the reader accepts";
}

TEST(AnalyzerConfigTest, SuggestsSpeakersByDefault) {
    struct Case {
        const char* key;
        const char* label;
        bool expected;
    };
    // Either the key or the label is enough, in any letter case: "Our GUESTS" counts although its
    // key is just "x". "panelists" counts but "panel" does not.
    const Case cases[] = {
        {"panelists", "Panelists", true},   {"panel", "Panel", false}, {"co_hosts", "Co-Hosts", true},
        {"ghost_stories", "Stories", true}, {"x", "Our GUESTS", true}, {"topics", "Topics", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnalyzerDimension::suggestsSpeakersByDefault(c.key, c.label), c.expected) << c.key;
    }
    // The object has no suggestsSpeakers member, so the reader works it out, here from the label
    // alone because the key "panel" would not do.
    const auto config = AnalyzerConfig::fromJson({{"dimensions", {dimensionObject("panel", "Panelists")}}});
    EXPECT_TRUE(config.dimensions.at(0).suggestsSpeakers);
}

TEST(AnalyzerConfigTest, RoundTripKeepsEverythingIncludingAnUnknownVersion) {
    // Sets every member to something other than its default where it can, so one that is lost in
    // writing shows up as a difference.
    json object = {
        {"version", 7},
        {"showDescription", "A show."},
        {"dimensions",
         {withFields(dimensionObject("hosts", "Hosts"),
                     {{"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
                      {"allowlist", {{{"value", "Ann"}, {"description", "the host"}}}},
                      {"isHidden", true},
                      {"suggestsSpeakers", false},
                      {"dropsParticipants", true},
                      {"showsColumn", true},
                      {"trueMark", "Y"},
                      {"falseMark", "N"}})}},
        {"promptOverride", "Be brief."},
        {"provider", "openAI"},
        {"model", "gpt-5-mini"},
        {"effort", "low"},
        {"solutionID", "0BD6B1F2-4D34-4C1C-9B4B-3C1A8A1A0001"},
        {"maxTranscriptChars", 5000},
        {"includeShowNotes", false},
        {"aliases", {{"hosts", {{"Bob", "Robert"}}}}},
        {"episodeTypeRules", {{{"id", nullptr}, {"label", "Bonus"}, {"contains", "bonus"}}}},
        {"episodeTypeInstruction", "Bonus or regular."},
    };
    const auto config = AnalyzerConfig::fromJson(object);
    EXPECT_EQ(config.version, 7);
    // The id was given in small letters and comes back in capitals.
    EXPECT_EQ(config.dimensions.at(0).id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const json written = config.toJson();
    EXPECT_EQ(written["version"], 7);
    EXPECT_EQ(written["solutionID"], "0BD6B1F2-4D34-4C1C-9B4B-3C1A8A1A0001");
    // Settings are compared here instead of the JSON, because the written form is not identical to
    // the input: the dimension's id, for one, has changed its letter case.
    EXPECT_EQ(AnalyzerConfig::fromJson(written), config);

    TemporaryFolder folder("velmarin-test-");
    // The test does not create the "podcast" folder, so save has to.
    const fs::path file = folder.path() / "podcast" / "analyzer.json";
    config.save(file);
    EXPECT_EQ(AnalyzerConfig::loadFrom(file), config);
}

TEST(AnalyzerConfigTest, OptionalKeysAreWrittenOnlyWhenSet) {
    const json written = AnalyzerConfig::standard("Show").toJson();
    // Unset members are left out entirely, not written as null.
    for (const char* key : {"promptOverride", "effort", "solutionID"}) EXPECT_FALSE(written.contains(key)) << key;
    for (const char* key : {"version", "showDescription", "dimensions", "provider", "model", "maxTranscriptChars",
                            "includeShowNotes", "aliases", "episodeTypeRules", "episodeTypeInstruction"}) {
        EXPECT_TRUE(written.contains(key)) << key;
    }
    EXPECT_FALSE(written["dimensions"][0].contains("allowlist"));
    // The eleven are id, key, label, kind, instruction, isHidden, suggestsSpeakers,
    // dropsParticipants, showsColumn, trueMark and falseMark. An allowlist would be the twelfth,
    // and a new member that is written unconditionally changes this number.
    EXPECT_EQ(written["dimensions"][0].size(), 11u);
}

TEST(AnalyzerConfigTest, DimensionWithoutIdGetsANewOneOnEveryRead) {
    const json object = {{"dimensions", {dimensionObject("hosts")}}};
    // Ids are not derived from the key, so a dimension keeps its identity between loads only once
    // the settings have been saved with an id.
    EXPECT_NE(AnalyzerConfig::fromJson(object).dimensions[0].id, AnalyzerConfig::fromJson(object).dimensions[0].id);
}

TEST(AnalyzerConfigTest, StandardSettings) {
    const auto config = AnalyzerConfig::standard("Show", "Jane Doe");
    EXPECT_EQ(config.showDescription, "Presented by Jane Doe.");
    // An empty author is treated like a missing one, which avoids a sentence that presents nobody.
    EXPECT_EQ(AnalyzerConfig::standard("Show", "").showDescription, "");
    EXPECT_EQ(AnalyzerConfig::standard("Show").showDescription, "");
    ASSERT_EQ(config.dimensions.size(), 3u);
    EXPECT_EQ(config.dimensions[0].key(), "hosts");
    EXPECT_EQ(config.dimensions[1].instruction, "any non-regular participants: guests, guest hosts, interviewees");
    EXPECT_EQ(config.dimensions[2].kind, Kind::term);
    EXPECT_TRUE(config.dimensions[0].suggestsSpeakers);
    EXPECT_TRUE(config.dimensions[1].suggestsSpeakers);
    EXPECT_FALSE(config.dimensions[2].suggestsSpeakers);
    // These are hosts and guests, the two that suggest speakers.
    EXPECT_EQ(config.participantDimensions().size(), 2u);
}

TEST(AnalyzerConfigTest, DerivedDimensionLists) {
    auto config = AnalyzerConfig::fromJson(
        {{"dimensions",
          {dimensionObject("hosts", "Hosts"),
           withFields(dimensionObject("mentioned", "Mentioned"), {{"dropsParticipants", true}}),
           withFields(dimensionObject("hidden", "Hidden", "term"), {{"isHidden", true}})}}});
    EXPECT_EQ(config.visibleDimensions().size(), 2u);
    ASSERT_EQ(config.participantDroppingDimensions().size(), 1u);
    EXPECT_EQ(config.participantDroppingDimensions()[0].key(), "mentioned");
    // Lookup goes by the exact key; neither the label nor another letter case finds the dimension.
    EXPECT_EQ(config.dimension("Hosts"), nullptr);
    ASSERT_NE(config.dimension("hosts"), nullptr);

    // An instruction of white space only counts as none.
    config.episodeTypeInstruction = " \n ";
    EXPECT_FALSE(config.asksEpisodeType());
    config.episodeTypeInstruction = "Bonus when the title says so.";
    EXPECT_TRUE(config.asksEpisodeType());
    // The key normalises to "episode_type", the name under which the parser returns the episode
    // type. With a dimension of that key present, the separate question is no longer asked, so the
    // two cannot claim the same entry.
    config.dimensions.push_back(AnalyzerDimension::fromJson(dimensionObject("Episode Type", "Type", "term")));
    EXPECT_FALSE(config.asksEpisodeType());
}

TEST(AnalyzerConfigTest, LoadIsLenientAndLeavesABadFileAlone) {
    TemporaryFolder folder("velmarin-test-");
    const auto standard = AnalyzerConfig::standard("Show", "Jane");
    // The lambda returns nothing, as ASSERT_EQ requires. A failed assertion leaves only the
    // lambda, which is enough to protect the access to the third dimension.
    const auto same = [&](const AnalyzerConfig& config) {
        // Dimension ids are random; compare everything else.
        EXPECT_EQ(config.showDescription, standard.showDescription);
        ASSERT_EQ(config.dimensions.size(), 3u);
        EXPECT_EQ(config.dimensions[2].key(), "topics");
    };
    // No file has been written yet, and a missing one also gives the standard settings.
    same(AnalyzerConfig::load(PodcastFolder(folder.path()), "Show", "Jane"));

    const fs::path file = folder.path() / "analyzer.json";
    // One text is broken JSON, one has a number out of range and one an unknown provider. All
    // three are handled alike by load.
    for (const std::string bad : {"{not json", R"({"maxTranscriptChars": -1})", R"({"provider": "gemini"})"}) {
        writeConfigText(file, bad);
        same(AnalyzerConfig::load(PodcastFolder(folder.path()), "Show", "Jane"));
        // Loading must not write the fallback over the file, or a user's faulty edit would be lost
        // before it could be corrected.
        EXPECT_EQ(readText(file), bad);
    }
    writeConfigText(file, R"({"provider": "ollama"})");
    // A readable file is used as it stands, with the reader's own defaults for what it lacks; the
    // standard settings are not merged in.
    EXPECT_EQ(AnalyzerConfig::load(PodcastFolder(folder.path()), "Show").model, "llama3.1");
}

TEST(AnalyzerConfigTest, SaveRefusesSettingsThatWouldNotReadBack) {
    TemporaryFolder folder("velmarin-test-");
    const fs::path file = folder.path() / "analyzer.json";
    auto good = AnalyzerConfig::standard("Show");
    // A recognisable model name, to prove later that the file on disk is still the first one
    // saved.
    good.model = "kept";
    good.save(file);

    for (std::int64_t limit : {std::int64_t{-1}, std::int64_t{100000001}}) {
        auto bad = good;
        bad.maxTranscriptChars = limit;
        EXPECT_THROW(bad.save(file), InvalidNumericValue) << limit;
        // The refusal must come before the old file is touched, so the good settings are still
        // readable afterwards.
        EXPECT_EQ(AnalyzerConfig::loadFrom(file).model, "kept");
    }
    auto fresh = good;
    fresh.maxTranscriptChars = -5;
    EXPECT_THROW(fresh.save(folder.path() / "other" / "analyzer.json"), InvalidNumericValue);
    // With no earlier file, a refused save leaves none behind.
    EXPECT_FALSE(fs::exists(folder.path() / "other" / "analyzer.json"));
}

TEST(AnalyzerConfigTest, SaveMovesAnUnreadableFileAsideFirst) {
    TemporaryFolder folder("velmarin-test-");
    const fs::path file = folder.path() / "analyzer.json";
    // Valid JSON, but the dimension lacks its kind and instruction, so the reader refuses it. Text
    // like this may hold a user's own work, which is why it is kept.
    const std::string handEdited = R"({"dimensions": [{"key": "hosts", "label": "Hosts"}], "aliases": {}})";
    writeConfigText(file, handEdited);

    // Passed to save explicitly so that the time in the new file name is known.
    const TimePoint now = *parseIsoDate("2026-12-16T19:09:24Z");
    const auto moved = AnalyzerConfig::standard("Show").save(file, now);
    // save returns the path of the file it moved aside, or std::nullopt when there was nothing to
    // move.
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->filename(), "analyzer.json.unreadable-20261216T190924Z");
    EXPECT_EQ(readText(*moved), handEdited);
    EXPECT_EQ(AnalyzerConfig::loadFrom(file).dimensions.size(), 3u);

    // A second bad file in the same second does not replace the first one kept.
    writeConfigText(file, "garbage");
    const auto again = AnalyzerConfig::standard("Show").save(file, now);
    ASSERT_TRUE(again.has_value());
    // The time in the name has only whole seconds, so a number is added when that name is already
    // taken.
    EXPECT_EQ(again->filename(), "analyzer.json.unreadable-20261216T190924Z-2");
    EXPECT_EQ(readText(*moved), handEdited);
    EXPECT_EQ(readText(*again), "garbage");

    // A readable file is simply replaced.
    EXPECT_EQ(AnalyzerConfig::standard("Show").save(file, now), std::nullopt);
}

}  // namespace
}  // namespace velmarin
