/*
 * Exercises the speaker registry in two groups: plain tests of the in-memory rules, then fixture
 * tests that save and load through a real temporary folder. The first group covers name matching,
 * the limit on voice references, update, remove, merge, absorb and the number checks. The second
 * builds on one sample registry, writes the file either through the registry or behind its back,
 * and compares what a load returns with what the file holds. Several file tests also depend on the
 * copy kept in memory after a load or save, so the order of save, change and load is part of what
 * they check. Two small builders supply speakers and references with fixed values, and the
 * speakers' ids are random.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speakers/FileStamp.h"
#include "speakers/SpeakerRecordFormat.h"
#include "speakers/SpeakerRegistry.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Parameters run stem, duration, embedding, but the aggregate is filled as embedding, stem,
// duration, so a reordered field would break this one line rather than the tests. The default
// embedding {1, 0} already has length 1.
GlobalSpeaker::Reference ref(std::string stem, double duration, std::vector<float> embedding = {1, 0}) {
    return {std::move(embedding), std::move(stem), duration};
}

// Gives a fresh random id, no references and one fixed creation time. Two calls with the same name
// are therefore unequal, and tests that compare whole speakers must keep the value they made. The
// date is dereferenced unchecked, so the literal has to stay parseable.
GlobalSpeaker named(std::string name) {
    return {Uuid::random(), std::move(name), {}, *parseIsoDate("2026-01-02T03:04:05Z")};
}

TEST(SpeakerRegistryTest, NamesMatchFoldedAndCollapsedButNotAcrossHyphens) {
    SpeakerRegistry registry;
    registry.speakers.push_back(named("Zoë Martín"));
    EXPECT_TRUE(registry.speakerNamed("  zoe   MARTIN "));
    EXPECT_FALSE(registry.speakerNamed("zoe-martin"));

    // Trimming touches the ends alone: the two inner spaces survive in the stored name, yet the
    // lookup for "ada lovelace" with one space still finds it, because runs of spaces are
    // collapsed for comparison and not for storage.
    const auto created = registry.speakerCreatingNamed(" Ada  Lovelace ");
    EXPECT_EQ(created.name, "Ada  Lovelace");
    EXPECT_EQ(registry.speakers.size(), 2u);
    EXPECT_EQ(registry.speakerCreatingNamed("ada lovelace").id, created.id);
    EXPECT_EQ(registry.speakers.size(), 2u);
}

TEST(SpeakerRegistryTest, NameLookupTable) {
    struct Case {
        const char* name;
        const char* stored;
        const char* query;
        bool found;
    };
    // Stored name and query are reduced the same way before they are compared, so accents or
    // spaces may differ on either side. White space is collapsed but not removed: "Kim   Lee"
    // equals "kim lee", while "KimLee" and "Kim-Lee" stay different names. An empty query gets no
    // special treatment and matches a speaker whose name is empty or blank.
    const std::vector<Case> cases = {
        {"letter case", "Kim Lee", "KIM lee", true},
        {"accents either way", "Renée Ögren", "renee ogren", true},
        {"accents in the query", "Rene Ogren", "René Ögren", true},
        {"decomposed against composed", "Jos\u00e9", "Jose\u0301", true},
        {"outer and repeated spaces", "Kim Lee", "  Kim    Lee  ", true},
        {"tab, line break and no-break space", "Kim Lee", "\tKim\n\u00a0Lee\r\n", true},
        {"stored name with inner spaces", "Kim   Lee", "kim lee", true},
        {"hyphen for a space", "Kim Lee", "Kim-Lee", false},
        {"space taken out", "Kim Lee", "KimLee", false},
        {"other name", "Kim Lee", "Kim Le", false},
        {"empty query, named speaker", "Kim Lee", "", false},
        {"blank query, blank name", " ", "\n ", true},
        {"empty query, empty name", "", "", true},
    };
    for (const auto& c : cases) {
        SpeakerRegistry registry;
        // The other speaker comes first, so a lookup that returned the front entry regardless of
        // the name would fail the id check against index 1.
        registry.speakers = {named("Someone Else"), named(c.stored)};
        const auto found = registry.speakerNamed(c.query);
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(found->id, registry.speakers[1].id) << c.name;
            EXPECT_EQ(found->name, c.stored) << c.name;  // the stored form, never the folded one
        }
    }
}

TEST(SpeakerRegistryTest, CreatingANameTrimsItAndStampsTheTime) {
    SpeakerRegistry registry;
    registry.speakers = {named("Ana")};
    // Both bounds are cut to whole seconds because the creation time is expected in whole seconds
    // too. With a call at 10.7 s the stamp reads 10, which would lie before an uncut lower bound
    // of 10.7.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto created = registry.speakerCreatingNamed("\n\t Bo  Chen\u00a0\r\n");
    const auto after = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

    // Tabs, line breaks and the no-break space all count as outer white space here, while the
    // double space inside the name is kept.
    EXPECT_EQ(created.name, "Bo  Chen");
    EXPECT_TRUE(created.references.empty());
    EXPECT_NE(created.id, registry.speakers[0].id);
    EXPECT_GE(created.createdAt, before);
    EXPECT_LE(created.createdAt, after);
    ASSERT_EQ(registry.speakers.size(), 2u);
    EXPECT_EQ(registry.speakers[1], created);

    // An existing speaker comes back as it is, nothing appended or renamed.
    const auto again = registry.speakerCreatingNamed("ANA");
    EXPECT_EQ(again, registry.speakers[0]);
    EXPECT_EQ(registry.speakers.size(), 2u);
    // Two new names get two different ids.
    EXPECT_NE(registry.speakerCreatingNamed("Cy").id, registry.speakerCreatingNamed("Di").id);
}

TEST(SpeakerRegistryTest, UpdateReplacesInPlaceOrAppendsAndRemoveDropsEveryCopy) {
    SpeakerRegistry registry;
    auto a = named("A"), b = named("B"), c = named("C");
    registry.speakers = {a, b, c};

    auto renamed = b;
    renamed.name = "Bea";
    renamed.references = {ref("s", 3)};
    // The replacement is found by id, since the name and the references have both changed, and it
    // must land in the middle slot instead of moving to the end.
    registry.update(renamed);
    EXPECT_EQ(registry.speakers, (std::vector<GlobalSpeaker>{a, renamed, c}));

    const auto d = named("D");
    registry.update(d);
    EXPECT_EQ(registry.speakers, (std::vector<GlobalSpeaker>{a, renamed, c, d}));

    // Only the first of two speakers sharing an id is replaced ...
    auto twin = a;
    twin.name = "A twin";
    registry.speakers.push_back(twin);
    auto changed = a;
    changed.name = "A changed";
    registry.update(changed);
    EXPECT_EQ(registry.speakers.front().name, "A changed");
    EXPECT_EQ(registry.speakers.back().name, "A twin");

    // ... while remove forgets both and keeps the order of the rest.
    registry.remove(a.id);
    EXPECT_EQ(registry.speakers, (std::vector<GlobalSpeaker>{renamed, c, d}));
    // Removing an id nobody has must leave the registry equal to this copy, version included.
    const auto before = registry;
    registry.remove(Uuid::random());
    EXPECT_EQ(registry, before);
}

// A stem occurs once and at most 20 references stay. Sorting and cutting happen when an addition
// takes the count past 20, so a list may be out of duration order until then.
TEST(SpeakerRegistryTest, ReferencesKeepOnePerStemAndTheTwentyLongest) {
    GlobalSpeaker speaker = named("A");
    // Fills the list to exactly 20, with s0 at 10 seconds up to s19 at 29.
    for (int i = 0; i < 20; ++i) speaker.addReference(ref("s" + std::to_string(i), 10 + i));

    // The old s3 goes before the new one is counted: 20 - 1 + 1 = 20, so nothing is cut and the
    // 1-second reference stays, although it is now the shortest.
    speaker.addReference(ref("s3", 1));  // same stem, shorter: replaces and moves to the end
    ASSERT_EQ(speaker.references.size(), 20u);
    EXPECT_EQ(speaker.references.back().stem, "s3");
    EXPECT_EQ(speaker.references.back().duration, 1);

    // Works on a copy so that the next step starts again from the 20 references that still include
    // s3. Here the 21st entry forces a sort by falling duration; s3 and the newcomer both last 1
    // second, s3 was there first, and the last place is cut.
    auto tie = speaker;
    tie.addReference(ref("new", 1));  // ties the shortest: the newcomer goes
    ASSERT_EQ(tie.references.size(), 20u);
    EXPECT_TRUE(std::none_of(tie.references.begin(), tie.references.end(), [](auto& r) { return r.stem == "new"; }));
    EXPECT_TRUE(std::is_sorted(tie.references.begin(), tie.references.end(),
                               [](auto& a, auto& b) { return a.duration > b.duration; }));

    // The 21 entries are sorted longest first, which puts the 99-second one in front and s3, at 1
    // second, in the place that is cut.
    speaker.addReference(ref("long", 99));
    ASSERT_EQ(speaker.references.size(), 20u);
    EXPECT_EQ(speaker.references.front().stem, "long");
    EXPECT_TRUE(
        std::none_of(speaker.references.begin(), speaker.references.end(), [](auto& r) { return r.stem == "s3"; }));
}

TEST(SpeakerRegistryTest, TheTwentyFirstReferenceTable) {
    struct Case {
        const char* name;
        double duration;
        bool newKept;
    };
    // The list before the addition runs from 10 to 29 seconds, so 10 is the value to beat. A
    // duration of 15 ties s5 but is still longer than s0, and is kept; a duration of 10 ties s0
    // and loses, as the earlier reference wins a tie.
    const std::vector<Case> cases = {
        {"longer than all", 99, true},    {"in the middle", 15.5, true},  {"ties a middle one", 15, true},
        {"ties the shortest", 10, false}, {"shorter than all", 5, false},
    };
    for (const auto& c : cases) {
        GlobalSpeaker speaker = named("A");
        for (int i = 0; i < 20; ++i) speaker.addReference(ref("s" + std::to_string(i), 10 + i));  // s0 is the shortest
        speaker.addReference(ref("new", c.duration));

        ASSERT_EQ(speaker.references.size(), 20u) << c.name;
        EXPECT_TRUE(std::is_sorted(speaker.references.begin(), speaker.references.end(), [](auto& a, auto& b) {
            return a.duration > b.duration;
        })) << c.name;
        const auto has = [&](const std::string& stem) {
            return std::any_of(speaker.references.begin(), speaker.references.end(),
                               [&](auto& r) { return r.stem == stem; });
        };
        EXPECT_EQ(has("new"), c.newKept) << c.name;
        // Exactly one reference has to go, and it is either the newcomer or s0. Checking both
        // catches a cut that drops something from the middle.
        EXPECT_EQ(has("s0"), !c.newKept) << c.name;
    }

    // Equal durations keep their order: the earlier reference stays in front.
    GlobalSpeaker speaker = named("A");
    for (int i = 0; i < 20; ++i) speaker.addReference(ref("s" + std::to_string(i), 10 + i));
    speaker.addReference(ref("new", 15));
    const auto at = [&](const std::string& stem) {
        return std::find_if(speaker.references.begin(), speaker.references.end(),
                            [&](auto& r) { return r.stem == stem; });
    };
    // After the sort s19 is at index 0, s5 with 15 seconds at index 14 and the newcomer with the
    // same 15 seconds at index 15. An unstable sort could swap the two.
    EXPECT_EQ(at("new") - at("s5"), 1);
}

// With fewer than 20 references no sorting takes place: the durations end up as 9, 5, 7, in the
// order of the last addition for each stem.
TEST(SpeakerRegistryTest, ReferencesStayInTheOrderAddedUpToTwenty) {
    GlobalSpeaker speaker = named("A");
    speaker.addReference(ref("a", 1));
    speaker.addReference(ref("b", 9));
    speaker.addReference(ref("c", 5));
    speaker.addReference(ref("a", 7, {0, 1}));  // replaces and moves to the end
    ASSERT_EQ(speaker.references.size(), 3u);
    EXPECT_EQ(speaker.references[0].stem, "b");
    EXPECT_EQ(speaker.references[1].stem, "c");
    EXPECT_EQ(speaker.references[2], ref("a", 7, {0, 1}));

    // Stems are compared as exact text.
    speaker.addReference(ref("A", 2));
    // Unlike speaker names, stems are not folded, so "A" and "a" are two references.
    EXPECT_EQ(speaker.references.size(), 4u);
}

// The first id is the source that disappears, the second the target that keeps its id and name.
// The source's references are added to the target under the usual rules, one per stem and at most
// 20.
TEST(SpeakerRegistryTest, MergeFoldsReferencesIntoTheTargetAndDropsTheSource) {
    SpeakerRegistry registry;
    auto a = named("A"), b = named("B");
    a.references = {ref("x", 5, {0, 1}), ref("y", 6)};
    b.references = {ref("x", 9)};
    registry.speakers = {a, b};
    const auto before = registry;
    // Merging a speaker into itself must do nothing, since folding and then dropping the source
    // would lose the speaker. An unknown target must do nothing either, or the source's voices
    // would vanish with nowhere to go.
    registry.merge(a.id, a.id);
    registry.merge(a.id, Uuid::random());
    EXPECT_EQ(registry, before);

    registry.merge(a.id, b.id);
    ASSERT_EQ(registry.speakers.size(), 1u);
    EXPECT_EQ(registry.speakers[0].id, b.id);
    EXPECT_EQ(registry.speakers[0].name, "B");
    ASSERT_EQ(registry.speakers[0].references.size(), 2u);
    // The source's reference wins although it is shorter, 5 seconds against 9. Length decides what
    // is cut past 20, not which of two equal stems is kept.
    EXPECT_EQ(registry.speakers[0].references[0], ref("x", 5, {0, 1}));  // the source's voice of that stem wins
    EXPECT_EQ(registry.speakers[0].references[1].stem, "y");
}

// The returned map leads from each incoming id to the id it has in this registry, which callers
// need to translate ids that came along with the incoming data.
TEST(SpeakerRegistryTest, AbsorbMatchesByNameThenByIdElseAppends) {
    SpeakerRegistry registry;
    auto kept = named("Kim Lee");
    auto renamed = named("Old Name");
    registry.speakers = {kept, renamed};

    SpeakerRegistry incoming;
    auto sameName = named("kim  lee");
    sameName.references = {ref("p", 3)};
    auto sameId = renamed;
    // The name matches nobody, so the id has to find the existing speaker, who then keeps the name
    // already in the registry.
    sameId.name = "New Name";
    auto fresh = named("Pat");
    auto freshTwin = named("PAT");
    incoming.speakers = {sameName, sameId, fresh, freshTwin};

    const auto result = registry.absorb(incoming);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.idMap.at(sameName.id), kept.id);
    EXPECT_EQ(result.idMap.at(sameId.id), renamed.id);
    EXPECT_EQ(result.idMap.at(fresh.id), fresh.id);
    // The second Pat arrives after the first was appended and matches that one by name. So
    // speakers added during the same call take part in the matching, and the count of added
    // speakers stays at 1.
    EXPECT_EQ(result.idMap.at(freshTwin.id), fresh.id);
    ASSERT_EQ(registry.speakers.size(), 3u);
    EXPECT_EQ(registry.speakers[0].references.size(), 1u);
    EXPECT_EQ(registry.speakers[1].name, "Old Name");
}

TEST(SpeakerRegistryTest, MergeKeepsTheTwentyLongestOfBoth) {
    SpeakerRegistry registry;
    auto source = named("Source"), target = named("Target");
    // Target voices last 100 to 111 seconds and source voices 200 to 211, making 24 in total, so
    // four have to go.
    for (int i = 0; i < 12; ++i) target.addReference(ref("t" + std::to_string(i), 100 + i));
    for (int i = 0; i < 12; ++i) source.addReference(ref("s" + std::to_string(i), 200 + i));
    registry.speakers = {source, target};
    registry.merge(source.id, target.id);

    ASSERT_EQ(registry.speakers.size(), 1u);
    const auto& merged = registry.speakers[0];
    EXPECT_EQ(merged.createdAt, target.createdAt);
    ASSERT_EQ(merged.references.size(), 20u);
    // All 12 source voices are longer; the 8 longest target voices stay.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(std::any_of(merged.references.begin(), merged.references.end(),
                                [&](auto& r) { return r.stem == "s" + std::to_string(i); }));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::none_of(merged.references.begin(), merged.references.end(),
                                 [&](auto& r) { return r.stem == "t" + std::to_string(i); }));
    // The cut leaves t11 down to t4, longest first, behind the source's voices. The shortest four,
    // t0 to t3 at 100 to 103 seconds, are gone.
    EXPECT_EQ(merged.references.back().stem, "t4");
}

// A matched speaker takes over references and nothing else: id, name, creation time and the
// registry's own version stay. A newcomer is appended exactly as it came.
TEST(SpeakerRegistryTest, AbsorbKeepsTheExistingSpeakerAndAppendsNewcomersUnchanged) {
    SpeakerRegistry registry;
    registry.version = 3;
    auto existing = named("Kim Lee");
    existing.references = {ref("shared", 9), ref("own", 4)};
    registry.speakers = {existing};

    SpeakerRegistry incoming;
    incoming.version = 9;
    auto sameName = named("KIM LEE");
    sameName.createdAt = *parseIsoDate("2020-01-01T00:00:00Z");
    sameName.references = {ref("shared", 2, {0, 1}), ref("theirs", 6)};
    auto newcomer = named("  Pat  ");  // as it came, untrimmed
    // Pushes straight into the list, past the rules for adding, to get 21 references with one
    // stem. If absorb passed a newcomer through those rules, a single one would be left.
    for (int i = 0; i < 21; ++i) newcomer.references.push_back(ref("same", i));
    incoming.speakers = {sameName, newcomer};

    const auto result = registry.absorb(incoming);
    EXPECT_EQ(registry.version, 3);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.idMap.size(), 2u);
    ASSERT_EQ(registry.speakers.size(), 2u);
    const auto& kept = registry.speakers[0];
    EXPECT_EQ(kept.id, existing.id);
    EXPECT_EQ(kept.name, "Kim Lee");
    EXPECT_EQ(kept.createdAt, existing.createdAt);
    // The existing list is shared, own. Adding the incoming "shared" removes the old entry and
    // puts the new one at the end, giving own, shared; "theirs" follows. The incoming voice wins
    // with 2 seconds against 9.
    EXPECT_EQ(kept.references,
              (std::vector<GlobalSpeaker::Reference>{ref("own", 4), ref("shared", 2, {0, 1}), ref("theirs", 6)}));
    EXPECT_EQ(registry.speakers[1], newcomer);
}

// References are checked one after the other, and within a reference the duration comes before the
// embedding. The message tells which check failed first.
TEST(SpeakerRegistryTest, NumberChecksNameTheFirstFailingReference) {
    struct Case {
        const char* name;
        std::vector<GlobalSpeaker::Reference> references;
        std::string message;  // empty: passes
    };
    const std::string badTime = "Invalid voice reference duration: expected a time from 0 to 7 days.";
    const std::string badVoice = "Invalid voice embedding: expected at most 4096 normalized components.";
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // The limits themselves pass: 604,800 seconds (7 × 86,400), 4,096 components and ±1.01. NaN
    // compares false with everything, so a check written as "below the minimum or above the
    // maximum" would let it through; the NaN rows guard against that. The last row shows that an
    // earlier reference's bad voice is reported before a later one's bad duration.
    const std::vector<Case> cases = {
        {"both bounds exactly", {ref("a", 0, {1.01f, -1.01f}), ref("b", 604800, std::vector<float>(4096, 0))}, ""},
        {"negative zero", {ref("a", -0.0)}, ""},
        {"negative duration", {ref("a", -0.001)}, badTime},
        {"duration past 7 days", {ref("a", 604800.5)}, badTime},
        {"NaN duration", {ref("a", nan)}, badTime},
        {"infinite duration", {ref("a", inf)}, badTime},
        {"4,097 components", {ref("a", 1, std::vector<float>(4097, 0))}, badVoice},
        {"component -1.02", {ref("a", 1, {0, -1.02f})}, badVoice},
        {"NaN component", {ref("a", 1, {std::numeric_limits<float>::quiet_NaN()})}, badVoice},
        {"duration before embedding in one reference", {ref("a", -1, {5})}, badTime},
        {"first failing reference wins", {ref("a", 1, {5}), ref("b", -1)}, badVoice},
    };
    for (const auto& c : cases) {
        SpeakerRegistry registry;
        auto speaker = named("A");
        speaker.references = c.references;
        // A speaker without references stands in front, so the check has to go on past the first
        // speaker to find the failure.
        registry.speakers = {named("Clean"), speaker};
        try {
            registry.validateNumbers();
            // Reached when nothing was thrown, which is right for the rows with an empty message;
            // for the others this comparison fails.
            EXPECT_EQ(c.message, "") << c.name;
        } catch (const InvalidNumericValue& error) {
            EXPECT_EQ(error.what(), c.message) << c.name;
        }
    }
}

// A new fixture object is built for each test, so no files are shared between tests.
class SpeakerRegistryFileTest : public ::testing::Test {
protected:
    TemporaryFolder temp{"registry-"};
    // Two levels below the temporary folder, neither of which exists yet, so a save has to create
    // them. It is initialised from the temporary folder's path and must stay declared after it.
    PodcastFolder folder{temp.path() / "new" / "podcast"};

    // Built once and stored, because each build would draw a new random id and comparisons with
    // the loaded registry would fail. Version 7 differs from the default 1, which makes a fallback
    // to the empty registry visible. The embedding has length 1 (0.36 + 0.64), so saving leaves it
    // as it is and a round trip compares equal.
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

// Each row changes one thing in an otherwise valid file. One bad value anywhere refuses the whole
// file, and the load gives the empty registry instead of skipping the speaker or throwing.
TEST_F(SpeakerRegistryFileTest, BoundsAndRequiredKeys) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool readable;
    };
    // A value too large for a float, such as 1e300, must be refused and not turned into infinity.
    // A version of 2.0 is accepted because it is a whole number, 1.5 is not. Keys the reader
    // doesn't know are ignored, while each missing key tried here makes the file unreadable.
    const std::vector<Case> cases = {
        {"duration 604,800", [](auto& j) { j["speakers"][0]["references"][0]["duration"] = 604800.0; }, true},
        {"duration 604,800.5", [](auto& j) { j["speakers"][0]["references"][0]["duration"] = 604800.5; }, false},
        {"4,097 components",
         [](auto& j) { j["speakers"][0]["references"][0]["embedding"] = std::vector<float>(4097, 0); }, false},
        {"component 1.01", [](auto& j) { j["speakers"][0]["references"][0]["embedding"][0] = 1.01; }, true},
        {"component 1.02", [](auto& j) { j["speakers"][0]["references"][0]["embedding"][0] = 1.02; }, false},
        {"no version", [](auto& j) { j.erase("version"); }, false},
        {"no createdAt", [](auto& j) { j["speakers"][0].erase("createdAt"); }, false},
        {"lower-case id",
         [](auto& j) {
             std::string id = j["speakers"][0]["id"];
             for (auto& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
             j["speakers"][0]["id"] = id;
         },
         true},
        {"negative zero duration", [](auto& j) { j["speakers"][0]["references"][0]["duration"] = -0.0; }, true},
        {"4,096 components",
         [](auto& j) { j["speakers"][0]["references"][0]["embedding"] = std::vector<float>(4096, 0); }, true},
        {"component 1e300", [](auto& j) { j["speakers"][0]["references"][0]["embedding"][0] = 1e300; }, false},
        {"component -1e300", [](auto& j) { j["speakers"][0]["references"][0]["embedding"][0] = -1e300; }, false},
        {"unknown keys",
         [](auto& j) {
             j["extra"] = 1;
             j["speakers"][0]["picture"] = "x";
         },
         true},
        {"version 2.0", [](auto& j) { j["version"] = 2.0; }, true},
        {"version 1.5", [](auto& j) { j["version"] = 1.5; }, false},
        {"version as text", [](auto& j) { j["version"] = "1"; }, false},
        {"fractional-second date", [](auto& j) { j["speakers"][0]["createdAt"] = "2026-01-02T03:04:05.5Z"; }, false},
        {"not a date", [](auto& j) { j["speakers"][0]["createdAt"] = "yesterday"; }, false},
        {"not a UUID", [](auto& j) { j["speakers"][0]["id"] = "1234"; }, false},
        {"name not text", [](auto& j) { j["speakers"][0]["name"] = 5; }, false},
        {"no name", [](auto& j) { j["speakers"][0].erase("name"); }, false},
        {"no references", [](auto& j) { j["speakers"][0].erase("references"); }, false},
        {"no stem", [](auto& j) { j["speakers"][0]["references"][0].erase("stem"); }, false},
        {"duration as text", [](auto& j) { j["speakers"][0]["references"][0]["duration"] = "12"; }, false},
        {"speakers not a list", [](auto& j) { j["speakers"] = nlohmann::json::object(); }, false},
        {"top level a list", [](auto& j) { j = nlohmann::json::array({j}); }, false},
    };
    for (const auto& c : cases) {
        auto json = sample().toJson();
        c.change(json);
        // An output stream does not create missing folders, so this has to come first. The stream
        // on the next line is a temporary: it is flushed and closed at the end of its statement,
        // before the load.
        fs::create_directories(folder.root());
        std::ofstream(SpeakerRegistry::url(folder)) << json.dump();
        const auto loaded = SpeakerRegistry::load(folder);
        EXPECT_EQ(!loaded.speakers.empty(), c.readable) << c.name;
        if (!c.readable) {
            // The sample has version 7, so a 1 here proves that nothing of the refused file leaked
            // into the result.
            EXPECT_EQ(loaded.version, 1) << c.name;
        }
    }
}

TEST_F(SpeakerRegistryFileTest, RawEmbeddingsAreStoredAtUnitLength) {
    auto registry = sample();
    // The length is 50 (900 + 1600 = 2500), so 30 and 40 are stored as 0.6 and 0.8. Written
    // unscaled, they would exceed the 1.01 limit and make the saved file unreadable.
    registry.speakers[0].references[0].embedding = {30.0f, 40.0f};
    registry.save(folder);
    const auto loaded = SpeakerRegistry::load(folder);
    ASSERT_EQ(loaded.speakers.size(), 1u);
    EXPECT_NEAR(loaded.speakers[0].references[0].embedding[0], 0.6f, 1e-6);
    EXPECT_NEAR(loaded.speakers[0].references[0].embedding[1], 0.8f, 1e-6);
}

TEST_F(SpeakerRegistryFileTest, AnUnreadableFileIsMovedAsideBeforeItIsReplaced) {
    fs::create_directories(folder.root());
    // Cut off in the middle of the JSON, but with a name in it that someone may want back. Loading
    // reports an empty registry, and the following save must not destroy this text.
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
    // Counts everything except the registry file. The one entry is the copy set aside earlier, so
    // the second save added no further copy and left no temporary file behind.
    for (const auto& entry : fs::directory_iterator(folder.root())) count += entry.path().filename() != "speakers.json";
    EXPECT_EQ(count, 1u);
}

TEST_F(SpeakerRegistryFileTest, TheVersionIsKeptWhateverItIs) {
    fs::create_directories(folder.root());
    // The last value is 2 to the power of 40, 1,099,511,627,776, which does not fit in 32 bits.
    // Negative and zero versions pass through a load and a save unchanged as well.
    for (const std::int64_t version : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1} << 40}) {
        auto json = sample().toJson();
        json["version"] = version;
        std::ofstream(SpeakerRegistry::url(folder)) << json.dump();
        const auto loaded = SpeakerRegistry::load(folder);
        EXPECT_EQ(loaded.version, version);
        EXPECT_EQ(loaded.speakers, sample().speakers);
        loaded.save(folder);
        EXPECT_EQ(readJsonFile(SpeakerRegistry::url(folder))["version"], version);
    }
}

TEST_F(SpeakerRegistryFileTest, NothingReadableGivesAnEmptyRegistryOfVersionOne) {
    EXPECT_EQ(SpeakerRegistry::load(folder), SpeakerRegistry{});  // no file, no folder
    EXPECT_EQ(SpeakerRegistry{}.version, 1);
    fs::create_directories(folder.root());
    // "null" is valid JSON but not an object, so parsing alone does not make a file readable.
    for (const char* text : {"", "not json", "{\"speakers\":[],\"version\":1", "null"}) {
        std::ofstream(SpeakerRegistry::url(folder)) << text;
        EXPECT_EQ(SpeakerRegistry::load(folder), SpeakerRegistry{}) << text;
    }
    // The file has to go first, as a folder cannot be created under a name that a file already
    // has.
    fs::remove(SpeakerRegistry::url(folder));
    fs::create_directory(SpeakerRegistry::url(folder));  // a folder where the file should be
    EXPECT_EQ(SpeakerRegistry::load(folder), SpeakerRegistry{});
}

TEST_F(SpeakerRegistryFileTest, TheFileHasSortedKeysOneMemberPerLine) {
    sample().save(SpeakerRegistry::url(folder));  // the file form creates the folder too
    const auto text = readFile(SpeakerRegistry::url(folder));
    const auto id = sample().speakers[0].id.text();
    // Keys are sorted within each object: createdAt, id, name, references for the speaker, then
    // duration, embedding, stem for the reference, which is nested inside and so comes before the
    // outer version.
    const std::vector<std::string> order = {"\"speakers\"",           "\"createdAt\": \"2026-01-02T03:04:05Z\"",
                                            "\"id\": \"" + id + "\"", "\"name\": \"Ana\"",
                                            "\"references\"",         "\"duration\": 12.5",
                                            "\"embedding\"",          "\"stem\": \"stem1\"",
                                            "\"version\": 7"};
    std::size_t from = 0;
    for (const auto& member : order) {
        // Each search starts at the previous hit, so a member that stands too early in the file is
        // not found and the order is proved along with the presence.
        const auto at = text.find(member, from);
        ASSERT_NE(at, std::string::npos) << member << "\n" << text;
        from = at;
    }
    // Pretty-printed: no line holds two members.
    std::istringstream lines(text);
    int members = 0;
    for (std::string line; std::getline(lines, line);) {
        std::size_t count = 0;
        // A quote, a colon and a space mark the end of a key. The colons inside the date have no
        // quote before them and are not counted.
        for (auto at = line.find("\": "); at != std::string::npos; at = line.find("\": ", at + 1)) ++count;
        EXPECT_LE(count, 1u) << line;
        members += static_cast<int>(count);
    }
    // Two members at the top, four in the speaker and three in its reference.
    EXPECT_EQ(members, 9);
}

// The file is written without a JSON tree: it must be the text prettyJson
// makes of the registry, and what the cache then holds what a parse gives.
TEST_F(SpeakerRegistryFileTest, TheFileIsThePrettyJsonOfTheRegistry) {
    SpeakerRegistry registry;
    registry.version = -3;
    // Mixes what a JSON writer must escape (quotes, a backslash, a line break) with multi-byte
    // characters, a combining accent and a character outside the 16-bit range.
    auto awkward = named("Zoë \"Q\" \\ back\nslash \u00e9\u0301 \U0001F600");
    awkward.references = {
        ref("tiny and signed", 0, {1e-8f, -0.0f, 0.0f, 1e-45f, -3.4e-5f, 0.1f, 1.01f, -1.0f}),
        ref("stem \"quoted\"", 604800, {0.6f, 0.8f}), ref("raw", 1e-7, {3, 4}),  // stored at unit length
    };
    // A fixed seed repeats the same numbers on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(5);
    std::normal_distribution<float> gauss;
    auto voices = named("Voices");
    for (int r = 0; r < 3; ++r) {
        std::vector<float> embedding(256);
        // Dividing by 16 gives each of the 256 components a variance of 1/256, so the squared
        // length comes out near 1, like a real normalized voice.
        for (auto& x : embedding) x = gauss(random) / 16;
        voices.references.push_back(ref("e" + std::to_string(r), 1234.567 + r, embedding));
    }
    registry.speakers = {awkward, named("Nobody yet"), voices};
    registry.speakers[1].createdAt = *parseIsoDate("1999-12-31T23:59:59Z");

    registry.save(folder);

    // Saving scales embeddings but does not change the registry it is called on. The expected text
    // is therefore made from a copy whose embeddings have gone through the same conversion.
    auto stored = registry;
    for (auto& s : stored.speakers)
        for (auto& reference : s.references) reference.embedding = VoiceEmbedding::storable(reference.embedding);
    const auto text = readFile(SpeakerRegistry::url(folder));
    EXPECT_EQ(text, prettyJson(stored.toJson()));
    const auto parsed = SpeakerRegistry::fromJson(parseJson(text));
    // The load may answer from what the save kept, so it is compared with an independent parse of
    // the file's text.
    EXPECT_EQ(SpeakerRegistry::load(folder), parsed);
    // Every component reads back to the float that was saved.
    EXPECT_EQ(parsed.speakers[2].references, stored.speakers[2].references);

    // Saved again, the voices' text is the one kept from the first save.
    stored.speakers[1].name = registry.speakers[1].name = "Renamed";
    registry.save(folder);
    const auto again = readFile(SpeakerRegistry::url(folder));
    EXPECT_EQ(again, prettyJson(stored.toJson()));
    EXPECT_EQ(SpeakerRegistry::load(folder), SpeakerRegistry::fromJson(parseJson(again)));

    // A name that is not UTF-8 is refused before anything is written.
    auto broken = registry;
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and cannot
    // continue it.
    broken.speakers[1].name = "bad \xC3\x28";
    EXPECT_THROW(broken.save(folder), JsonWriteError);
    EXPECT_EQ(readFile(SpeakerRegistry::url(folder)), again);
}

TEST_F(SpeakerRegistryFileTest, AFolderThatCannotBeMadeThrowsAndKeepsTheOldFile) {
    sample().save(folder);
    const auto before = readFile(SpeakerRegistry::url(folder));
    const auto blocked = folder.root() / "speakers.json" / "inner.json";  // parent is a file
    EXPECT_THROW(SpeakerRegistry{}.save(blocked), fs::filesystem_error);
    // The other form of save takes the folder instead of the file. Here the folder itself would
    // have to be made below a regular file, which the file system refuses.
    EXPECT_THROW(SpeakerRegistry{}.save(PodcastFolder(blocked)), fs::filesystem_error);
    EXPECT_EQ(readFile(SpeakerRegistry::url(folder)), before);
}

// Reading a registry again hands back the one parsed before only while the
// file is unchanged; these changes come from behind, with stamps that settle
// at once so the held copy would be trusted.
TEST_F(SpeakerRegistryFileTest, ReadingAgainSeesEveryChangeOfTheFile) {
    // Sets the settle time, which is shared by the whole process, to zero and puts the old value
    // back on leaving the test. Doing so in a destructor matters because a failed ASSERT returns
    // early. The member's initialiser runs before the constructor's body, so the old value is read
    // before it is overwritten.
    struct TrustedStamps {
        std::chrono::nanoseconds before = FileStamp::settleTime();
        TrustedStamps() { FileStamp::setSettleTime({}); }
        ~TrustedStamps() { FileStamp::setSettleTime(before); }
    } trusted;
    const auto file = SpeakerRegistry::url(folder);
    auto other = sample();
    other.speakers.push_back(named("Bo"));
    struct Case {
        const char* name;
        std::function<void()> behind;
        SpeakerRegistry expected;
    };
    // "{}" parses as JSON but lacks the required keys, so it counts as unreadable and the result
    // is the empty registry.
    const std::vector<Case> cases = {
        {"saved again", [&] { other.save(folder); }, other},
        {"removed", [&] { fs::remove(file); }, SpeakerRegistry{}},
        {"spoiled", [&] { std::ofstream(file) << "{}"; }, SpeakerRegistry{}},
    };
    for (const auto& c : cases) {
        sample().save(folder);
        ASSERT_EQ(SpeakerRegistry::load(folder), sample()) << c.name;
        // The second load is the one that can be answered from the held copy, so the copy is known
        // to be in use before the file changes.
        ASSERT_EQ(SpeakerRegistry::load(folder), sample()) << c.name;
        c.behind();
        EXPECT_EQ(SpeakerRegistry::load(folder), c.expected) << c.name;
    }

    // Each file is held on its own.
    PodcastFolder second{temp.path() / "second"};
    // Both files are saved before either is read, so a single shared slot would hand the wrong
    // registry to the first of the two loads.
    other.save(second);
    sample().save(folder);
    EXPECT_EQ(SpeakerRegistry::load(second), other);
    EXPECT_EQ(SpeakerRegistry::load(folder), sample());
}

// A registry just saved is read back from what was written. That must be
// what a parse of the file gives, and a file replaced right after the save
// (its stamp far too fresh to settle) must still be read again.
TEST_F(SpeakerRegistryFileTest, ReadingBackWhatWasJustSavedSeesTheFile) {
    const auto file = SpeakerRegistry::url(folder);

    auto raw = sample();
    raw.speakers[0].references[0].embedding = {3, 4};  // stored at unit length
    raw.save(folder);
    const auto parsed = SpeakerRegistry::fromJson(parseJson(readFile(file)));
    // The saved file holds 0.6 and 0.8 where memory holds 3 and 4. This makes sure the two differ,
    // otherwise the next check could not tell a load that merely hands back the object given to
    // save.
    ASSERT_NE(parsed, raw);
    EXPECT_EQ(SpeakerRegistry::load(folder), parsed);

    auto renamed = sample();
    renamed.speakers[0].name = "Anb";  // same length, so the same size of file
    struct Case {
        const char* name;
        std::function<void()> behind;
        SpeakerRegistry expected;
    };
    // The first row keeps the size of the file, so size alone cannot give the change away. The
    // second truncates and rewrites the existing file, and the third leaves nothing to read.
    const std::vector<Case> cases = {
        {"replaced by one of the same size", [&] { writeJsonFileAtomically(file, renamed.toJson()); }, renamed},
        {"rewritten in place", [&] { std::ofstream(file) << "{}"; }, SpeakerRegistry{}},
        {"removed", [&] { fs::remove(file); }, SpeakerRegistry{}},
    };
    for (const auto& c : cases) {
        // Starts each round from a freshly saved sample, so the previous row's change does not
        // carry over.
        sample().save(folder);
        ASSERT_EQ(SpeakerRegistry::load(folder), sample()) << c.name;
        c.behind();
        EXPECT_EQ(SpeakerRegistry::load(folder), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmarin
