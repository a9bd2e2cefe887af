/*
 * Runs the command-line steps that import, remove and export packages and set speaker pictures,
 * against a model whose library lives in a temporary folder. A test prepares podcasts and a
 * package, passes arguments to runSteps, then checks the stored library, the presented error and
 * the log lines. The selection steers the steps: an import goes into the selected podcast, while
 * removal, pictures and export change nothing without one. Tests that open a package also compare
 * the staged copies before and after, to show that no temporary copy stays behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ImportPackageSeeds.h"
#include "ModelTestFixture.h"
#include "automation/LaunchRunner.h"
#include "speakers/Picture.h"
#include "speakers/SpeakerImages.h"
#include "speakers/SpeakerRegistry.h"

namespace velmarin::app::testing {
namespace {

namespace fs = std::filesystem;

// The alert heading expected for each failed import; a failed removal has a heading of its own.
constexpr const char* context = "Couldn't import the package from the command line";

class LaunchPackageFlagsTest : public ModelFixture {
protected:
    LaunchPackageFlagsTest() { fetchFeedsForReal(); }

    // The log lines land in `logged_`, so a test that compares them after a second run clears the
    // list in between.
    void runSteps(std::vector<std::string> arguments) { runLaunchSteps(std::move(arguments), logged_); }

    std::vector<std::string> logged_;
    // Built from `temp_`, which belongs to the base class and so exists before this member and is
    // destroyed after it.
    OwnTemporaryFolder temporary_{temp_.path() / "tmp"};
};

// With no podcast to choose, the import makes one, names it after the manifest and selects it.
TEST_F(LaunchPackageFlagsTest, AnEmptyLibraryGetsAPodcastMadeFromTheManifest) {
    // Taken before the run, so the comparison at the end finds a leftover copy whatever was there
    // already.
    const auto copies = stagedCopies();
    const auto root = writePackage(temp_.path() / "p" / "Show.velmarin", {});

    runSteps({"--import-package", root.string()});

    const auto entries = model().library().entries.get();
    ASSERT_EQ(entries.size(), 1u) << (model().library().presentedError.get()
                                          ? model().library().presentedError.get()->message
                                          : "");
    EXPECT_EQ(entries.front().title, "Package Show");
    EXPECT_EQ(model().library().selection.get(), entries.front().id);
    const auto record = library_->snapshot(entries.front());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isPrivateFeed) << "no feed address: a private feed";
    EXPECT_TRUE(record->keepAudio);
    EXPECT_EQ(record->episodeCount, 2) << "every package episode was created";
    // An episode the import creates counts as matched as well: the new podcast starts empty, so
    // both package episodes are created, both are matched and none is left unmatched.
    EXPECT_EQ(logged_, (std::vector<std::string>{
                           "Imported package: PackageImportReport(episodesWithFiles: 2, episodesCreated: 2, "
                           "matched: 2, transcriptsImported: 2, analysesImported: 0, diarizationsImported: 0, "
                           "speakersAdded: 0, skippedExisting: 0, unmatched: 0, unmatchedFolder: nil)"}));
    EXPECT_FALSE(model().library().presentedError.get());
    EXPECT_EQ(stagedCopies(), copies) << "the temporary copy is gone";
}

// Two podcasts exist so that the selection has to decide: "Second" gets both episodes and "First"
// stays empty. A second package is offered too, and the single log line shows that it was not
// imported.
TEST_F(LaunchPackageFlagsTest, TheSelectedPodcastTakesThePackageAndNothingIsMade) {
    const auto first = addPodcast("First");
    const auto second = addPodcast("Second");
    model().library().selection.set(second.id);
    const auto root = writePackage(temp_.path() / "Show.velmarin", {});
    const auto other = writePackage(temp_.path() / "Other.velmarin", {.settings = false});

    // Only the value after the first flag counts.
    runSteps({"--import-package", root.string(), "--import-package", other.string()});

    EXPECT_EQ(model().library().entries->size(), 2u);
    EXPECT_EQ(model().library().selection.get(), second.id);
    EXPECT_EQ(store(second)->episodeRefs().size(), 2u);
    EXPECT_TRUE(store(first)->episodeRefs().empty());
    // The package's settings may be stored after the steps return, so the test waits for them
    // before reading the model name.
    waitFor([&] { return model().analysis().storedAnalyzerConfig(second.id).has_value(); });
    EXPECT_EQ(model().analysis().analyzerConfig(second.id).model, "gpt-package") << "the package's settings";
    ASSERT_EQ(logged_.size(), 1u);
    // Only the start of the report is compared; the test for an empty library pins all of its
    // counts.
    EXPECT_TRUE(logged_.front().starts_with("Imported package: PackageImportReport(episodesWithFiles: 2,"));
}

// The trailing slash on the folder name is part of the case: the path must still lead to the
// package.
TEST_F(LaunchPackageFlagsTest, ARelativePathIsTakenAgainstTheCurrentFolder) {
    writePackage(temp_.path() / "here" / "Show.velmarin", {.feedURL = "https://example.com/feed.xml"});
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // which would otherwise leave the test early and keep later tests in a temporary folder.
    const auto previous = fs::current_path();
    fs::current_path(temp_.path() / "here");
    runSteps({"--import-package", "Show.velmarin/"});
    fs::current_path(previous);
    ASSERT_EQ(model().library().entries->size(), 1u);
    EXPECT_EQ(logged_.size(), 1u);
    const auto record = library_->snapshot(model().library().entries->front());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isPrivateFeed) << "a package with a feed address makes no private feed";
}

// The sheet flag only asks: nothing is read or imported until a person goes on.
TEST_F(LaunchPackageFlagsTest, TheImportSheetFlagOpensTheSheetOnItsPackageAndImportsNothing) {
    runSteps({"--import-sheet"});
    EXPECT_FALSE(model().library().importRequest.get()) << "no value, no sheet";

    const auto previous = fs::current_path();
    // Only the folder "here" is made, with no package in it. The request still appears, so the
    // step doesn't need the package to exist.
    fs::create_directories(temp_.path() / "here");
    fs::current_path(temp_.path() / "here");
    runSteps({"--import-sheet", "Show.velmarin", "--import-sheet", "Other.velmarin"});
    fs::current_path(previous);
    const auto request = model().library().importRequest.get();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, temp_.path() / "here" / "Show.velmarin") << "the first value, against the current folder";
    EXPECT_FALSE(request->origin);
    EXPECT_FALSE(request->temporaryFolder);
    EXPECT_TRUE(model().library().entries->empty());
    EXPECT_TRUE(logged_.empty()) << "the step writes no log line";
}

// A flag without a value is passed over silently, while a path that can't be opened raises the
// alert. In both cases no podcast is made, nothing is logged and no staged copy remains.
TEST_F(LaunchPackageFlagsTest, AFailedOpeningShowsTheAlertAndTheRunGoesOn) {
    // The folder exists but has no manifest, which is a different failure from the path that names
    // nothing at the end of the test.
    fs::create_directories(temp_.path() / "empty.velmarin");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> message;  // none: nothing shown
    };
    const Case cases[] = {
        {"the flag without a value", {"--import-package"}, std::nullopt},
        {"no package there",
         {"--import-package", (temp_.path() / "empty.velmarin").string()},
         "That is not a Velmarin package: no manifest.json inside."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since an alert left by an earlier case would be taken for this
        // one's.
        model().library().presentedError.set(std::nullopt);
        const auto copies = stagedCopies();
        runSteps(c.arguments);
        const auto& shown = model().library().presentedError.get();
        // Catches a missing alert as well as an unexpected one, and stops the test before `shown`
        // is read while empty.
        ASSERT_EQ(shown.has_value(), c.message.has_value());
        if (c.message) {
            EXPECT_EQ(shown->context, context);
            EXPECT_EQ(shown->message, *c.message);
        }
        EXPECT_TRUE(model().library().entries->empty()) << "no podcast is made";
        EXPECT_TRUE(logged_.empty());
        EXPECT_EQ(stagedCopies(), copies);
    }
    runSteps({"--import-package", (temp_.path() / "nothing-here").string()});
    ASSERT_TRUE(model().library().presentedError.get());
    EXPECT_EQ(model().library().presentedError.get()->context, context) << "a path that names nothing";
}

// The package matches "ep-1" and "gone", so of three episodes two are removed and "keep" stays.
TEST_F(LaunchPackageFlagsTest, RemovalTakesTheMatchedEpisodesOutOfTheSelectedPodcast) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"ep-1", 1}, {"gone", 2}, {"keep", 3}});
    model().library().selection.set(entry.id);
    const auto root = writePackage(temp_.path() / "Show.velmarin", {});
    const auto copies = stagedCopies();
    // A podcast without an entry in the table counts as revision 0, so the checks can compare with
    // the earlier value whether or not an entry existed.
    const auto imports = [&] {
        const auto& table = model().library().importRevisions.get();
        const auto found = table.find(entry.id);
        return found == table.end() ? std::int64_t{0} : found->second;
    };
    const auto before = imports();

    runSteps({"--remove-package-episodes", root.string()});

    std::vector<std::string> keys;
    for (const auto& episode : store(entry)->episodeRefs()) keys.push_back(episode.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"keep"}));
    EXPECT_EQ(logged_, (std::vector<std::string>{"Removed the package's episodes: EpisodeRemoval(episodes: 2, "
                                                 "files: 0, speakerReferences: 0, speakers: 0)"}));
    // Each removal raises the revision by one, including the later run that matches nothing, which
    // ends at `before + 2`.
    EXPECT_EQ(imports(), before + 1);
    EXPECT_EQ(model().library().selection.get(), entry.id);
    EXPECT_EQ(stagedCopies(), copies);
    EXPECT_TRUE(fs::exists(root / "manifest.json")) << "the package itself is only read";

    // Again: nothing matches any more, the removal still runs and says so.
    logged_.clear();
    runSteps({"--remove-package-episodes", root.string()});
    EXPECT_EQ(logged_, (std::vector<std::string>{"Removed the package's episodes: EpisodeRemoval(episodes: 0, "
                                                 "files: 0, speakerReferences: 0, speakers: 0)"}));
    EXPECT_EQ(imports(), before + 2);
}

// The first run names a valid package but has no podcast to act on, so it ends without a log line
// or an alert. The second has a podcast but no package, so it shows the alert. The episode
// survives both.
TEST_F(LaunchPackageFlagsTest, RemovalIsSkippedWithoutASelectionAndShowsAFailedOpening) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"ep-1", 1}});
    const auto root = writePackage(temp_.path() / "Show.velmarin", {});

    model().library().selection.set(std::nullopt);
    runSteps({"--remove-package-episodes", root.string()});
    EXPECT_TRUE(logged_.empty());
    EXPECT_FALSE(model().library().presentedError.get());
    EXPECT_EQ(store(entry)->episodeRefs().size(), 1u);

    model().library().selection.set(entry.id);
    runSteps({"--remove-package-episodes", (temp_.path() / "nothing-here").string()});
    ASSERT_TRUE(model().library().presentedError.get());
    EXPECT_EQ(model().library().presentedError.get()->context, "Couldn't remove the package's episodes");
    EXPECT_TRUE(logged_.empty());
    EXPECT_EQ(store(entry)->episodeRefs().size(), 1u);
}

TEST_F(LaunchPackageFlagsTest, SpeakerImagesAreSetAndRemovedPerOccurrenceInOrder) {
    const auto entry = addPodcast("Show");
    SpeakerRegistry registry;
    const auto zoe = registry.speakerCreatingNamed("Zoë Ådler");
    const auto bob = registry.speakerCreatingNamed("Bob");
    // The steps look speakers up in the podcast's folder, so the registry has to be saved before
    // they run.
    registry.save(entry.folder());
    model().library().selection.set(entry.id);
    // A small picture in a folder whose name holds "=".
    const auto folder = temp_.path() / "a=b";
    fs::create_directories(folder);
    // Four by three pixels at four bytes each make 48 bytes, all set to 200.
    const Image image{4, 3, false, std::vector<std::uint8_t>(4 * 3 * 4, 200)};
    std::ofstream(folder / "face.png", std::ios::binary) << Picture::encode(image, Picture::Type::png, 0.9);
    // Bob gets a picture first, so that the empty path in "Bob=" has something to remove.
    SpeakerImages::set(folder / "face.png", bob.id, entry.folder());

    // A value is split at its first "=": the name is "  zoe   adler " and the rest, with the "="
    // in "a=b", is the path. "Bob" without "=" is reported although Bob exists. A flag takes the
    // next argument as its value even when that is the flag's own text, which gives the third log
    // line. A value that fails doesn't stop the ones after it.
    runSteps({"--speaker-image", "  zoe   adler =" + (folder / "face.png").string(), "--speaker-image",
              "Bob=", "--speaker-image", "Nobody=" + (folder / "face.png").string(), "--speaker-image", "Bob",
              "--speaker-image", "--speaker-image", "Bob="});

    EXPECT_TRUE(SpeakerImages::url(zoe.id, entry.folder())) << "other case, no accents, extra spaces; a path with =";
    EXPECT_FALSE(SpeakerImages::url(bob.id, entry.folder())) << "an empty path removes the picture";
    // Only the failures are logged, in argument order; setting or removing a picture writes no
    // line.
    EXPECT_EQ(logged_, (std::vector<std::string>{
                           "--speaker-image: no speaker for Nobody=" + (folder / "face.png").string(),
                           "--speaker-image: no speaker for Bob", "--speaker-image: no speaker for --speaker-image"}));

    logged_.clear();
    // Speakers belong to the selected podcast, so without a selection even "Bob=" finds nobody.
    model().library().selection.set(std::nullopt);
    runSteps({"--speaker-image", "Bob=", "--speaker-image"});
    EXPECT_EQ(logged_, (std::vector<std::string>{"--speaker-image: no speaker for Bob="}))
        << "nothing selected; the flag as the last argument is nothing";
}

// The ending of the path picks the form: ".zip" in any case gives one archive file, while a path
// without it gives a folder.
TEST_F(LaunchPackageFlagsTest, ExportWritesTheSelectedPodcastsPackageWithoutRevealingIt) {
    const auto entry = addPodcast("ExportMe");
    addEpisodes(entry, {{"e1", 1}});
    struct Case {
        const char* name;
        std::string value;
        fs::path written;  // what lands on disk
        // True when the result is a single file, false when it is a folder with the manifest
        // directly inside.
        bool archive;
    };
    const auto out = temp_.path() / "out";
    fs::create_directories(out);
    const Case cases[] = {
        {"zip in capitals", (out / "A.ZIP").string(), out / "A.ZIP", true},
        {"a folder path", (out / "Plain").string(), out / "Plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().library().selection.set(entry.id);
        runSteps({"--export-package", c.value});
        ASSERT_TRUE(fs::exists(c.written))
            << (model().library().presentedError.get() ? model().library().presentedError.get()->message : "");
        EXPECT_EQ(fs::is_regular_file(c.written), c.archive);
        // For the archive this asks for a path below a regular file, which `exists` answers with
        // false instead of throwing, so one check serves both forms.
        EXPECT_EQ(fs::exists(c.written / "manifest.json"), !c.archive);
        const auto lines = traced();
        // The line is searched for, not compared with the complete trace, which may hold other
        // lines.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "export: written " + c.written.string()), lines.end());
        EXPECT_TRUE(revealed_.empty()) << "never revealed";
        EXPECT_TRUE(logged_.empty()) << "nothing logged";
    }

    // The target folder exists and the path is valid, so the missing selection is the only reason
    // no file appears.
    model().library().selection.set(std::nullopt);
    runSteps({"--export-package", (out / "none.zip").string()});
    EXPECT_FALSE(fs::exists(out / "none.zip")) << "nothing selected, nothing written";
}

}  // namespace
}  // namespace velmarin::app::testing
