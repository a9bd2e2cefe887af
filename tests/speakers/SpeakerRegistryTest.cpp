#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "speakers/SpeakerRegistry.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

GlobalSpeaker::Reference ref(std::string stem, double duration, std::vector<float> embedding = {1, 0}) {
    return {std::move(embedding), std::move(stem), duration};
}

GlobalSpeaker named(std::string name) { return {Uuid::random(), std::move(name), {}, *parseIsoDate("2026-01-02T03:04:05Z")}; }

TEST(SpeakerRegistryTest, NamesMatchFoldedAndCollapsedButNotAcrossHyphens) {
    SpeakerRegistry registry;
    registry.speakers.push_back(named("Zoë Martín"));
    EXPECT_TRUE(registry.speakerNamed("  zoe   MARTIN "));
    EXPECT_FALSE(registry.speakerNamed("zoe-martin"));

    const auto created = registry.speakerCreatingNamed(" Ada  Lovelace ");
    EXPECT_EQ(created.name, "Ada  Lovelace");
    EXPECT_EQ(registry.speakers.size(), 2u);
    EXPECT_EQ(registry.speakerCreatingNamed("ada lovelace").id, created.id);
    EXPECT_EQ(registry.speakers.size(), 2u);
}

TEST(SpeakerRegistryTest, ReferencesKeepOnePerStemAndTheTwentyLongest) {
    GlobalSpeaker speaker = named("A");
    for (int i = 0; i < 20; ++i) speaker.addReference(ref("s" + std::to_string(i), 10 + i));

    speaker.addReference(ref("s3", 1));  // same stem, shorter: replaces and moves to the end
    ASSERT_EQ(speaker.references.size(), 20u);
    EXPECT_EQ(speaker.references.back().stem, "s3");
    EXPECT_EQ(speaker.references.back().duration, 1);

    auto tie = speaker;
    tie.addReference(ref("new", 1));  // ties the shortest: the newcomer goes
    ASSERT_EQ(tie.references.size(), 20u);
    EXPECT_TRUE(std::none_of(tie.references.begin(), tie.references.end(), [](auto& r) { return r.stem == "new"; }));
    EXPECT_TRUE(std::is_sorted(tie.references.begin(), tie.references.end(),
                               [](auto& a, auto& b) { return a.duration > b.duration; }));

    speaker.addReference(ref("long", 99));
    ASSERT_EQ(speaker.references.size(), 20u);
    EXPECT_EQ(speaker.references.front().stem, "long");
    EXPECT_TRUE(std::none_of(speaker.references.begin(), speaker.references.end(), [](auto& r) { return r.stem == "s3"; }));
}

TEST(SpeakerRegistryTest, MergeFoldsReferencesIntoTheTargetAndDropsTheSource) {
    SpeakerRegistry registry;
    auto a = named("A"), b = named("B");
    a.references = {ref("x", 5, {0, 1}), ref("y", 6)};
    b.references = {ref("x", 9)};
    registry.speakers = {a, b};
    const auto before = registry;
    registry.merge(a.id, a.id);
    registry.merge(a.id, Uuid::random());
    EXPECT_EQ(registry, before);

    registry.merge(a.id, b.id);
    ASSERT_EQ(registry.speakers.size(), 1u);
    EXPECT_EQ(registry.speakers[0].id, b.id);
    EXPECT_EQ(registry.speakers[0].name, "B");
    ASSERT_EQ(registry.speakers[0].references.size(), 2u);
    EXPECT_EQ(registry.speakers[0].references[0], ref("x", 5, {0, 1}));  // the source's voice of that stem wins
    EXPECT_EQ(registry.speakers[0].references[1].stem, "y");
}

TEST(SpeakerRegistryTest, AbsorbMatchesByNameThenByIdElseAppends) {
    SpeakerRegistry registry;
    auto kept = named("Kim Lee");
    auto renamed = named("Old Name");
    registry.speakers = {kept, renamed};

    SpeakerRegistry incoming;
    auto sameName = named("kim  lee");
    sameName.references = {ref("p", 3)};
    auto sameId = renamed;
    sameId.name = "New Name";
    auto fresh = named("Pat");
    auto freshTwin = named("PAT");
    incoming.speakers = {sameName, sameId, fresh, freshTwin};

    const auto result = registry.absorb(incoming);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.idMap.at(sameName.id), kept.id);
    EXPECT_EQ(result.idMap.at(sameId.id), renamed.id);
    EXPECT_EQ(result.idMap.at(fresh.id), fresh.id);
    EXPECT_EQ(result.idMap.at(freshTwin.id), fresh.id);
    ASSERT_EQ(registry.speakers.size(), 3u);
    EXPECT_EQ(registry.speakers[0].references.size(), 1u);
    EXPECT_EQ(registry.speakers[1].name, "Old Name");
}

