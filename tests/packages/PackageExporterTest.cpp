/*
 * Exports a podcast folder built on disk through PackageExporter and checks the resulting package,
 * both by way of AnalyzerPackage and as raw files. A test adds episodes, may then alter files or
 * refs, calls run and reads what lies at out(). Job states reach the exporter in the list of refs,
 * while results come from files in the folder, so the two can be made to disagree. Episodes have
 * to be added before run, since the podcast snapshot takes its count from the same list. A last
 * test outside the fixture covers the numbers and wording of ExportProgress.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PackageFixture.h"
#include "analysis/Analysis.h"
#include "packages/PackageError.h"
#include "packages/PackageExporter.h"
#include "packages/PackageUtterances.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/Picture.h"
#include "store/Episode.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeText;

// Whole seconds: dates in a package's episode list lose their fraction, so a value like this one
// still compares equal after it is read back.
const auto now = *parseIsoDate("2026-12-16T20:00:00Z");
using testing::published;

// Bits for the `done` mask of addEpisode, joined with |. analyzed | diarized is 6, which leaves
// the transcript bit clear; 7 sets all three.
enum : unsigned { transcribed = 1, analyzed = 2, diarized = 4, allDone = 7 };

// A podcast folder with its files, and the store's view of its episodes.
class PackageExporterTest : public ::testing::Test {
protected:
    PackageExporterTest() : folder_(temp_.path() / "podcast") { folder_.createDirectories(); }

    // An episode whose key is its guid, with the given job states all done and
    // files written for them.
    EpisodeRef addEpisode(const std::string& guid, unsigned done = allDone, bool writeFiles = true) {
        ParsedEpisode item;
        item.guid = guid;
        // The list has not grown yet, so the first episode is titled "Episode 1" while its address
        // ends in 0.mp3.
        item.title = "Episode " + std::to_string(episodes_.size() + 1);
        item.publishedAt = published;
        // A public export keeps this address whole, query included; a private one drops it.
        item.enclosureURL = Url::parse("https://cdn.example/" + std::to_string(episodes_.size()) + ".mp3?token=s");
        item.duration = 600;
        Episode episode(item, published);
        // The mask decides states and nothing else. A state whose bit is clear stays as the
        // Episode constructor left it.
        if (done & transcribed) episode.setTranscriptState(TranscriptState::done);
        if (done & analyzed) episode.setAnalysisState(AnalysisState::done);
        if (done & diarized) episode.setDiarizationState(DiarizationState::done);
        // Built after the states are set, because the local episode is gone once this returns and
        // the ref is what the exporter gets.
        const EpisodeRef ref(episode);
        // Writes all three files whatever the mask says, so an episode can have a file on disk for
        // a job that isn't done.
        if (writeFiles) writeSourceFiles(ref.key);
        // The list holds its own copy: a later change to episodes_.back() reaches the exporter but
        // not the ref returned here.
        episodes_.push_back(ref);
        return ref;
    }

    void writeSourceFiles(const std::string& key) {
        // The stem names the files, while the key itself is written inside them. The private feed
        // test depends on that difference.
        const auto stem = EpisodeKey::fileStem(key);
        Transcript transcript;
        transcript.episodeKey = key;
        transcript.createdAt = now;
        transcript.words = {{"Hello", 1, 2, 0.9}, {"there", 2, 3, 0.9}};
        transcript.segments = {{1, 3, "Hello there"}};
        TranscriptFiles::save(transcript, TranscriptFiles::path(stem, folder_));
        Analysis analysis;
        analysis.episodeKey = key;
        analysis.createdAt = now;
        analysis.values = {{"hosts", {"Ada"}}};
        AnalysisFiles::save(analysis, AnalysisFiles::url(stem, folder_));
        Diarization diarization;
        diarization.episodeKey = key;
        diarization.createdAt = now;
        // The voice speaks from 0 to 4 and so encloses the transcript segment from 1 to 3. All its
        // words fall to S1, which gives one utterance, "Hello there".
        diarization.segments = {{"S1", 0, 4}};
        // The cluster holds Ada's id but not her name, which has to come from the registry.
        diarization.clusters = {{"S1", {1.0f, 0.0f}, 4, ada_.id, 0.9, true, {}}};
        DiarizationFiles::save(diarization, DiarizationFiles::url(stem, folder_));
    }

    // Gives ada_.id its name in the podcast folder. Tests that expect a speaker's name or count
    // call this before run.
    void nameAda() {
        SpeakerRegistry registry;
        registry.speakers = {ada_};
        registry.save(folder_);
    }

    PodcastSnapshot podcast(bool isPrivate = false) const {
        // The feed address has a key in its query, and the homepage a login, a query and a
        // fragment, so the same record shows what a public export keeps and a private one cuts.
        const Podcast record(Uuid::random(), "Talk", Url::parse("https://talk.example/feed?key=secret"),
                             Url::parse("https://me:pw@talk.example/home?x=1#top"),
                             Url::parse("https://talk.example/a.jpg"), "About talk", "Ada", isPrivate, false,
                             published);
        return PodcastSnapshot(record, static_cast<std::int64_t>(episodes_.size()));
    }

    // Steps are appended to progress_ and not cleared between runs, so comparing the whole list
    // makes sense only after a single run.
    PackageManifest run(const PackageOptions& options, bool isPrivate = false,
                        AnalyzerConfig config = AnalyzerConfig::standard("Talk")) {
        return PackageExporter::exportPackage(folder_, podcast(isPrivate), episodes_, config, out(), now, options,
                                              [this](const ExportProgress& p) { progress_.push_back(p); });
    }

    // Lies beside the podcast folder and isn't created here, because the exporter refuses a
    // destination that exists. A test that exports twice removes it in between.
    fs::path out() const { return temp_.path() / "Talk.velmarin"; }
    AnalyzerPackage package() const { return AnalyzerPackage(out()); }

    // Declared first because folder_ takes its path from it. Members are destroyed in reverse
    // order, so the directory outlives the rest.
    TemporaryFolder temp_{"export-"};
    PodcastFolder folder_;
    // The package lists episodes in this order, which is why tests can index the list they read
    // back.
    std::vector<EpisodeRef> episodes_;
    std::vector<ExportProgress> progress_;
    GlobalSpeaker ada_{Uuid::random(), "Ada", {}, now};
};

TEST_F(PackageExporterTest, NothingToExportStillMakesAReadablePackage) {
    PackageOptions nothing;
    const auto manifest = run(nothing);
    // The exact listing rules out stray files too. "analysis" shows up with nothing below it, so
    // the folder is made even when it stays empty.
    EXPECT_EQ(testing::treeOf(out()),
              (std::vector<std::string>{"analysis", "analyzer.json", "episodes.json", "manifest.json"}));
    EXPECT_EQ(readJsonFile(package().episodesPath()), json::array());
    EXPECT_EQ(manifest.episodeCount, 0);
    // A plain export stays at version 1; the tests that ask for utterances or for chosen episodes
    // expect 2.
    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.appVersion, "1.13.2");
    EXPECT_EQ(manifest.exportedAt, now);
    EXPECT_EQ(package().manifest(), manifest);
    // With no episodes there is still one step, 0 of 0.
    EXPECT_EQ(progress_, std::vector<ExportProgress>{ExportProgress::copying(0, 0)});
}

TEST_F(PackageExporterTest, EverythingExportsAPackageThatOpens) {
    nameAda();
    const auto first = addEpisode("first");
    // All three files exist for this episode, but only its analysis is done. That makes the totals
    // 1 transcript, 2 analyses and 1 diarization.
    addEpisode("second", analyzed);
    auto options = PackageOptions::everything();
    options.includeUtterances = true;
    const auto manifest = run(options);

    EXPECT_EQ(manifest.version, 2);
    EXPECT_EQ(manifest.episodeCount, 2);
    EXPECT_EQ(manifest.transcriptCount, 1);
    EXPECT_EQ(manifest.analysisCount, 2);
    EXPECT_EQ(manifest.diarizationCount, 1);
    EXPECT_EQ(manifest.speakerCount, 1);
    EXPECT_EQ(manifest.utteranceCount, 1);
    EXPECT_FALSE(manifest.partial);
    EXPECT_EQ(manifest.feedURL, Url::parse("https://talk.example/feed?key=secret"));
    // One step comes before the first episode and one after each, so two episodes give three
    // steps.
    EXPECT_EQ((std::vector<ExportProgress>{ExportProgress::copying(0, 2), ExportProgress::copying(1, 2),
                                           ExportProgress::copying(2, 2)}),
              progress_);

    const auto list = package().episodes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].stem, first.fileStem());
    EXPECT_TRUE(list[0].hasTranscript && list[0].hasAnalysis && list[0].hasDiarization && list[0].hasUtterances);
    EXPECT_EQ(list[0].guid, "first");
    // 10:00:00.250 goes in and 10:00:00 comes back.
    EXPECT_EQ(list[0].publishedAt, std::chrono::floor<std::chrono::seconds>(published));
    EXPECT_EQ(list[0].duration, 600);
    EXPECT_TRUE(list[1].hasAnalysis);
    EXPECT_FALSE(list[1].hasTranscript || list[1].hasDiarization || list[1].hasUtterances);

    const auto opened = AnalyzerPackage::open(out());
    EXPECT_EQ(opened.package.manifest(), manifest);
    EXPECT_EQ(SpeakerRegistry::read(opened.package.speakersPath()).speakers.size(), 1u);
    opened.cleanUp();
}

TEST_F(PackageExporterTest, OnlyDoneStatesAndReadableFilesTravel) {
    const auto failed = addEpisode("failed-transcript", analyzed | diarized);
    // Changed in the list because that is what the exporter reads. The transcript file written by
    // addEpisode is still on disk, so the state alone has to hold it back.
    episodes_.back().transcriptState = TranscriptState::failed;
    const auto missing = addEpisode("missing-files", allDone, false);
    const auto broken = addEpisode("broken-analysis");
    // Replaces a good file, so the state says done while the content doesn't parse. The export
    // goes on without this one analysis instead of failing.
    writeText(AnalysisFiles::url(broken.fileStem(), folder_), "{ not json");
    const auto manifest = run(PackageOptions::everything());

    const auto list = package().episodes();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0].hasTranscript) << "an old file of a failed transcription stays home";
    EXPECT_TRUE(list[0].hasAnalysis && list[0].hasDiarization);
    // An episode without files keeps its place in the list.
    EXPECT_FALSE(list[1].hasFiles());
    EXPECT_TRUE(list[2].hasTranscript);
    EXPECT_FALSE(list[2].hasAnalysis);
    // The first episode fails on its state and the second on its missing file, which leaves the
    // third.
    EXPECT_EQ(manifest.transcriptCount, 1);
    EXPECT_EQ(manifest.analysisCount, 1);
    EXPECT_FALSE(fs::exists(package().transcriptPath(failed.fileStem())));
    EXPECT_FALSE(fs::exists(package().analysisPath(missing.fileStem())));
}

TEST_F(PackageExporterTest, ChosenEpisodesAloneCarryFiles) {
    addEpisode("one");
    const auto chosen = addEpisode("two");
    addEpisode("three");
    // Episodes are chosen by file stem, not by guid. The others stay in the list without files, so
    // the episode count is 3 and the manifest is marked partial.
    const auto manifest = run(PackageOptions::publishing(true, false, std::set<std::string>{chosen.fileStem()}));
    EXPECT_EQ(manifest.version, 2);
    EXPECT_EQ(manifest.partial, true);
    EXPECT_EQ(manifest.episodeCount, 3);
    const auto list = package().episodes();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0].hasFiles() || list[2].hasFiles());
    EXPECT_TRUE(list[1].hasTranscript && list[1].hasAnalysis);
    EXPECT_EQ(testing::treeOf(package().transcriptsDirectory()), std::vector<std::string>{chosen.fileStem() + ".json"});
}

TEST_F(PackageExporterTest, UtterancesWithoutSpeakerDataStillNameTheSpeakers) {
    nameAda();
    const auto episode = addEpisode("one");
    // Leaves out transcripts and speaker data, yet the turns are still built from the podcast's
    // own transcript, diarization and registry.
    const auto manifest = run(PackageOptions::publishing(false, true));
    EXPECT_FALSE(fs::exists(package().diarizationDirectory()));
    EXPECT_FALSE(fs::exists(package().speakersPath()));
    EXPECT_FALSE(fs::exists(package().transcriptsDirectory()));
    // Counts tell what the package holds, not what was read to make it.
    EXPECT_EQ(manifest.diarizationCount, 0);
    EXPECT_EQ(manifest.speakerCount, 0);
    EXPECT_EQ(manifest.utteranceCount, 1);
    const auto list = package().episodes();
    EXPECT_FALSE(list.at(0).hasDiarization);
    EXPECT_TRUE(list.at(0).hasUtterances);
    const auto turns = PackageUtterances::load(package().utterancesPath(episode.fileStem())).utterances;
    ASSERT_EQ(turns.size(), 1u);
    // Found by following the cluster's speaker id into the registry; the confirmed flag below
    // comes from the cluster.
    EXPECT_EQ(turns[0].speaker, "Ada");
    EXPECT_EQ(turns[0].speakerID, ada_.id);
    EXPECT_TRUE(turns[0].confirmed);
    EXPECT_EQ(turns[0].text, "Hello there");
}

TEST_F(PackageExporterTest, SpeakerDataWithoutNamedSpeakersWritesNoRegistry) {
    addEpisode("one");
    // The cluster still points to Ada's id, but no name can be looked up. The diarization travels
    // all the same.
    writeText(folder_.root() / "speakers.json", "unreadable");
    const auto manifest = run(PackageOptions::everything());
    EXPECT_FALSE(fs::exists(package().speakersPath()));
    EXPECT_EQ(manifest.speakerCount, 0);
    EXPECT_EQ(manifest.diarizationCount, 1);
}

TEST_F(PackageExporterTest, PrivateFeedsCarryNoAddressThatLeadsBack) {
    // Here the guid is itself an address, and as the episode's key it also stands inside each of
    // its source files.
    const auto byAddress = addEpisode("https://private.example/ep1?auth=secret");
    const auto byGuid = addEpisode("plain-guid");
    auto options = PackageOptions::everything();
    options.includeUtterances = true;
    const auto manifest = run(options, true);

    EXPECT_FALSE(manifest.feedURL);
    EXPECT_FALSE(manifest.imageURL);
    // Login, query and fragment are cut; scheme, host and path remain.
    EXPECT_EQ(manifest.homepage, Url::parse("https://talk.example/home"));
    const auto list = package().episodes();
    EXPECT_FALSE(list.at(0).guid);
    EXPECT_EQ(list.at(1).guid, "plain-guid");
    EXPECT_FALSE(list.at(0).enclosureURL || list.at(1).enclosureURL);

    // The stem replaces the key inside the exported files. Copying them unchanged would carry the
    // address along in episodeKey.
    const auto stem = byAddress.fileStem();
    const auto p = package();
    EXPECT_EQ(TranscriptFiles::load(p.transcriptPath(stem)).episodeKey, stem);
    EXPECT_EQ(AnalysisFiles::load(p.analysisPath(stem)).episodeKey, stem);
    EXPECT_EQ(DiarizationFiles::load(p.diarizationPath(stem)).episodeKey, stem);
    EXPECT_EQ(PackageUtterances::load(p.utterancesPath(stem)).episodeKey, stem);
    EXPECT_EQ(AnalysisFiles::load(p.analysisPath(byGuid.fileStem())).episodeKey, "plain-guid");
    // Searches the raw text of the whole package, which also catches a leak in a field that no
    // check above names.
    for (const auto& name : testing::treeOf(out())) {
        // treeOf names folders as well, and those have no text to search.
        if (fs::is_regular_file(out() / name)) {
            EXPECT_EQ(readFile(out() / name).find("private.example"), std::string::npos) << name;
            EXPECT_EQ(readFile(out() / name).find("secret"), std::string::npos) << name;
        }
    }
}

TEST_F(PackageExporterTest, PublicFeedsKeepTheirAddresses) {
    const auto byAddress = addEpisode("https://public.example/ep1");
    const auto manifest = run(PackageOptions::everything());
    EXPECT_EQ(manifest.homepage, Url::parse("https://me:pw@talk.example/home?x=1#top"));
    EXPECT_EQ(manifest.imageURL, Url::parse("https://talk.example/a.jpg"));
    const auto list = package().episodes();
    EXPECT_EQ(list.at(0).guid, "https://public.example/ep1");
    EXPECT_EQ(list.at(0).enclosureURL, byAddress.enclosureURL);
    EXPECT_EQ(AnalysisFiles::load(package().analysisPath(byAddress.fileStem())).episodeKey, byAddress.key);
}

TEST_F(PackageExporterTest, HandEditedPromptAndChosenSolution) {
    // `include` is the option given to the exporter, `keptInFile` tells whether analyzer.json has
    // the prompt, and `notedLeftOut` whether the manifest records that one was dropped. A blank
    // prompt stays without being asked for and leaves no note.
    const struct {
        const char* name;
        std::optional<std::string> prompt;
        bool include;
        bool keptInFile;
        bool notedLeftOut;
    } cases[] = {
        {"a blank prompt stays", std::string(" \n\t "), false, true, false},
        {"a real prompt is left out", std::string("Be brief."), false, false, true},
        {"a real prompt travels when asked", std::string("Be brief."), true, true, false},
        {"no prompt", std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        // The previous row's package would make run throw. In the first row there is nothing to
        // remove.
        fs::remove_all(out());
        auto config = AnalyzerConfig::standard("Talk");
        config.promptOverride = c.prompt;
        config.solutionID = Uuid::random();
        PackageOptions options;
        options.includePromptOverride = c.include;
        const auto manifest = run(options, false, config);
        const auto written = readJsonFile(package().analyzerPath());
        EXPECT_FALSE(written.contains("solutionID")) << c.name;
        EXPECT_EQ(written.contains("promptOverride"), c.keptInFile) << c.name;
        // Indexing a const json object with a missing key is undefined, and the last row has no
        // prompt to dereference.
        if (c.keptInFile) {
            EXPECT_EQ(written["promptOverride"], *c.prompt) << c.name;
        }
        EXPECT_EQ(manifest.promptOverrideLeftOut.has_value(), c.notedLeftOut) << c.name;
        // Looks at the raw file because the key has to be absent; contains would also be true for
        // a null.
        EXPECT_EQ(readJsonFile(package().manifestPath()).contains("promptOverrideLeftOut"), c.notedLeftOut) << c.name;
    }
}

TEST_F(PackageExporterTest, ArtworkIsScaledToAJpegOrLeftOutWhenItIsNoPicture) {
    // Four bytes a pixel: 3000 × 2000 × 4 = 24,000,000 bytes.
    Image wide{3000, 2000, false, std::vector<std::uint8_t>(3000 * 2000 * 4, 128)};
    PackageOptions options;
    // Goes in as a PNG, so a JPEG in the package shows that the picture was encoded again.
    options.artwork = Picture::encode(wide, Picture::Type::png, 1);
    run(options);
    const auto data = readFile(package().artworkURL());
    EXPECT_EQ(data.substr(0, 3), "\xFF\xD8\xFF") << "a JPEG";
    const auto artwork = Picture::decode(data, 4096);
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->width, 1024);
    // The longer side shrinks from 3000 to 1024, and 2000 × 1024 / 3000 = 682.67 rounds to 683.
    EXPECT_EQ(artwork->height, 683);

    fs::remove_all(out());
    options.artwork = "not a picture";
    EXPECT_NO_THROW(run(options));
    EXPECT_FALSE(fs::exists(package().artworkURL()));
}

TEST_F(PackageExporterTest, AnExistingDestinationIsNeverTouched) {
    fs::create_directories(out());
    writeText(out() / "keep.txt", "mine");
    try {
        run(PackageOptions::everything());
        // Unlike FAIL, this doesn't leave the test, so the checks on the folder below still run.
        ADD_FAILURE();
    } catch (const PackageError& error) {
        EXPECT_EQ(error, PackageError::destinationExists());
    }
    EXPECT_EQ(testing::treeOf(out()), std::vector<std::string>{"keep.txt"});
    // The refusal comes before even the 0 of 2 kind of step is reported.
    EXPECT_TRUE(progress_.empty());
}

TEST_F(PackageExporterTest, CancellationStopsBeforeTheNextEpisode) {
    addEpisode("one");
    addEpisode("two");
    std::stop_source stop;
    // Calls the exporter directly because run passes no stop token.
    EXPECT_THROW(
        PackageExporter::exportPackage(
            folder_, podcast(), episodes_, AnalyzerConfig::standard("Talk"), out(), now, PackageOptions::everything(),
            [&](const ExportProgress& p) {
                progress_.push_back(p);
                // The step with done == 1 comes after the first episode, so the stop is seen
                // before the second is copied and 2 of 2 is not reported.
                if (p.done == 1) stop.request_stop();
            },
            stop.get_token()),
        CancellationError);
    EXPECT_EQ(progress_.back(), ExportProgress::copying(1, 2));
    EXPECT_FALSE(fs::exists(package().manifestPath())) << "an unfinished export has no manifest";
}

TEST(ExportProgressTest, FractionAndSummary) {
    const struct {
        ExportProgress progress;
        std::optional<double> fraction;
        const char* summary;
    } cases[] = {
        {ExportProgress::copying(3, 12), 0.25, "copying 3 of 12"},
        {ExportProgress::copying(0, 0), std::nullopt, "copying 0 of 0"},
        {ExportProgress::copying(1, 0), std::nullopt, "copying 1 of 0"},
        {ExportProgress::copying(2, -1), std::nullopt, "copying 2 of -1"},
        {ExportProgress::compressing(), std::nullopt, "compressing…"},
    };
    for (const auto& c : cases) {
        // 3 / 12 is 0.25, which a double holds exactly, so plain equality works. A total of zero
        // or less gives no fraction, which avoids a division by zero.
        EXPECT_EQ(c.progress.fraction(), c.fraction) << c.summary;
        EXPECT_EQ(c.progress.summary(), c.summary);
    }
}

}  // namespace
}  // namespace velmarin
