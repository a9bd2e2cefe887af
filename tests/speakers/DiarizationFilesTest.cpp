/*
 * Checks how one episode's diarization is written to a JSON file named after its stem, read back,
 * listed and removed. Several tests start from sampleRecord and compare what comes back, or damage
 * its JSON and see whether it still loads. Loading by stem gives an empty optional for a bad file,
 * while loading by path throws. The tests that need files each work in a temporary folder of their
 * own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "speakers/DiarizationFiles.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

Diarization sampleRecord() {
    Diarization d;
    d.episodeKey = "https://example.com/ep1.mp3";
    d.model = "sonquill-offline-vbx";
    d.createdAt = *parseIsoDate("2026-12-16T19:09:24Z");
    d.duration = 120.5;
    d.diarizeSeconds = 3.25;
    // The second turn starts where the first ends, and the cluster durations below agree with the
    // turns: 10.5 - 0 = 10.5 and 30 - 10.5 = 19.5.
    d.segments = {{"S1", 0, 10.5}, {"S2", 10.5, 30}};
    // S1 has none of the optional values and S2 has all of them, so one record covers both the
    // keys left out and the keys written.
    d.clusters = {{"S1", {0.6f, 0.8f, 0.0f}, 10.5, std::nullopt, std::nullopt, false, {}},
                  {"S2", {0.1f, -0.2f, 0.3f}, 19.5, Uuid::random(), 0.72, true, {Uuid::random()}}};
    return d;
}

void writeText(const fs::path& file, const std::string& text) {
    // An ofstream creates no folders, so the parent has to exist before the file is opened.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(DiarizationFilesTest, SaveAndLoadRoundTripWithSortedKeysAndOptionalKeysLeftOut) {
    TemporaryFolder temp("diar-");
    PodcastFolder folder(temp.path() / "podcast");
    const auto record = sampleRecord();
    const auto file = DiarizationFiles::url("abc", folder);
    EXPECT_EQ(file, temp.path() / "podcast" / "diarization" / "abc.json");
    DiarizationFiles::save(record, file);

    EXPECT_EQ(DiarizationFiles::load("abc", folder), record);
    const auto json = readJsonFile(file);
    const auto& plain = json["clusters"][0];
    // Empty optionals and an empty ruledOut leave no key, but confirmed is written even when it is
    // false.
    EXPECT_FALSE(plain.contains("ruledOut"));
    EXPECT_FALSE(plain.contains("globalSpeakerID"));
    EXPECT_FALSE(plain.contains("identityConfidence"));
    EXPECT_EQ(plain["confirmed"], false);
    const std::string text = readFile(file);
    // The order is looked up in the raw text because a parsed nlohmann::json object sorts its keys
    // itself and would hide how the file has them.
    EXPECT_LT(text.find("\"clusters\""), text.find("\"createdAt\""));
    EXPECT_LT(text.find("\"segments\""), text.find("\"version\""));
    // A float is written in its own shortest form, not its widened double.
    EXPECT_NE(text.find("0.1,"), std::string::npos) << text;
}

TEST(DiarizationFilesTest, MissingOptionalClusterKeysReadAsDefaults) {
    // Version 2 is kept as sent, the empty embedding is accepted and the unknown key "extra" is
    // ignored.
    const auto json = nlohmann::json::parse(
        R"({"version":2,"episodeKey":"k","model":"m","createdAt":"2026-01-01T00:00:00Z",
        "duration":1,"diarizeSeconds":0,"segments":[],"clusters":[{"localSpeakerID":"S1","embedding":[],"duration":0}],
        "extra":true})");
    const auto record = Diarization::fromJson(json);
    EXPECT_EQ(record.version, 2);
    ASSERT_EQ(record.clusters.size(), 1u);
    EXPECT_FALSE(record.clusters[0].confirmed);
    EXPECT_TRUE(record.clusters[0].ruledOut.empty());
    EXPECT_FALSE(record.clusters[0].globalSpeakerID);
    EXPECT_FALSE(record.clusters[0].identityConfidence);
}

// One change to the JSON of a valid record, and whether the result must still load. Working on the
// JSON lets a case drop keys or hold values that save would refuse.
struct Damage {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    bool readable;
};

TEST(DiarizationFilesTest, BoundsAndRequiredKeys) {
    // Limits are tried on both sides: 7 * 24 * 3600 = 604800 seconds passes and half a second more
    // fails, 4096 components pass and 4097 fail, 1.01 passes and 1.02 fails.
    const std::vector<Damage> cases = {
        {"duration at seven days", [](auto& j) { j["duration"] = 604800.0; }, true},
        {"duration half a second beyond", [](auto& j) { j["duration"] = 604800.5; }, false},
        {"negative duration", [](auto& j) { j["duration"] = -1.0; }, false},
        {"turn ending before it starts",
         [](auto& j) {
             // -0.0 compares equal to 0, so a check for negative values lets it through and the
             // case rests on the end lying before the start.
             j["segments"][0]["end"] = -0.0;
             j["segments"][0]["start"] = 1.0;
         },
         false},
        {"segment without start", [](auto& j) { j["segments"][0].erase("start"); }, false},
        {"no model key", [](auto& j) { j.erase("model"); }, false},
        {"no clusters key", [](auto& j) { j.erase("clusters"); }, false},
        {"4096 components", [](auto& j) { j["clusters"][0]["embedding"] = std::vector<float>(4096, 0.01f); }, true},
        {"4097 components", [](auto& j) { j["clusters"][0]["embedding"] = std::vector<float>(4097, 0.01f); }, false},
        {"component 1.01", [](auto& j) { j["clusters"][0]["embedding"][0] = 1.01; }, true},
        {"component 1.02", [](auto& j) { j["clusters"][0]["embedding"][0] = 1.02; }, false},
        {"confidence above 1", [](auto& j) { j["clusters"][1]["identityConfidence"] = 1.5; }, false},
        {"fractional seconds", [](auto& j) { j["createdAt"] = "2026-12-16T19:09:24.5Z"; }, false},
        {"bad UUID", [](auto& j) { j["clusters"][1]["globalSpeakerID"] = "nope"; }, false},
    };
    TemporaryFolder temp("diar-");
    PodcastFolder folder(temp.path());
    for (const auto& c : cases) {
        auto json = sampleRecord().toJson();
        c.change(json);
        const auto file = DiarizationFiles::url("e", folder);
        writeText(file, json.dump());
        EXPECT_EQ(DiarizationFiles::load("e", folder).has_value(), c.readable) << c.name;
        if (!c.readable) {
            EXPECT_ANY_THROW(DiarizationFiles::load(file)) << c.name;
        }
    }
}

TEST(DiarizationFilesTest, SaveStoresRawEmbeddingsAtUnitLengthSoTheyReadBack) {
    TemporaryFolder temp("diar-");
    PodcastFolder folder(temp.path());
    auto record = sampleRecord();
    record.clusters[0].embedding = {3.0f, 4.0f, 0.0f};  // as an engine gives them
    const auto file = DiarizationFiles::url("raw", folder);
    DiarizationFiles::save(record, file);
    const auto loaded = DiarizationFiles::load("raw", folder);
    ASSERT_TRUE(loaded);
    // {3, 4, 0} has length 5, so 3 / 5 = 0.6 and 4 / 5 = 0.8 are stored. Left unscaled, the 3
    // would break the component bound on reading.
    EXPECT_NEAR(loaded->clusters[0].embedding[0], 0.6f, 1e-6);
    EXPECT_NEAR(loaded->clusters[0].embedding[1], 0.8f, 1e-6);
    // A unit vector is stored exactly as given.
    EXPECT_EQ(loaded->clusters[1].embedding, record.clusters[1].embedding);

    // 700000 seconds is beyond the 604800 allowed. The save throws, and the file of the first save
    // is still there with its 120.5 seconds.
    record.duration = 700000;
    EXPECT_THROW(DiarizationFiles::save(record, file), InvalidNumericValue);
    EXPECT_EQ(DiarizationFiles::load("raw", folder)->duration, 120.5);
}

TEST(DiarizationFilesTest, ListingAndRemoval) {
    TemporaryFolder temp("diar-");
    PodcastFolder folder(temp.path());
    EXPECT_TRUE(DiarizationFiles::allPaths(folder).empty());
    for (const char* name : {"b0.json", "a1.json", "c.JSON", "d.json.tmp", ".h.json", ".json"})
        writeText(folder.diarizationDirectory() / name, "{}");
    fs::create_directories(folder.diarizationDirectory() / "sub");
    writeText(folder.diarizationDirectory() / "sub" / "x.json", "{}");
    // Three of the six names qualify, in sorted order. The extension is matched with its case, so
    // c.JSON is out; d.json.tmp ends in .tmp; and std::filesystem sees ".json" as a name without
    // an extension. The subfolder is not searched.
    const auto urls = DiarizationFiles::allPaths(folder);
    std::vector<std::string> names;
    for (const auto& u : urls) names.push_back(u.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{".h.json", "a1.json", "b0.json"}));

    EXPECT_NO_THROW(DiarizationFiles::remove("missing", folder));
    DiarizationFiles::remove("a1", folder);
    EXPECT_FALSE(fs::exists(folder.diarizationDirectory() / "a1.json"));
}

TEST(DiarizationFilesTest, SpeakersByDurationAndLabels) {
    Diarization d;
    // S2 and S3 tie at 9 seconds and S2 comes first; S1 with 5 is last. Labels count from 1 in
    // that order, so S1 is "Speaker 3".
    d.clusters = {{"S1", {}, 5}, {"S2", {}, 9}, {"S3", {}, 9}};
    EXPECT_EQ(d.speakersByDuration(), (std::vector<std::string>{"S2", "S3", "S1"}));
    EXPECT_EQ(d.label("S1"), "Speaker 3");
    EXPECT_EQ(d.label(""), "Unknown");
    EXPECT_EQ(d.label("S9"), "S9");
}

}  // namespace
}  // namespace velmarin
