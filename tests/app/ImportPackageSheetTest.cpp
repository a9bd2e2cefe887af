/*
 * Drives the import sheet's model from reading a package to its report, and checks what is left in
 * the library, the analyzer settings and on disk. The fixture serves a feed and a plain page from
 * a loopback server and points TMPDIR at a folder of its own. openSheet loads a package and waits
 * until the sheet is idle; runImport presses the button and waits again. One test calls
 * PackageImports directly to watch the revision counters, and the last goes through the QML main
 * window. Work ends asynchronously, so the tests wait for a condition before they check an
 * outcome.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QSignalSpy>

#include "ImportPackageSeeds.h"
#include "LoadedMainWindow.h"
#include "ModelTestFixture.h"
#include "analysis/AISolution.h"
#include "analysis/AnalyzeError.h"
#include "kit/LoopbackServer.h"
#include "model/adding/ImportPackageSheetModel.h"
#include "model/adding/PackageImports.h"
#include "packages/PackageError.h"

namespace velmarin::app::testing {
namespace {

namespace fs = std::filesystem;
using testkit::LoopbackServer;

// Two items; the package below knows "ep-1" and an episode the feed dropped.
const char* packageFeedXML = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Feed Title</title><description>d</description>
  <item><guid>ep-1</guid><title>One</title><enclosure url="https://example.com/1.mp3" type="audio/mpeg" length="1"/></item>
  <item><guid>ep-2</guid><title>Two</title><enclosure url="https://example.com/2.mp3" type="audio/mpeg" length="1"/></item>
</channel></rss>)";

class ImportPackageSheetTest : public ModelFixture {
protected:
    ImportPackageSheetTest() {
        fetchFeedsForReal();
        // The two pages stand for the two ends of a look-up: /feed.xml is a feed with "ep-1" and
        // "ep-2", while /plain is a web page that links to none.
        server_.serve("/feed.xml", LoopbackServer::Response::text(packageFeedXML, 200, "application/rss+xml"));
        server_.serve("/plain", LoopbackServer::Response::text("<html><body>No feed</body></html>", 200, "text/html"));
    }

    // A sheet for a package in a download folder of its own, loaded to its end.
    std::unique_ptr<ImportPackageSheetModel> openSheet(const PackageSeed& seed) {
        // The random name keeps the packages apart when a test opens more than one sheet. The
        // package lies one level down, so the folder handed over as temporary is its parent, which
        // goes away as a whole on close.
        download_ = temp_.path() / ("download-" + Uuid::random().text());
        writePackage(download_ / "Package Show.velmarin", seed);
        return openSheet(download_ / "Package Show.velmarin", download_);
    }

    // Loads the package at any path; without a folder the sheet has none to remove. The setters
    // come before load(), which works with what they set. The wait looks at both flags because a
    // package with a feed address goes from reading straight into a look-up, during which
    // reading() alone would already be false.
    std::unique_ptr<ImportPackageSheetModel> openSheet(const fs::path& url, std::optional<fs::path> folder) {
        auto sheet = std::make_unique<ImportPackageSheetModel>();
        sheet->setAppModel(&model());
        sheet->setPackageUrl(QUrl::fromLocalFile(QString::fromStdString(url.string())));
        if (folder) sheet->setTemporaryFolder(QUrl::fromLocalFile(QString::fromStdString(folder->string())));
        sheet->load();
        waitFor([&] { return !sheet->reading() && !sheet->isBusy(); });
        return sheet;
    }

    // Presses import and waits for the end, whichever way it goes; the caller tells success from
    // failure by hasReport(). The checks before the wait need the sheet to be busy as soon as
    // runImport() returns, which also shuts out a second press.
    void runImport(ImportPackageSheetModel& sheet) {
        sheet.runImport();
        EXPECT_TRUE(sheet.isBusy());
        EXPECT_FALSE(sheet.canImport());
        waitFor([&] { return !sheet.isBusy(); });
    }

    // A podcast that is not in the library gives an empty list, so a size check fails with a count
    // instead of reading an empty optional.
    std::vector<EpisodeRef> episodesOf(const Uuid& podcast) {
        const auto entry = model().library().entry(podcast);
        return entry ? store(*entry)->episodeRefs() : std::vector<EpisodeRef>{};
    }

    LoopbackServer server_;
    fs::path download_;
    // temp_ comes from the base class and so exists before this member is built. Members are
    // destroyed before their base, so TMPDIR has its former value again when the fixture itself is
    // torn down.
    OwnTemporaryFolder temporary_{temp_.path() / "tmp"};
};

// Follows a package without a feed address through the whole life of the sheet: the fields after
// loading, the prompt switch, the import, the new podcast's record and settings, and the clean-up
// on close.
TEST_F(ImportPackageSheetTest, APackageWithoutFeedBecomesAPodcastOfEveryPackageEpisode) {
    // Taken before the sheet opens, as loading stages a copy; the comparison at the end shows that
    // close() removed it.
    const auto copiesBefore = stagedCopies();
    auto sheet = openSheet({.promptOverride = "Be brief."});
    ASSERT_TRUE(sheet->hasManifest()) << sheet->loadError().toStdString();
    EXPECT_EQ(sheet->podcastTitle(), "Package Show");
    EXPECT_EQ(sheet->author(), "") << "an empty author shows no row";
    // The seed saves two transcripts and no analysis, hence the zero.
    EXPECT_EQ(sheet->contents(), "2 episodes · 2 transcripts · 0 analyses");
    EXPECT_EQ(sheet->analyzedBy(), "gpt-package (OpenAI)");
    EXPECT_TRUE(sheet->exported().startsWith("Mar 1, 2026 "))
        << "the table's form of the date, then the time: " << sheet->exported().toStdString();
    EXPECT_EQ(sheet->fromText().toStdString(), (download_ / "Package Show.velmarin").string())
        << "without an origin, the package's path";
    EXPECT_EQ(sheet->title(), "Package Show");
    EXPECT_TRUE(sheet->isPrivateFeed()) << "no feed address: a private feed";
    EXPECT_TRUE(sheet->urlText().isEmpty());
    EXPECT_FALSE(sheet->hasPreview());
    EXPECT_TRUE(server_.requests().empty()) << "no look-up started";
    EXPECT_TRUE(sheet->showsPrivateNote());
    EXPECT_TRUE(sheet->canImport());
    EXPECT_TRUE(sheet->hasPromptOverride());
    EXPECT_FALSE(sheet->useOverride());
    EXPECT_NE(sheet->promptText(), "Be brief.") << "the switch starts off: the assembled prompt";
    EXPECT_TRUE(sheet->promptText().contains("Package Show"));
    sheet->setUseOverride(true);
    EXPECT_EQ(sheet->promptText(), "Be brief.");
    // Off again before the import, so the package's prompt must not reach the podcast's settings,
    // which are checked further down.
    sheet->setUseOverride(false);

    sheet->setCreateMissing(false);  // no say without a feed
    runImport(*sheet);
    ASSERT_TRUE(sheet->hasReport()) << sheet->importError().toStdString();
    EXPECT_TRUE(sheet->importedWithoutFeed());
    EXPECT_FALSE(sheet->showsPrivateNote()) << "the note goes with the options";

    const auto entries = model().library().entries.get();
    ASSERT_EQ(entries.size(), 1u);
    const auto podcast = entries.front().id;
    EXPECT_EQ(entries.front().title, "Package Show");
    EXPECT_EQ(model().library().selection.get(), podcast);
    // The podcast has no feed yet, so its feed tab is asked for. With a feed no tab is requested,
    // as the next test shows.
    EXPECT_EQ(model().library().requestedTab.get(), (TabRequest{podcast, "feed"}));
    EXPECT_EQ(sheet->importedPodcast(), podcast);
    // Two in spite of setCreateMissing(false): there is no feed to match against, so "ep-1" and
    // "gone" both become episodes.
    EXPECT_EQ(sheet->report()->episodesCreated, 2);
    EXPECT_EQ(sheet->report()->transcriptsImported, 2);
    EXPECT_EQ(episodesOf(podcast).size(), 2u);
    const auto record = library_->snapshot(entries.front());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isPrivateFeed);
    EXPECT_TRUE(record->keepAudio);

    const auto settings = model().analysis().analyzerConfig(podcast);
    // The package was made with OpenAI's "gpt-package", but no added solution matches that here,
    // so the podcast gets copy and paste, whose provider is manual.
    EXPECT_EQ(settings.solutionID, AISolution::copyAndPasteID()) << "the list's default solution";
    EXPECT_EQ(settings.provider, LLMProviderKind::manual);
    EXPECT_EQ(settings.promptOverride, std::nullopt) << "the package's own prompt was not asked for";

    // Done removes the staged copy and the request's own folder.
    QSignalSpy dismissed(sheet.get(), &ImportPackageSheetModel::dismissRequested);
    sheet->close();
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_FALSE(fs::exists(download_));
    EXPECT_EQ(stagedCopies(), copiesBefore);
}

// The sheet is built by hand because openSheet() waits until the look-up is over, and the state
// between the end of reading and the end of the look-up is what the first checks are about.
TEST_F(ImportPackageSheetTest, APackageWithAFeedLooksItUpAtOnceAndSetsAsideWhatTheFeedLacks) {
    auto sheet = std::make_unique<ImportPackageSheetModel>();
    download_ = temp_.path() / "download";
    writePackage(download_ / "p.velmarin", {.feedURL = server_.url("/feed.xml")});
    sheet->setAppModel(&model());
    sheet->setPackageUrl(QUrl::fromLocalFile(QString::fromStdString((download_ / "p.velmarin").string())));
    sheet->setOrigin("the site, shared by Ada");
    sheet->load();
    // Stops at the manifest, not at an idle sheet: from here the look-up is still running and
    // holds isBusy() true.
    waitFor([&] { return sheet->hasManifest(); });
    EXPECT_TRUE(sheet->isBusy()) << "the look-up started with the load";
    EXPECT_FALSE(sheet->canImport());
    EXPECT_EQ(sheet->urlText().toStdString(), server_.url("/feed.xml"));
    EXPECT_FALSE(sheet->isPrivateFeed());
    EXPECT_FALSE(sheet->showsPrivateNote());
    EXPECT_EQ(sheet->fromText(), "the site, shared by Ada");
    waitFor([&] { return !sheet->isBusy(); });
    ASSERT_TRUE(sheet->hasPreview()) << sheet->lookupError().toStdString();
    EXPECT_EQ(sheet->previewEpisodes(), "2 episodes");
    EXPECT_TRUE(sheet->createMissing());

    // From here "gone" has no place to go: the feed does not list it, and nothing may be created
    // for it.
    sheet->setCreateMissing(false);
    // The spaces around the title are cut off: the library entry below is called "Mine".
    sheet->setTitle("  Mine ");
    runImport(*sheet);
    ASSERT_TRUE(sheet->hasReport()) << sheet->importError().toStdString();
    EXPECT_FALSE(sheet->importedWithoutFeed());
    const auto& report = *sheet->report();
    // The package has files for "ep-1" and "gone", the feed lists "ep-1" and "ep-2". That makes
    // two episodes with files, one match, and one left over, whose files are moved to the
    // unmatched folder. The podcast ends with the feed's two episodes.
    EXPECT_EQ(report.matched, 1);
    EXPECT_EQ(report.episodesWithFiles, 2);
    EXPECT_EQ(report.unmatched, 1);
    ASSERT_TRUE(report.unmatchedFolder);
    EXPECT_TRUE(fs::exists(*report.unmatchedFolder));
    EXPECT_EQ(report.episodesCreated, 0);

    const auto podcast = *sheet->importedPodcast();
    EXPECT_EQ(model().library().entry(podcast)->title, "Mine");
    EXPECT_EQ(episodesOf(podcast).size(), 2u) << "the feed's two, nothing created";
    EXPECT_EQ(model().library().requestedTab.get(), std::nullopt) << "a podcast with a feed opens as usual";

    // The folder is shown asynchronously, so the test waits for the fixture's record of it before
    // comparing paths.
    sheet->revealUnmatched();
    waitFor([&] { return !revealed_.empty(); });
    EXPECT_EQ(revealed_.back(), *report.unmatchedFolder);
}

// Takes one sheet through three look-ups in a row: a feed, a page without one, and blank text.
// Each result replaces the one before, so neither an old preview nor an old error may stay behind.
TEST_F(ImportPackageSheetTest, LookUpsShareTheBusyFlagAndAFailureClearsTheEarlierPreview) {
    auto sheet = openSheet({});
    sheet->setUrlText(QString::fromStdString(server_.url("/feed.xml")));
    sheet->lookUp();
    EXPECT_FALSE(sheet->canImport()) << "no import while a look-up runs";
    // Pressed while the look-up holds the busy flag. The press must be dropped and not kept for
    // later: the library is still empty once the sheet is idle.
    sheet->runImport();
    waitFor([&] { return !sheet->isBusy(); });
    EXPECT_TRUE(model().library().entries->empty()) << "the press during the look-up did nothing";
    ASSERT_TRUE(sheet->hasPreview());

    // The preview of the first feed is still there at this point, so its absence after the failure
    // shows that it was cleared.
    sheet->setUrlText(QString::fromStdString(server_.url("/plain")));
    sheet->lookUp();
    waitFor([&] { return !sheet->isBusy(); });
    EXPECT_FALSE(sheet->hasPreview());
    EXPECT_EQ(sheet->lookupError(), "That page does not link to an RSS feed.");
    EXPECT_TRUE(sheet->canImport()) << "a failed look-up leaves the import without a feed";

    // Spaces and tabs count as no address, which turns the button off. lookUp() itself does not
    // ask for that state; it runs and ends with the default text of AppError.
    sheet->setUrlText(" \t ");
    EXPECT_FALSE(sheet->lookUpEnabled());
    sheet->lookUp();  // Return in the field looks up all the same
    waitFor([&] { return !sheet->isBusy(); });
    EXPECT_EQ(sheet->lookupError().toStdString(), AppError().what());
}

TEST_F(ImportPackageSheetTest, AnUnreadablePackageShowsWhyAndOffersNoImport) {
    const auto empty = temp_.path() / "empty.velmarin";
    fs::create_directories(empty);
    const auto newer = temp_.path() / "newer.velmarin";
    writePackage(newer, {});
    {
        // Starts from a complete package and changes just the version number, so nothing but
        // format 3 can be the reason for the refusal.
        auto manifest = AnalyzerPackage(newer).manifest();
        manifest.version = 3;
        nlohmann::json json = manifest.toJson();
        // The stream is a temporary: it is destroyed at the end of this statement, which writes
        // out and closes the file before a sheet opens the package.
        std::ofstream(newer / "manifest.json") << json.dump();
    }
    struct Case {
        const char* name;
        fs::path url;
        std::string error;
    };
    const Case cases[] = {
        {"no manifest", empty, "That is not a Velmarin package: no manifest.json inside."},
        {"a newer format", newer,
         "This package was written by a newer Velmarin (format 3). Update the app to import it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = openSheet(c.url, std::nullopt);
        EXPECT_FALSE(sheet->hasManifest());
        EXPECT_EQ(sheet->loadError().toStdString(), c.error);
        EXPECT_FALSE(sheet->canImport());
        // Without a manifest the call does nothing, even when it does not come through the
        // disabled button; the sheet does not become busy.
        sheet->runImport();
        EXPECT_FALSE(sheet->isBusy());
    }
    auto missing = openSheet(temp_.path() / "nothing-here.zip", std::nullopt);
    EXPECT_FALSE(missing->loadError().isEmpty()) << "a path that names nothing";
    EXPECT_TRUE(model().library().entries->empty());
}

// An import adds the podcast first and attaches the package second. When the second step fails the
// first is not undone, so the new podcast stays in the library and stays selected.
TEST_F(ImportPackageSheetTest, AFailedAttachKeepsTheNewPodcastSelectedAndAnotherPressMakesAnother) {
    auto sheet = openSheet({});
    ASSERT_TRUE(sheet->hasManifest());
    // The staged copy goes away under the sheet: attaching it fails.
    for (const auto& copy : stagedCopies()) fs::remove_all(copy);
    // The manifest was read before the copies went away, so the sheet still allows the import and
    // the failure comes only on attaching.
    runImport(*sheet);
    EXPECT_FALSE(sheet->hasReport());
    EXPECT_FALSE(sheet->importError().isEmpty());
    ASSERT_EQ(model().library().entries->size(), 1u);
    EXPECT_EQ(model().library().selection.get(), model().library().entries->front().id);
    EXPECT_TRUE(sheet->canImport());
    // The sheet does not go back to the podcast of the failed attempt. The press adds a further
    // one, and the count goes from 1 to 2.
    runImport(*sheet);
    EXPECT_EQ(model().library().entries->size(), 2u) << "every attempt past the add makes a podcast";
}

// Closes the sheet with no wait after load(), so the result of the reading has not been delivered
// yet. The dismissal and the removal of the download folder must not wait for it.
TEST_F(ImportPackageSheetTest, CancelWhileReadingClosesAtOnceAndTheLateCopyIsRemoved) {
    const auto copiesBefore = stagedCopies();
    download_ = temp_.path() / "download";
    writePackage(download_ / "p.velmarin", {});
    auto sheet = std::make_unique<ImportPackageSheetModel>();
    sheet->setAppModel(&model());
    sheet->setPackageUrl(QUrl::fromLocalFile(QString::fromStdString((download_ / "p.velmarin").string())));
    sheet->setTemporaryFolder(QUrl::fromLocalFile(QString::fromStdString(download_.string())));
    sheet->load();
    QSignalSpy dismissed(sheet.get(), &ImportPackageSheetModel::dismissRequested);
    sheet->close();
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_FALSE(fs::exists(download_));
    // The sheet is destroyed while its reading may still be under way, so the completion has to
    // remove the copy without the sheet.
    sheet.reset();
    // The two lists are also equal before the reading has staged anything, so a wait for equality
    // alone could end too early. A job sent through the model's work runner is awaited first.
    await([&](std::function<void()> done) {
        // Whatever the opening left once it ends, the sheet's completion removes.
        model().work().run<bool>([](std::stop_token) { return true; }, [done](WorkResult<bool>) { done(); });
    });
    waitFor([&] { return stagedCopies() == copiesBefore; });
    EXPECT_EQ(stagedCopies(), copiesBefore);
}

TEST_F(ImportPackageSheetTest, TheAnalyzerSectionPicksAMatchingSolutionAndWarnsOfAMissingKey) {
    const AISolution same(Uuid::random(), "Same", LLMProviderKind::openAI, "gpt-package");
    const AISolution local(Uuid::random(), "Local", LLMProviderKind::ollama, "llama3");
    // "Local" is the default, so the choice of "Same" below shows that a match of provider and
    // model goes before the default.
    model().analysis().aiSolutions.set(AISolutionList({local, same}, local.id));
    // Readiness is set by hand, so the note about the key depends on this table and not on the
    // keys of the machine.
    model().analysis().providerReadiness.set({{LLMProviderKind::openAI, false}});

    auto sheet = openSheet({});
    ASSERT_TRUE(sheet->hasAnalyzer());
    EXPECT_EQ(sheet->solutionID(), same.id) << "the added solution that matches the package";
    EXPECT_EQ(sheet->solutionIndex(), 2);
    EXPECT_FALSE(sheet->showsOtherModelNote());
    EXPECT_EQ(sheet->missingKeyNote(), "No OpenAI API key yet. Add one in Settings › AI Solutions before you analyze.");
    EXPECT_FALSE(sheet->hasPromptOverride());
    // The intro is Markdown: the stars make the model's name bold, and the backslash keeps its
    // hyphen plain text.
    EXPECT_TRUE(sheet->analyzerIntro().contains("**gpt\\-package** (OpenAI)"));

    // The chosen solution now differs from the package's in provider and model, which brings the
    // note about another model. OpenAI's missing key no longer matters, so that warning goes.
    sheet->setSolutionID(QString::fromStdString(local.id.text()));
    EXPECT_TRUE(sheet->showsOtherModelNote());
    EXPECT_TRUE(sheet->missingKeyNote().isEmpty());
}

// Calls the import functions without a sheet, three times on one opened package: keeping the
// podcast's analyzer settings, replacing them, and for a podcast that does not exist.
TEST_F(ImportPackageSheetTest, TheModelsImportRaisesEachCounterOnceAndFailsForAnUnknownPodcast) {
    const auto entry = addPodcast("Show");
    const auto root = writePackage(temp_.path() / "p.velmarin", {});
    std::optional<AnalyzerPackage::Opened> opened;
    PackageImports::openPackage(model(), root,
                                [&](WorkResult<AnalyzerPackage::Opened> result) { opened = result.value; });
    waitFor([&] { return opened.has_value(); });

    // The settings have to be in the cache before the first import, because the checks that follow
    // are about whether that cached entry is kept or dropped.
    auto& analysis = model().analysis();
    waitFor([&] { return analysis.storedAnalyzerConfig(entry.id).has_value(); });  // cached now
    // Reads the three revision numbers of this podcast as one tuple. A podcast missing from a
    // table counts as 0, so its first raise, from 0 to 1, is a step of one like the later ones.
    const auto counters = [&] {
        const auto of = [&](const std::map<Uuid, std::int64_t>& table) {
            const auto found = table.find(entry.id);
            return found == table.end() ? std::int64_t{0} : found->second;
        };
        return std::make_tuple(of(model().speakers().speakerRevisions.get()),
                               of(model().library().analysisCatalogVersions.get()),
                               of(model().library().importRevisions.get()));
    };
    const auto before = counters();

    std::optional<WorkResult<PackageImportReport>> result;
    PackageImports::importPackage(model(), opened->package, entry.id, false, false, true,
                                  [&](WorkResult<PackageImportReport> r) { result = std::move(r); });
    waitFor([&] { return result.has_value(); });
    ASSERT_TRUE(result->value);
    EXPECT_EQ(result->value->episodesCreated, 2);
    const auto after = counters();
    // Two episodes come in, yet the counters move by one: they count imports, not episodes. From
    // (0, 0, 0) the result would be (1, 1, 1).
    EXPECT_EQ(after, std::make_tuple(std::get<0>(before) + 1, std::get<1>(before) + 1, std::get<2>(before) + 1));
    EXPECT_TRUE(analysis.analyzerConfigs->contains(entry.id)) << "kept without replaceAnalyzer";

    result.reset();
    // Differs from the first call in one flag: replaceAnalyzer is now true, so the cached settings
    // are out of date once the import ends.
    PackageImports::importPackage(model(), opened->package, entry.id, true, false, true,
                                  [&](WorkResult<PackageImportReport> r) { result = std::move(r); });
    waitFor([&] { return result.has_value(); });
    ASSERT_TRUE(result->value);
    EXPECT_FALSE(analysis.analyzerConfigs->contains(entry.id)) << "dropped: the package's settings are read next";
    // With the cached entry gone the settings are read from disk again, and the file now holds the
    // package's model.
    waitFor([&] { return analysis.storedAnalyzerConfig(entry.id).has_value(); });
    EXPECT_EQ(analysis.analyzerConfig(entry.id).model, "gpt-package");

    // Taken after the second import, which may have moved the counters too; the failing call is
    // measured from here.
    const auto unchanged = counters();
    result.reset();
    PackageImports::importPackage(model(), opened->package, Uuid::random(), true, false, true,
                                  [&](WorkResult<PackageImportReport> r) { result = std::move(r); });
    waitFor([&] { return result.has_value(); });
    ASSERT_TRUE(result->error);
    // The error comes as an exception pointer, so it has to be rethrown to be looked at. An
    // exception of another type is not caught here and fails the test.
    try {
        std::rethrow_exception(result->error);
    } catch (const AnalyzeError& error) {
        EXPECT_STREQ(error.what(), "That podcast is no longer in the library.");
    }
    EXPECT_EQ(counters(), unchanged);
    // There is no sheet to remove the staged copy, so the caller of openPackage does it, after the
    // last import that reads from it.
    opened->cleanUp();
}

// The main window presents the sheet for a package opened from disk; Done
// ends the request and removes the folder it owned.
TEST(ImportPackageViews, TheMainWindowsSheetImportsAPackageAndClosesOnDone) {
    LoadedMainWindow loaded;
    ModelFolder& folder = loaded.folder();
    AppModel& model = loaded.model();
    QmlLoad& load = loaded.load();

    const auto download = folder.path() / "velmarin-shared-test";
    writePackage(download / "Package Show.velmarin", {.promptOverride = "Be brief."});
    PackageImportRequest request;
    request.url = download / "Package Show.velmarin";
    request.origin = "the site, shared by Ada";
    request.temporaryFolder = download;
    // Setting the request is what presents the sheet; the events processed next let the QML side
    // react before its items are looked up.
    model.library().importRequest.set(request);
    QCoreApplication::processEvents();

    auto* popup = load.find(QStringLiteral("importPackageSheet"));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->property("visible").toBool());
    auto* sheet = qobject_cast<ImportPackageSheetModel*>(load.find(QStringLiteral("importPackageSheetModel")));
    ASSERT_NE(sheet, nullptr) << load.warnings().toStdString();
    // An error ends the wait as well, so a package that fails to load is reported by the assertion
    // below instead of being waited for.
    folder.queue()->runUntil([&] { return sheet->hasManifest() || !sheet->loadError().isEmpty(); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet->hasManifest()) << sheet->loadError().toStdString();
    // The package has settings but no feed address, so the analyzer section shows together with
    // both notes about a podcast without a feed.
    for (const char* name : {"feedSection", "optionsSection", "analyzerSection", "privateNote", "withoutFeedNote"}) {
        auto* item = load.find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->property("visible").toBool()) << name;
    }
    EXPECT_FALSE(load.find(QStringLiteral("reportSection"))->property("visible").toBool());
    EXPECT_FALSE(load.find(QStringLiteral("createMissingSwitch"))->property("visible").toBool())
        << "only once a feed was found";
    EXPECT_TRUE(load.find(QStringLiteral("importButton"))->property("enabled").toBool());

    // Invoking the signal runs the button's QML handler whether or not the button is enabled,
    // which is why that property is checked just before.
    QMetaObject::invokeMethod(load.find(QStringLiteral("importButton")), "clicked");
    folder.queue()->runUntil([&] { return !sheet->isBusy(); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet->hasReport()) << sheet->importError().toStdString();
    EXPECT_TRUE(load.find(QStringLiteral("reportSection"))->property("visible").toBool());
    EXPECT_TRUE(load.find(QStringLiteral("noFeedWarning"))->property("visible").toBool());
    EXPECT_FALSE(load.find(QStringLiteral("feedSection"))->property("visible").toBool());
    EXPECT_TRUE(load.find(QStringLiteral("doneButton"))->property("visible").toBool());
    EXPECT_FALSE(load.find(QStringLiteral("cancelButton"))->property("visible").toBool());
    ASSERT_EQ(model.library().entries->size(), 1u);

    // Done works through the request: it is cleared, the popup hides, and the download folder
    // named in it is deleted.
    QMetaObject::invokeMethod(load.find(QStringLiteral("doneButton")), "clicked");
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.library().importRequest->has_value());
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_FALSE(std::filesystem::exists(download));
    // Checked last, so that QML warnings from loading, importing and closing all count.
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app::testing
