/*
 * Runs the index of stored analyses against real files in a temporary folder: loading, reloading,
 * renaming values, and dropping participants from other dimensions. The tests write files
 * directly, let the index work, then compare the disk with what the index and its catalog report.
 * Files are addressed by their stem, while the catalog looks up values by the episode key inside
 * them. The later tests add a lifetime, which grants or refuses access and hands out the write
 * turn that a rewrite has to hold.
 */
#include "analysis/AnalysisIndex.h"

#include "store/LibraryError.h"
#include "store/PodcastLifetime.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using Values = std::vector<std::string>;

// Everything but the key and the values is fixed, so records differ only in what a test is about.
Analysis indexedAnalysis(std::string key, DimensionValueMap values) {
    Analysis result;
    result.episodeKey = std::move(key);
    result.episodeTitle = "Title";
    result.model = "model";
    result.promptFingerprint = "0123456789abcdef";
    result.values = std::move(values);
    result.rawResponse = "{}";
    return result;
}

class AnalysisIndexTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-analysis-index-"};
    // Built from the path of the member above, so the temporary folder has to be declared first.
    PodcastFolder folder{temporary.path()};

    // Goes straight to the disk, so an index that is already loaded learns of the file only
    // through a load, a reload or a rewrite.
    void put(const std::string& stem, const Analysis& record) {
        AnalysisFiles::save(record, AnalysisFiles::url(stem, folder));
    }
    void putBytes(const std::string& name, const std::string& bytes) {
        // The directory must exist first, because opening an output stream does not create it.
        fs::create_directories(folder.analysisDirectory());
        std::ofstream(folder.analysisDirectory() / name) << bytes;
    }
    // Parses the file afresh, so it shows what was written and not what an index holds in memory.
    Values onDisk(const std::string& stem, const std::string& key) {
        return AnalysisFiles::load(AnalysisFiles::url(stem, folder)).valuesFor(key);
    }
    std::string bytes(const std::string& stem) { return readFile(AnalysisFiles::url(stem, folder)); }
};

TEST_F(AnalysisIndexTest, LoadSkipsBrokenFilesAndOtherExtensions) {
    put("good", indexedAnalysis("k1", {{"hosts", {"Ann"}}}));
    putBytes("broken.json", "{ not json");
    // This and the next file hold valid records, so it is the extension that keeps them out. The
    // comparison is case-sensitive, which excludes ".JSON".
    putBytes("notes.txt", indexedAnalysis("k2", {}).toJson().dump());
    putBytes("upper.JSON", indexedAnalysis("k3", {}).toJson().dump());

    AnalysisIndex index(folder);
    // Constructing the index reads nothing; the files are read by the load below.
    EXPECT_FALSE(index.isLoaded());
    EXPECT_EQ(index.catalog()->analyzedCount(), 0u);  // nothing read yet
    EXPECT_EQ(index.load(), 1u);
    EXPECT_TRUE(index.isLoaded());
    EXPECT_EQ(index.count(), 1u);
    // Looked up by file stem here, but by the episode key "k1" in the catalog.
    ASSERT_NE(index.analysis("good"), nullptr);
    EXPECT_EQ(index.catalog()->values("hosts", "k1"), Values{"Ann"});
}

TEST_F(AnalysisIndexTest, MissingFolderLoadsEmpty) {
    AnalysisIndex index(folder);
    EXPECT_EQ(index.load(), 0u);
    // A missing folder still counts as loaded, unlike a refused access, which leaves this false.
    EXPECT_TRUE(index.isLoaded());
}

TEST_F(AnalysisIndexTest, RemovedFilesDisappearOnLoadOrReload) {
    put("a", indexedAnalysis("ka", {{"topics", {"AI"}}}));
    put("b", indexedAnalysis("kb", {{"topics", {"AI"}}}));
    AnalysisIndex index(folder);
    index.loadIfNeeded();
    const auto before = index.catalog();
    EXPECT_EQ(before->values("topics"), (std::vector<AnalysisCatalog::ValueCount>{{"AI", 2}}));
    EXPECT_EQ(index.catalog(), before);  // kept until something changes

    AnalysisFiles::remove("a", folder);
    // The file is gone, so reloading its stem removes the entry; the next reload adds a new one
    // the same way.
    index.reload("a");
    EXPECT_EQ(index.count(), 1u);
    EXPECT_EQ(index.catalog()->values("topics"), (std::vector<AnalysisCatalog::ValueCount>{{"AI", 1}}));

    put("c", indexedAnalysis("kc", {{"topics", {"Music"}}}));
    index.reload("c");
    EXPECT_EQ(index.catalog()->values("topics", "kc"), Values{"Music"});

    AnalysisFiles::remove("b", folder);
    // A full load replaces what was held: "b" has no file any more, and "c" is the one that
    // remains.
    EXPECT_EQ(index.load(), 1u);
    EXPECT_EQ(index.analysis("b"), nullptr);
}