class SpeakerRegistryFileTest : public ::testing::Test {
protected:
    TemporaryFolder temp{"registry-"};
    PodcastFolder folder{temp.path() / "new" / "podcast"};

    SpeakerRegistry sample_ = [] {
        SpeakerRegistry registry;
        registry.version = 7;
        auto speaker = named("Ana");
        speaker.references = {ref("stem1", 12.5, {0.6f, 0.8f})};
        registry.speakers = {speaker};
        return registry;
    }();
    const SpeakerRegistry& sample() const { return sample_; }
};

TEST_F(SpeakerRegistryFileTest, SavesIntoAMissingFolderAndReadsBack) {
    const auto registry = sample();
    registry.save(folder);
    EXPECT_EQ(SpeakerRegistry::load(folder), registry);
    const auto text = readFile(SpeakerRegistry::url(folder));
    EXPECT_LT(text.find("\"speakers\""), text.find("\"version\""));
    EXPECT_NE(text.find(registry.speakers[0].id.text()), std::string::npos);
}

TEST_F(SpeakerRegistryFileTest, BoundsAndRequiredKeys) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"duration 604,800", [](auto& j) { j["speakers"][0]["references"][0]["duration"] = 604800.0; }, true},
        {"duration 604,800.5", [](auto& j) { j["speakers"][0]["references"][0]["duration"] = 604800.5; }, false},
        {"4,097 components", [](auto& j) { j["speakers"][0]["references"][0]["embedding"] = std::vector<float>(4097, 0); }, false},
        {"component 1.01", [](auto& j) { j["speakers"][0]["references"][0]["embedding"][0] = 1.01; }, true},
        {"component 1.02", [](auto& j) { j["speakers"][0]["references"][0]["embedding"][0] = 1.02; }, false},
        {"no version", [](auto& j) { j.erase("version"); }, false},
        {"no createdAt", [](auto& j) { j["speakers"][0].erase("createdAt"); }, false},
        {"lower-case id", [](auto& j) {
             std::string id = j["speakers"][0]["id"];
             for (auto& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
             j["speakers"][0]["id"] = id;
         }, true},
    };
    for (const auto& c : cases) {
        auto json = sample().toJson();
        c.change(json);
        fs::create_directories(folder.root());
        std::ofstream(SpeakerRegistry::url(folder)) << json.dump();
        const auto loaded = SpeakerRegistry::load(folder);
        EXPECT_EQ(!loaded.speakers.empty(), c.readable) << c.name;
        if (!c.readable) {
            EXPECT_EQ(loaded.version, 1) << c.name;
        }
    }
}

TEST_F(SpeakerRegistryFileTest, RawEmbeddingsAreStoredAtUnitLength) {
    auto registry = sample();
    registry.speakers[0].references[0].embedding = {30.0f, 40.0f};
    registry.save(folder);
    const auto loaded = SpeakerRegistry::load(folder);
    ASSERT_EQ(loaded.speakers.size(), 1u);
    EXPECT_NEAR(loaded.speakers[0].references[0].embedding[0], 0.6f, 1e-6);
    EXPECT_NEAR(loaded.speakers[0].references[0].embedding[1], 0.8f, 1e-6);
}

TEST_F(SpeakerRegistryFileTest, AnUnreadableFileIsMovedAsideBeforeItIsReplaced) {
    fs::create_directories(folder.root());
    const std::string damaged = R"({"version":1,"speakers":[{"name":"Named By Hand")";
    std::ofstream(SpeakerRegistry::url(folder)) << damaged;
    EXPECT_TRUE(SpeakerRegistry::load(folder).speakers.empty());

    sample().save(folder);
    EXPECT_EQ(SpeakerRegistry::load(folder), sample());
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder.root()))
        if (entry.path().filename().string().starts_with("speakers.json.unreadable-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), damaged);

    // A readable file is simply replaced.
    sample().save(folder);
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder.root())) count += entry.path().filename() != "speakers.json";
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace velmarin
