/*
 * Imports packages into a podcast folder and its store, then checks the three places that can
 * change: result files, recorded job states and the speaker registry. A test stores episodes,
 * writes a package beside the podcast folder, imports it and compares the report with what lies on
 * disk and in the store. Episodes that find no place go to a side folder, which is itself read as
 * a package. The tests call attachValidated through import, except the last, which covers attach
 * with its staged copy and validation. A derived fixture adds one stored episode and a registry
 * for the speaker tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PackageFixture.h"
#include "analysis/Analysis.h"
#include "kit/TemporaryDirectoryOverride.h"
#include "packages/PackageError.h"
#include "packages/PackageImporter.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastSchema.h"
#include "store/PodcastStore.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::FixtureEpisode;
using testing::writeText;

using testing::published;
const TimePoint importCreatedAt = *parseIsoDate("2026-03-01T10:00:00Z");

// The default date has a fraction of a second, which files written by the import drop.
ParsedEpisode feedItem(const std::string& guid, const std::string& title, std::optional<Instant> date = published) {
    ParsedEpisode item;
    item.guid = guid;
    item.title = title;
    item.publishedAt = date;
    return item;
}

std::string stemOf(const std::string& key) { return EpisodeKey::fileStem(key); }

// A podcast folder with its store, and packages written beside it.
class PackageImporterTest : public ::testing::Test {
protected:
    // The store is opened on this folder, so its directories are made first.
    PackageImporterTest() : folder_(temp_.path() / "podcast") {
        folder_.createDirectories();
        store_ = std::make_unique<PodcastStore>(PodcastSchema::container(folder_));
        store_->createPodcast("Show", std::nullopt, std::nullopt, "", std::nullopt, false, false);
    }

    EpisodeRef addStored(const ParsedEpisode& item) {
        store_->insertMissingEpisodes({item});
        // The lookup is dereferenced unchecked, which holds because the episode has just been
        // inserted if it was missing.
        return *store_->episodeRef(item.key());
    }

    // A package with the fixture's files; `tweak` may change the episode list.
    AnalyzerPackage makePackage(const std::vector<FixtureEpisode>& episodes,
                                const std::function<void(std::vector<PackageEpisode>&)>& tweak = {},
                                const std::string& name = "in.velmarin") {
        // A package written to a used name would mix with the files already there, so tests with
        // several packages pass different names or remove the old one.
        const auto package = testing::writePackage(temp_.path() / name, episodes);
        if (tweak) {
            // Only the list is written again. The files keep the names they got from the original
            // keys, so a tweak can add a guid without breaking the link between entry and files.
            auto list = package.episodes();
            tweak(list);
            package.write(list);
        }
        return package;
    }

    PackageImportReport import(const AnalyzerPackage& package, bool replaceExisting = false,
                               bool createMissing = false) {
        return PackageImporter::attachValidated(package, folder_, *store_, replaceExisting, createMissing);
    }

    // Reads the store afresh. A ref taken before an import still shows the old states, so tests
    // ask again here. The key has to be stored.
    EpisodeRef stored(const std::string& key) { return *store_->episodeRef(key); }
    fs::path transcriptFile(const std::string& key) const { return TranscriptFiles::path(stemOf(key), folder_); }
    fs::path side() const { return folder_.unmatchedImportsDirectory(); }

    // Declared before the folder and the store, and so destroyed after them: the store is gone
    // before its directory is removed.
    TemporaryFolder temp_{"import-"};
    PodcastFolder folder_;
    std::unique_ptr<PodcastStore> store_;
};

TEST_F(PackageImporterTest, PlacesEpisodesOnStoredOnesAndSetsAsideTheRest) {
    const auto a = addStored(feedItem("a-guid", "Stored A"));
    const auto b = addStored(feedItem("b-guid", "Stored B", published + std::chrono::hours{24}));
    // The first episode is found without a guid in its entry, the second by the guid added below,
    // as its own key is an unrelated address. "lost" matches nothing, and "spoken" has just an
    // utterance file.
    const auto package = makePackage({{"a-guid", true, true, true},
                                      {"https://cdn.example/b.mp3", true, true},
                                      {"lost", true, false, true},
                                      {"spoken", false, false, false, true}},
                                     [](auto& list) { list[1].guid = "b-guid"; });

    const auto report = import(package);

    // Three episodes count, not four, since "spoken" has nothing to import. Two are matched and
    // bring two transcripts, two analyses and one diarization; "lost" is the one set aside.
    EXPECT_EQ(report, (PackageImportReport{3, 0, 2, 2, 2, 1, 0, 0, 1, side()}));
    // Placed by guid: written under the stored episode's stem, carrying its key, title and date.
    const auto transcript = TranscriptFiles::load(transcriptFile("b-guid"));
    EXPECT_EQ(transcript.episodeKey, "b-guid");
    EXPECT_EQ(transcript.episodeTitle, "Stored B");
    // The stored date ends in .250 and the file holds the whole second.
    EXPECT_EQ(transcript.publishedAt, std::chrono::floor<std::chrono::seconds>(*b.publishedAt));
    const auto analysis = AnalysisFiles::load(AnalysisFiles::url(stemOf("b-guid"), folder_));
    EXPECT_EQ(analysis.episodeKey, "b-guid");
    EXPECT_EQ(analysis.episodeTitle, "Stored B");
    // Nothing may remain under the stem the package used, or the podcast would hold files that
    // belong to no stored episode.
    EXPECT_FALSE(fs::exists(transcriptFile("https://cdn.example/b.mp3")));
    EXPECT_EQ(DiarizationFiles::load(DiarizationFiles::url(stemOf("a-guid"), folder_)).episodeKey, "a-guid");

    // Results are recorded only for what was written.
    EXPECT_EQ(stored(a.key).transcriptState, TranscriptState::done);
    EXPECT_EQ(stored(a.key).diarizationState, DiarizationState::done);
    EXPECT_EQ(stored(b.key).analysisState, AnalysisState::done);
    EXPECT_EQ(stored(b.key).analysisModel, "model");
    // The package has no diarization for this episode, so its state stays untouched.
    EXPECT_EQ(stored(b.key).diarizationState, DiarizationState::none);

    // The unplaced episode's files lie in the side folder byte for byte, listed there.
    const AnalyzerPackage kept(side());
    EXPECT_EQ(readFile(kept.transcriptPath(stemOf("lost"))), readFile(package.transcriptPath(stemOf("lost"))));
    EXPECT_EQ(readFile(kept.diarizationPath(stemOf("lost"))), readFile(package.diarizationPath(stemOf("lost"))));
    ASSERT_EQ(kept.episodes().size(), 1u);
    // Index 2 is "lost". With a list of one, this also shows that "spoken" isn't kept in the side
    // folder.
    EXPECT_EQ(kept.episodes()[0], package.episodes()[2]);
    // Utterance files never enter the podcast.
    EXPECT_FALSE(fs::exists(folder_.root() / "utterances"));
    EXPECT_FALSE(fs::exists(transcriptFile("spoken")));
}

TEST_F(PackageImporterTest, ExistingResultsAreKeptUnlessReplacing) {
    // `written` tells whether the package's transcript ends up on disk. A result is kept only if
    // nothing is to be replaced, the state is done and the file is there; lacking any one of
    // these, the package wins.
    struct Row {
        const char* name;
        bool replaceExisting;
        bool storedDone;
        bool filePresent;
        bool written;
    };
    const Row rows[] = {
        {"done with its file is kept", false, true, true, false},
        {"done without its file is written", false, true, false, true},
        {"a file without the state is replaced", false, false, true, true},
        {"replacing writes over everything", true, true, true, true},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A key and a package name of its own for each row keep earlier rows from affecting later
        // ones.
        const std::string key = "key-" + std::to_string(index++);
        addStored(feedItem(key, "Title"));
        // Sets the state without writing a file, which is what the second row needs.
        if (row.storedDone) store_->markTranscribed(key);
        if (row.filePresent) {
            Transcript old;
            old.episodeKey = key;
            old.episodeTitle = "Old";
            old.createdAt = importCreatedAt;
            TranscriptFiles::save(old, transcriptFile(key));
        }
        const auto package = makePackage({{key, true, false}}, {}, key + ".velmarin");

        const auto report = import(package, row.replaceExisting);

        EXPECT_EQ(report.transcriptsImported, row.written ? 1 : 0);
        // A kept result counts as skipped, while its episode still counts as matched.
        EXPECT_EQ(report.skippedExisting, row.written ? 0 : 1);
        EXPECT_EQ(report.matched, 1);
        // The title shows who wrote the file: an import puts in the stored "Title", not the
        // package's "Episode key-0", and "Old" means the file was left alone.
        EXPECT_EQ(TranscriptFiles::load(transcriptFile(key)).episodeTitle, row.written ? "Title" : "Old");
    }
}

// Starts each test with a stored episode "ep" and a podcast registry that holds Ada alone, so that
// speakers from a package have something to merge with.
class PackageImporterSpeakerTest : public PackageImporterTest {
protected:
    PackageImporterSpeakerTest() {
        addStored(feedItem("ep", "Episode"));
        SpeakerRegistry podcast;
        podcast.speakers = {ada_};
        podcast.save(folder_);
    }

    // A package whose diarization names the given package speakers.
    AnalyzerPackage packageNaming(const std::vector<Diarization::Cluster>& clusters,
                                  const std::optional<SpeakerRegistry>& speakers) {
        // The fixture writes a valid diarization with an unnamed voice; swapping its clusters
        // afterwards keeps the key and segments in order.
        const auto package = makePackage({{"ep", false, false, true}});
        auto diarization = DiarizationFiles::load(package.diarizationPath(stemOf("ep")));
        diarization.clusters = clusters;
        DiarizationFiles::save(diarization, package.diarizationPath(stemOf("ep")));
        // Without a value no registry file is written, which is a different case from a registry
        // with no speakers in it.
        if (speakers) speakers->save(package.speakersPath());
        return package;
    }

    // Reads the podcast's copy, so it shows the clusters after the import has mapped their ids.
    std::vector<Diarization::Cluster> writtenClusters() const {
        return DiarizationFiles::load(DiarizationFiles::url(stemOf("ep"), folder_)).clusters;
    }

    GlobalSpeaker ada_{Uuid::random(), "Ada Lovelace", {}, importCreatedAt};
    // Another id for the same person, so Ada can be recognised by her name alone.
    const Uuid packageAda_ = Uuid::random();
    const Uuid bob_ = Uuid::random();
    // Used in clusters but put in no registry.
    const Uuid stranger_ = Uuid::random();
};

TEST_F(PackageImporterSpeakerTest, PackageSpeakersMergeByNameAndVoicesFollowThem) {
    SpeakerRegistry incoming;
    // Case, accent and extra spaces differ from "Ada Lovelace" and the names still match. Bob is
    // new and keeps his id.
    incoming.speakers = {{packageAda_, "  ÁDA   lovelace ", {}, importCreatedAt}, {bob_, "Bob", {}, importCreatedAt}};
    const auto package = packageNaming({{"S1", {1.0f, 0.0f}, 5, packageAda_, 0.8, true, {bob_, stranger_}},
                                        {"S2", {0.0f, 1.0f}, 5, stranger_, 0.7, true, {}},
                                        {"S3", {0.6f, 0.8f}, 5, std::nullopt, std::nullopt, false, {}}},
                                       incoming);

    const auto report = import(package);

    // Two speakers come in and one is added, as the other merges into the podcast's Ada.
    EXPECT_EQ(report.speakersAdded, 1);
    const auto registry = SpeakerRegistry::read(SpeakerRegistry::url(folder_));
    ASSERT_EQ(registry.speakers.size(), 2u);
    EXPECT_EQ(registry.speakers[0].id, ada_.id);
    EXPECT_EQ(registry.speakers[1].id, bob_);
    const auto clusters = writtenClusters();
    ASSERT_EQ(clusters.size(), 3u);
    // The voice moves from the package's id for Ada to the podcast's; its confidence and
    // confirmation come along.
    EXPECT_EQ(clusters[0].globalSpeakerID, ada_.id);
    EXPECT_EQ(clusters[0].identityConfidence, 0.8);
    EXPECT_TRUE(clusters[0].confirmed);
    // Bob's id is the same on both sides and stays. The stranger's is in neither registry and is
    // dropped.
    EXPECT_EQ(clusters[0].ruledOut, std::vector<Uuid>{bob_});
    // A speaker the package doesn't hold leaves the voice unnamed.
    EXPECT_EQ(clusters[1].globalSpeakerID, std::nullopt);
    EXPECT_EQ(clusters[1].identityConfidence, std::nullopt);
    EXPECT_FALSE(clusters[1].confirmed);
    EXPECT_EQ(clusters[2].globalSpeakerID, std::nullopt);
}

TEST_F(PackageImporterSpeakerTest, WithoutPackageSpeakersTheRegistryStaysAndVoicesLoseTheirNames) {
    // A missing registry and an empty one have to give the same result.
    for (const auto& speakers : {std::optional<SpeakerRegistry>{}, std::optional<SpeakerRegistry>{SpeakerRegistry{}}}) {
        SCOPED_TRACE(speakers ? "empty registry" : "no registry");
        // Raw bytes, so that even a rewrite with equal speakers would show.
        const auto before = readFile(SpeakerRegistry::url(folder_));
        // Both rounds use the same package path, so the first package has to go.
        fs::remove_all(temp_.path() / "in.velmarin");
        // The podcast knows this id, yet the voice loses it: ids count only through the package's
        // own registry.
        const auto package = packageNaming({{"S1", {1.0f, 0.0f}, 5, ada_.id, 0.8, true, {ada_.id}}}, speakers);

        // In the second round the diarization is already done and its file is present, so without
        // replacing, the old clusters would be kept and checked instead.
        const auto report = import(package, true);

        EXPECT_EQ(report.speakersAdded, 0);
        EXPECT_EQ(readFile(SpeakerRegistry::url(folder_)), before);
        const auto clusters = writtenClusters();
        ASSERT_EQ(clusters.size(), 1u);
        EXPECT_EQ(clusters[0].globalSpeakerID, std::nullopt);
        EXPECT_EQ(clusters[0].identityConfidence, std::nullopt);
        EXPECT_FALSE(clusters[0].confirmed);
        EXPECT_TRUE(clusters[0].ruledOut.empty());
    }
}

TEST_F(PackageImporterSpeakerTest, AnUnreadableRegistryOfThePodcastIsSetAsideNotOverwritten) {
    // Replaces the registry that the constructor saved, so Ada is no longer readable and Bob is
    // the one speaker afterwards.
    writeText(SpeakerRegistry::url(folder_), "{damaged");
    SpeakerRegistry incoming;
    incoming.speakers = {{bob_, "Bob", {}, importCreatedAt}};

    import(packageNaming({{ "S1", {1.0f, 0.0f}, 5, bob_, 0.9, false, {} }}, incoming));

    EXPECT_EQ(SpeakerRegistry::read(SpeakerRegistry::url(folder_)).speakers.size(), 1u);
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder_.root())) {
        // The rest of the name isn't fixed here, so the file is found by its prefix.
        if (entry.path().filename().string().starts_with("speakers.json.unreadable-"))
            aside.push_back(readFile(entry.path()));
    }
    // Exactly one file was put aside, with its old content intact.
    EXPECT_EQ(aside, std::vector<std::string>{"{damaged"});
}

TEST_F(PackageImporterSpeakerTest, UtteranceFilesAloneBringOnlySpeakers) {
    const auto package = makePackage({{"ep", false, false, false, true}});
    SpeakerRegistry incoming;
    incoming.speakers = {{bob_, "Bob", {}, importCreatedAt}};
    incoming.save(package.speakersPath());

    const auto report = import(package);

    // No episode counts, since utterance files aren't imported, but the one new speaker does. "ep"
    // is stored, so nothing is unmatched and there is no side folder.
    EXPECT_EQ(report, (PackageImportReport{0, 0, 0, 0, 0, 0, 1, 0, 0, std::nullopt}));
    EXPECT_EQ(SpeakerRegistry::read(SpeakerRegistry::url(folder_)).speakers.size(), 2u);
    EXPECT_TRUE(TranscriptFiles::allPaths(folder_).empty());
    EXPECT_FALSE(fs::exists(side()));
}

TEST_F(PackageImporterTest, MissingEpisodesAreCreatedOnceAndPlacedAgainLater) {
    // "first" gets a date but no guid, "second" a guid but no date, so their keys are formed in
    // different ways.
    const auto package = makePackage({{"first", true, true}, {"second", true, false}}, [](auto& list) {
        list[0].publishedAt = std::chrono::floor<std::chrono::seconds>(published);
        list[0].duration = 1800;
        list[1].guid = "second-guid";
    });

    const auto report = import(package, false, true);

    // Created episodes count as matched too: two episodes, two created, two matched, then two
    // transcripts and one analysis.
    EXPECT_EQ(report, (PackageImportReport{2, 2, 2, 2, 1, 0, 0, 0, 0, std::nullopt}));
    // No guid: the created episode's key is its title and date.
    const std::string firstKey = "Episode first|" +
                                 std::to_string(
                                     std::chrono::floor<std::chrono::seconds>(published).time_since_epoch().count());
    // The date part is in Unix seconds, here 1772359200 for 2026-03-01 10:00:00 UTC. The fraction
    // has to be cut first, as the package list holds whole seconds.
    EXPECT_EQ(stored(firstKey).duration, 1800);
    EXPECT_EQ(stored(firstKey).analysisState, AnalysisState::done);
    EXPECT_EQ(TranscriptFiles::load(transcriptFile("second-guid")).episodeKey, "second-guid");

    // The list still has no guid for "first", so title and date must lead to the same key again.
    // Otherwise a second copy would be created and the store would hold three.
    const auto again = import(package, true, true);
    EXPECT_EQ(again.episodesCreated, 0);
    EXPECT_EQ(again.matched, 2);
    EXPECT_EQ(store_->episodeCount(), 2);
}

TEST_F(PackageImporterTest, TheSideFolderGrowsAcrossImports) {
    import(makePackage({{"x"}, { "y" }}, {}, "one.velmarin"));
    // "y" comes again with a new title and no transcript. Nothing is stored in this test, so both
    // imports go to the side folder.
    const auto second = makePackage(
        {{"y", false, true}, {"z"}}, [](auto& list) { list[0].title = "Y again"; }, "two.velmarin");

    const auto report = import(second);

    // Counts this import's episodes, not the three that the folder now lists.
    EXPECT_EQ(report.unmatched, 2);
    const AnalyzerPackage kept(side());
    std::vector<std::string> titles;
    for (const auto& entry : kept.episodes()) titles.push_back(entry.title);
    // The newer entry for "y" takes the place of the old one, and "z" is added at the end.
    EXPECT_EQ(titles, (std::vector<std::string>{"Episode x", "Y again", "Episode z"}));
    for (const auto* key : {"x", "y", "z"}) EXPECT_TRUE(fs::exists(kept.analysisPath(stemOf(key)))) << key;
    EXPECT_TRUE(fs::exists(kept.transcriptPath(stemOf("y"))));  // from the first import
}

TEST_F(PackageImporterTest, AnUnreadableSideListIsSetAsideNotOverwritten) {
    // Creates the side folder along with a list that doesn't parse, before any import has run.
    writeText(side() / "episodes.json", "[not json");

    import(makePackage({{ "x" }}));

    const AnalyzerPackage kept(side());
    // The new list starts over with this import's episode.
    ASSERT_EQ(kept.episodes().size(), 1u);
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(side())) {
        if (entry.path().filename().string().starts_with("episodes.json.unreadable-"))
            aside.push_back(readFile(entry.path()));
    }
    EXPECT_EQ(aside, std::vector<std::string>{"[not json"});
}

TEST_F(PackageImporterTest, AFileThatDoesNotReadStopsTheImportBeforeAnythingIsRecorded) {
    addStored(feedItem("one", "One"));
    addStored(feedItem("two", "Two"));
    const auto package = makePackage({{"one"}, {"two"}});
    // Well-formed JSON with a number where the key should be text. It belongs to the second
    // episode, so the first one reads without trouble.
    writeText(package.analysisPath(stemOf("two")), "{\"episodeKey\": 3}");

    EXPECT_ANY_THROW(import(package));

    // Transcripts were already on disk when the analysis failed, but no state was recorded. A
    // later import therefore writes over them, as a file without its state isn't kept.
    EXPECT_TRUE(fs::exists(transcriptFile("one")));
    EXPECT_TRUE(fs::exists(transcriptFile("two")));
    for (const auto* key : {"one", "two"}) {
        EXPECT_EQ(stored(key).transcriptState, TranscriptState::none) << key;
        EXPECT_EQ(stored(key).analysisState, AnalysisState::none) << key;
    }
}

TEST_F(PackageImporterTest, AnUnsafeDestinationIsRefusedBeforeAnythingIsWritten) {
    addStored(feedItem("one", "One"));
    const auto elsewhere = temp_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The fixture has made a real folder here, and a link can't be created over it.
    fs::remove_all(folder_.transcriptsDirectory());
    fs::create_directory_symlink(elsewhere, folder_.transcriptsDirectory());

    try {
        import(makePackage({{ "one" }}));
        FAIL() << "imported into a linked folder";
    } catch (const PackageError& error) {
        EXPECT_EQ(error, PackageError::invalidContents(PackageError::unsafeDestination));
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The analysis folder is an ordinary one, so its missing file shows that destinations are
    // checked before the first write.
    EXPECT_FALSE(fs::exists(AnalysisFiles::url(stemOf("one"), folder_)));
    EXPECT_EQ(stored("one").analysisState, AnalysisState::none);
}

TEST_F(PackageImporterTest, AttachWorksFromAStagedCopyAndRemovesIt) {
    // Points the system's temporary directory at a folder of the test's own, where a staged copy
    // that was left behind would show up in names().
    const testing::TemporaryDirectoryOverride system(temp_.path() / "system");
    addStored(feedItem("one", "One"));
    const auto package = makePackage({{"one"}});

    const auto report = PackageImporter::attach(package, folder_, *store_, false, false);

    EXPECT_EQ(report.transcriptsImported, 1);
    EXPECT_EQ(stored("one").transcriptState, TranscriptState::done);
    EXPECT_TRUE(system.names().empty());

    // A package that fails validation changes nothing and leaves no copy.
    writeText(package.transcriptsDirectory() / (stemOf("undeclared") + ".json"), "{}");
    // The file just added has no entry in the episode list, which is what validation turns down.
    const auto before = readFile(transcriptFile("one"));
    // Replacing and creating are both allowed, so validation alone keeps the transcript and the
    // episode count as they were.
    EXPECT_THROW(PackageImporter::attach(package, folder_, *store_, true, true), PackageError);
    EXPECT_EQ(readFile(transcriptFile("one")), before);
    EXPECT_EQ(store_->episodeCount(), 1);
    // The staged copy is removed on the failing path as well.
    EXPECT_TRUE(system.names().empty());
}

}  // namespace
}  // namespace velmarin