TEST_F(AnalysisIndexTest, TwoFilesOfOneEpisodeResolveInFileNameOrder) {
    // "a-b.json" sorts before "a.json" although the stem "a" sorts before "a-b".
    put("a", indexedAnalysis("same", {{"topics", {"from a"}}}));
    put("a-b", indexedAnalysis("same", {{"topics", {"from a-b"}}}));
    AnalysisIndex index(folder);
    index.load();
    // '-' sorts before '.', so "a.json" comes second, and the catalog keeps the later record of an
    // episode. Ordering by stem would make "a-b" win instead.
    EXPECT_EQ(index.catalog()->values("topics", "same"), Values{"from a"});
}

TEST_F(AnalysisIndexTest, RenameMergesSpellingsAndRewritesOnlyWhatChanges) {
    put("1", indexedAnalysis("k1", {{"hosts", {"ANN", "Bob"}}, {"topics", {"ann"}}}));
    put("2", indexedAnalysis("k2", {{"hosts", {"Ann", "ANN"}}}));
    put("3", indexedAnalysis("k3", {{"hosts", {"Ann"}}}));
    put("4", indexedAnalysis("k4", {{"hosts", {"Bo", "bo", "Cy"}}}));
    put("5", indexedAnalysis("k5", {{"topics", {"Ann"}}}));
    const std::string untouched3 = bytes("3");
    const std::string untouched5 = bytes("5");

    AnalysisIndex index(folder);
    // The index was not loaded first; rename reads the files itself. Spellings match without
    // regard to case or accents, so "ánn" finds "ANN" and "Ann", and the target is trimmed. The
    // result counts rewritten files, here "1" and "2".
    EXPECT_EQ(index.rename("hosts", {"ánn"}, "  Ann \n"), 2);
    EXPECT_EQ(onDisk("1", "hosts"), (Values{"Ann", "Bob"}));
    EXPECT_EQ(onDisk("1", "topics"), Values{"ann"});  // other keys written back as they were
    // "ANN" turns into "Ann", now a repeat of the first entry, and is dropped.
    EXPECT_EQ(onDisk("2", "hosts"), Values{"Ann"});
    EXPECT_EQ(bytes("3"), untouched3);  // its only match is already the target
    EXPECT_EQ(bytes("5"), untouched5);
    // "Ann" is counted in files 1, 2 and 3, which shows that the catalog was rebuilt after the
    // rename.
    EXPECT_EQ(index.catalog()->values("hosts"),
              (std::vector<AnalysisCatalog::ValueCount>{{"Ann", 3}, {"Bo", 1}, {"bo", 1}, {"Bob", 1}, {"Cy", 1}}));

    // Later repeats go too, renamed or not.
    EXPECT_EQ(index.rename("hosts", {"cy"}, "Di"), 1);
    // "bo" goes as a repeat of "Bo" although the rename was about "cy". The first rename left this
    // file alone because nothing in it matched.
    EXPECT_EQ(onDisk("4", "hosts"), (Values{"Bo", "Di"}));
}

TEST_F(AnalysisIndexTest, RenameWithNothingToDoWritesNothing) {
    put("1", indexedAnalysis("k1", {{"hosts", {"Ann"}}}));
    const std::string before = bytes("1");
    AnalysisIndex index(folder);
    // A target of blanks is empty once trimmed, so nothing is renamed; an empty set of spellings
    // does nothing either.
    EXPECT_EQ(index.rename("hosts", {"Ann"}, " \t\n"), 0);
    EXPECT_EQ(index.rename("hosts", {}, "Bob"), 0);
    EXPECT_EQ(bytes("1"), before);
}

TEST(AnalysisIndexReplacing, Table) {
    struct Case {
        const char* name;
        Values list;
        // Given here in folded form: lower case, without accents, with single blanks.
        std::set<std::string> from;
        std::string target;
        Values expected;
    };
    // In the first row "ANN" becomes "Ann" in second place, and the "Ann" at the end is dropped as
    // a repeat. In the fourth, "Cy" becomes "Di", which is already there, so the earlier place is
    // kept.
    const std::vector<Case> cases = {
        {"merged into the first place", {"x", "ANN", "y", "Ann"}, {"ann"}, "Ann", {"x", "Ann", "y"}},
        {"accents and blanks folded", {"  José  García "}, {"jose garcia"}, "J. García", {"J. García"}},
        {"repeats of untouched values dropped", {"Bo", "bo", "Cy"}, {"cy"}, "Di", {"Bo", "Di"}},
        {"target already present keeps its place", {"Di", "Cy"}, {"cy"}, "Di", {"Di"}},
        {"nothing matches", {"A", "B"}, {"c"}, "D", {"A", "B"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnalysisIndex::replacing(row.list, row.from, row.target), row.expected);
    }
}

AnalyzerConfig droppingConfig() {
    auto config = AnalyzerConfig::standard("Show");
    // The standard settings: hosts and guests suggest speakers; make topics drop them.
    for (auto& dimension : config.dimensions) {
        if (dimension.key() == "topics") {
            dimension.kind = AnalyzerDimension::Kind::people;
            dimension.dropsParticipants = true;
        }
    }
    return config;
}

TEST_F(AnalysisIndexTest, ParticipantDropsPredictWhatDropParticipantsDoes) {
    put("1", indexedAnalysis("k1", {{"hosts", {"Ann"}}, {"topics", {"ann", "Bob", "AI"}}, {"guests", {"Bob"}}}));
    put("2", indexedAnalysis("k2", {{"hosts", {"Cy"}}, {"topics", {"AI"}}}));
    const std::string untouched = bytes("2");
    const auto config = droppingConfig();
    // Without a dropping dimension every count below would be zero, so the test stops here if the
    // settings lack one.
    ASSERT_FALSE(config.participantDroppingDimensions().empty());

    AnalysisIndex index(folder);
    index.load();
    const auto predicted = index.participantDrops(config);
    // One episode and two values: in file 1 "ann" matches the host Ann regardless of case, and
    // "Bob" is a guest. In file 2 the host Cy is not among the topics.
    EXPECT_EQ(predicted, (AnalysisIndex::ParticipantDrops{1, 2}));
    EXPECT_EQ(index.dropParticipants(config), predicted.episodes);
    EXPECT_EQ(onDisk("1", "topics"), Values{"AI"});
    EXPECT_EQ(bytes("2"), untouched);
    // Nothing is left to drop, so memory was updated along with the file.
    EXPECT_EQ(index.participantDrops(config), (AnalysisIndex::ParticipantDrops{0, 0}));
}

// Fails the write of one stem, as a file that cannot be replaced would.
class FailingIndex : public AnalysisIndex {
public:
    using AnalysisIndex::AnalysisIndex;
    std::string failingStem;

protected:
    // The index writes through this virtual method, so a failure can be placed at one chosen file
    // in the middle of a rewrite.
    void save(const Analysis& record, const fs::path& file) override {
        if (file.stem() == failingStem) {
            // Thrown before the base class is called, so the file keeps its old contents.
            throw fs::filesystem_error("write", file, std::make_error_code(std::errc::permission_denied));
        }
        AnalysisIndex::save(record, file);
    }
};

TEST_F(AnalysisIndexTest, AFailedWriteMidwayKeepsTheEarlierRewrites) {
    put("1", indexedAnalysis("k1", {{"hosts", {"ann"}}}));
    put("2", indexedAnalysis("k2", {{"hosts", {"ANN"}}}));
    put("3", indexedAnalysis("k3", {{"hosts", {"Ann."}}}));
    put("4", indexedAnalysis("k4", {{"hosts", {"ann"}}}));
    FailingIndex index(folder);
    index.failingStem = "3";
    const std::string third = bytes("3");
    // Files are rewritten in name order: 1 and 2 are done, 3 throws, and 4 is not reached. The
    // exception passes to the caller, and the finished rewrites are not rolled back.
    EXPECT_THROW(index.rename("hosts", {"ann", "ann."}, "Ann"), fs::filesystem_error);
    EXPECT_EQ(onDisk("1", "hosts"), Values{"Ann"});
    EXPECT_EQ(onDisk("2", "hosts"), Values{"Ann"});
    EXPECT_EQ(bytes("3"), third);
    EXPECT_EQ(onDisk("4", "hosts"), Values{"ann"});
    // Memory holds what the disk holds, and the catalogue follows it.
    EXPECT_EQ(index.analysis("1")->valuesFor("hosts"), Values{"Ann"});
    EXPECT_EQ(index.analysis("4")->valuesFor("hosts"), Values{"ann"});
    EXPECT_EQ(index.catalog()->values("hosts", "k2"), Values{"Ann"});
}

class AnalysisIndexLifetimeTest : public AnalysisIndexTest {
protected:
    PodcastLifetime lifetime;
    Uuid podcast = Uuid::random();
    // The podcast has to be registered before a test asks for access to it.
    void SetUp() override { lifetime.registerPodcast(podcast); }
};

TEST_F(AnalysisIndexLifetimeTest, ARefusedLeaseLoadsNothingAndRewritesNothing) {
    put("1", indexedAnalysis("k1", {{"hosts", {"ann"}}}));
    AnalysisIndex index(folder, lifetime, lifetime.access(podcast));
    EXPECT_EQ(index.load(), 1u);
    // Written after the load, so the index can learn of it only if a later call is let through.
    put("2", indexedAnalysis("k2", {{"hosts", {"ann"}}}));
    const std::string first = bytes("1");

    lifetime.close(podcast);
    // The result is what this call loaded, not what is held: the refused load returns 0 while the
    // earlier record stays in memory.
    EXPECT_EQ(index.load(), 0u);
    EXPECT_EQ(index.count(), 1u);  // nothing changed
    // Reading calls are refused quietly and change nothing; the rewriting calls below throw, so a
    // caller cannot take a refusal for a rename with no matches.
    index.reload("2");
    EXPECT_EQ(index.analysis("2"), nullptr);
    EXPECT_ANY_THROW(index.rename("hosts", {"ann"}, "Ann"));
    EXPECT_ANY_THROW(index.dropParticipants(droppingConfig()));
    EXPECT_EQ(bytes("1"), first);
    EXPECT_EQ(onDisk("2", "hosts"), Values{"ann"});
}

TEST_F(AnalysisIndexLifetimeTest, AnAccessOfAnEarlierSessionIsRefused) {
    put("1", indexedAnalysis("k1", {{"hosts", {"ann"}}}));
    // Taken before the podcast is closed and registered again. The identifier stays the same, yet
    // the old access is not valid for the new registration.
    const auto access = lifetime.access(podcast);
    lifetime.close(podcast);
    lifetime.drain(podcast);
    lifetime.forget(podcast);
    lifetime.registerPodcast(podcast);
    AnalysisIndex index(folder, lifetime, access);
    EXPECT_EQ(index.load(), 0u);
    // This tells a refusal from an empty folder, since both loads return 0.
    EXPECT_FALSE(index.isLoaded());
    EXPECT_THROW(index.rename("hosts", {"ann"}, "Ann"), LibraryError);
    EXPECT_EQ(onDisk("1", "hosts"), Values{"ann"});
}

TEST_F(AnalysisIndexLifetimeTest, RenameWaitsForTheWriteTurnAndRereadsFirst) {
    put("1", indexedAnalysis("k1", {{"hosts", {"ann"}}}));
    AnalysisIndex index(folder, lifetime, lifetime.access(podcast));
    index.load();

    // One promise reports that the writer has the turn, the other tells it to go on; together they
    // fix the order without sleeping.
    std::promise<void> holding;
    std::promise<void> release;
    auto releaseFuture = release.get_future();
    std::thread writer([&] {
        // The turn is held until this function returns, so the newer file is complete before a
        // rename can begin its rewrite.
        lifetime.mutate(podcast, {}, [&] {
            holding.set_value();
            releaseFuture.wait();
            // A newer analysis written under the turn, behind the index's back.
            put("1", indexedAnalysis("k1", {{"hosts", {"ann", "Zed"}}}));
        });
    });
    // The rename must not start before the writer holds the turn, or it could finish first and
    // have its result overwritten.
    holding.get_future().wait();
    // Asks for a thread of its own; a deferred call would not run until get(), long after the
    // writer had finished.
    auto renamed = std::async(std::launch::async, [&] { return index.rename("hosts", {"ann"}, "Ann"); });
    release.set_value();
    writer.join();
    EXPECT_EQ(renamed.get(), 1);
    // Memory held just "ann" from the load. "Zed" survives because rename reads the file again
    // under the turn; writing from memory would have lost it.
    EXPECT_EQ(onDisk("1", "hosts"), (Values{"Ann", "Zed"}));
}

}  // namespace
}  // namespace velmarin
