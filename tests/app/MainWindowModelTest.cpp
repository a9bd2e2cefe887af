/*
 * Tests the main window's model through its C++ interface, over a library kept in a test folder. A
 * test stores podcasts, settings or secrets first, then calls open() to build an AppModel with a
 * MainWindowModel over it, then startUp() to run the launch to its end. Asynchronous work moves on
 * when a test runs the folder's queue, so states in between, such as a store still opening, can be
 * checked. The hooks given to the window write trace lines, requested windows and store openings
 * into the fixture's vectors, which the tests compare with the expected order. The folder outlives
 * a second open(), which therefore acts as a relaunch on the same data.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QTcpServer>
#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "analysis/APIKeys.h"
#include "feeds/ParsedFeed.h"
#include "model/AppModel.h"
#include "model/mainwindow/ActivityBarModel.h"
#include "model/mainwindow/MainWindowHooks.h"
#include "model/mainwindow/MainWindowModel.h"
#include "model/mainwindow/PodcastListModel.h"
#include "remote/FakeServiceDiscovery.h"
#include "remote/RemoteJobManifest.h"

namespace {

using namespace velmarin;
using namespace velmarin::app;
using velmarin::app::testing::ModelFolder;

class MainWindowModelTest : public ::testing::Test {
protected:
    // The title also becomes part of the feed address, and the parse result is dereferenced
    // unchecked, so use titles that are valid inside a URL.
    LibraryEntry addPodcast(const std::string& title) {
        ParsedFeed feed;
        feed.title = title;
        return folder_.library()->add(feed, *Url::parse("https://example.com/" + title + ".xml"), std::nullopt,
                                      std::nullopt, false, false);
    }

    // The model and the window over it, with the launch arguments given.
    MainWindowModel& open(std::vector<std::string> arguments = {"velmarin"}, AfterLoad afterLoad = {}) {
        // The tester watches a list that belongs to the window, and the window refers to the
        // AppModel, so they go in that order before model_ is replaced below. References from an
        // earlier open() are invalid from here on.
        tester_.reset();
        window_.reset();
        auto services = folder_.services(std::move(arguments));
        // Set before the services are moved into the AppModel, so that looking for other computers
        // uses the fake.
        services.discovery = std::make_shared<velmarin::testing::FakeServiceDiscovery>();
        model_ = std::make_unique<AppModel>(std::move(services));
        auto hooks = standardMainWindowHooks(
            *model_, [this](const std::string& line) { traces_.push_back(line); },
            [this](const QString& id) { opened_.push_back(id.toStdString()); }, std::move(afterLoad));
        // Keeps the standard hook before it is replaced, so the wrapper can note the title and
        // still open the store. It is captured by value because this local is gone once the window
        // calls the hook.
        auto open = hooks.openContainer;
        hooks.openContainer = [this, open](const LibraryEntry& entry) {
            openings_.push_back(entry.title);
            open(entry);
        };
        window_ = std::make_unique<MainWindowModel>(*model_, std::move(hooks));
        // podcasts() reads window_, so the tester can only be made after it. In Fatal mode a
        // broken row or signal contract ends the run at the change that caused it, in whichever
        // test makes it.
        tester_ = std::make_unique<QAbstractItemModelTester>(&podcasts(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *window_;
    }
    PodcastListModel& podcasts() { return *qobject_cast<PodcastListModel*>(window_->podcastsObject()); }
    // A port nothing listens on now, for the stored port setting.
    static int freePort() {
        // Listening on port 0 lets the system pick an unused port. The probe closes when it goes
        // out of scope, which frees the number for the code under test.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Connects before starting, so the signal is caught even if it comes during the call itself,
    // then runs the queue until the flag is set. Meant for one call after each open().
    void startUp() {
        bool finished = false;
        QObject::connect(window_.get(), &MainWindowModel::startUpFinished, [&] { finished = true; });
        window_->startUp();
        folder_.queue()->runUntil([&] { return finished; });
    }
    // Checks the state itself instead of waiting for a signal, so it also returns when the detail
    // is already there.
    void waitFor(MainWindowModel::Detail detail) {
        folder_.queue()->runUntil([&] { return window_->detail() == detail; });
    }
    LibraryController& library() { return model_->library(); }

    // Declared so that each object comes after what it uses: destruction runs backwards, taking
    // the tester, the window and the model before the folder they work on.
    ModelFolder folder_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindowModel> window_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    // These three lists grow across calls of open(). A test that opens more than once has to clear
    // those it compares afterwards, or lines of the earlier launch are counted too.
    std::vector<std::string> traces_;
    std::vector<std::string> opened_;
    // Holds a title for each attempt to open a store, including attempts that fail.
    std::vector<std::string> openings_;
};

TEST_F(MainWindowModelTest, EmptyLibrary) {
    auto& window = open();
    startUp();
    EXPECT_TRUE(window.libraryEmpty());
    EXPECT_EQ(window.detail(), MainWindowModel::Detail::none);
    EXPECT_FALSE(window.exportEnabled());
    EXPECT_EQ(window.selectedRow(), -1);
    // The whole list is compared, so any additional line at launch fails here. Other tests rely on
    // this order when they look for the library line at index 1.
    EXPECT_EQ(traces_, (std::vector<std::string>{"RootView task", "library loaded: 0 podcasts, selection none"}));
}

TEST_F(MainWindowModelTest, DetailColumnFollowsTheSelection) {
    const auto first = addPodcast("Alpha");
    const auto second = addPodcast("Beta");
    auto& window = open();
    startUp();
    ASSERT_EQ(podcasts().rowCount(), 2);
    EXPECT_EQ(podcasts().data(podcasts().index(1), PodcastListModel::TitleRole).toString(), QStringLiteral("Beta"));
    // Nothing was chosen, so the launch itself selects the first podcast listed.
    EXPECT_EQ(traces_.back(), "library loaded: 2 podcasts, selection " + first.id.text());

    // The first podcast is selected; its store opens, then its view shows.
    EXPECT_EQ(window.selectedRow(), 0);
    EXPECT_TRUE(window.exportEnabled());
    waitFor(MainWindowModel::Detail::open);
    EXPECT_EQ(window.detailTitle(), QStringLiteral("Alpha"));

    window.select(1);
    // No queue runs between select() and these checks: the selection and the title change at once,
    // while the store is still opening.
    EXPECT_EQ(library().selection.get(), second.id);
    EXPECT_EQ(window.detail(), MainWindowModel::Detail::opening);
    EXPECT_EQ(window.detailTitle(), QStringLiteral("Beta"));
    waitFor(MainWindowModel::Detail::open);

    // Back to a podcast whose store is open: shown at once, not opened again.
    window.select(0);
    EXPECT_EQ(window.detail(), MainWindowModel::Detail::open);
    // Three selections, Alpha, Beta and Alpha again, but just two openings.
    EXPECT_EQ(openings_, (std::vector<std::string>{"Alpha", "Beta"}));

    // Being removed: nothing to show although the selection still names it.
    library().removing.set({first.id});
    EXPECT_EQ(library().selection.get(), first.id);
    EXPECT_EQ(window.detail(), MainWindowModel::Detail::none);
    EXPECT_FALSE(window.exportEnabled());
    window.select(5);  // no such row: nothing changes
    EXPECT_EQ(library().selection.get(), first.id);
}

TEST_F(MainWindowModelTest, AStoreThatWontOpenShowsTheAlertAndIsNotRetriedUntilAnotherIsChosen) {
    addPodcast("Fine");
    // Listed first, in a folder that is gone (a drive that isn't mounted).
    const auto indexFile = folder_.path() / "library.json";
    // The index is edited on disk before open(), since the launch reads it from there. Copying the
    // stored entry gives the broken one every field a real entry has.
    auto index = nlohmann::json::parse(std::ifstream(indexFile));
    auto broken = index["podcasts"][0];
    // A new id keeps the copy distinct from "Fine"; only the folder path is meant to make it fail.
    broken["id"] = Uuid::random().text();
    broken["slug"] = "broken";
    broken["title"] = "Broken";
    broken["folderPath"] = (folder_.path() / "unmounted" / "broken").string();
    // Put in front so that the launch selects it and tries its store without any click.
    index["podcasts"].insert(index["podcasts"].begin(), broken);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // open() loads it.
    std::ofstream(indexFile) << index.dump();
    auto& window = open();
    startUp();
    folder_.queue()->runUntil([&] { return library().hasError(); });
    EXPECT_EQ(library().errorContext(), QStringLiteral("Couldn't open Broken"));
    EXPECT_EQ(window.detail(), MainWindowModel::Detail::opening);
    library().dismissError();
    // Gives a retry the chance to happen: had dismissing the error queued another opening, it
    // would run here and add a second "Broken" to the list.
    folder_.queue()->runAll();
    EXPECT_EQ(openings_, std::vector<std::string>{"Broken"});

    window.select(1);
    waitFor(MainWindowModel::Detail::open);
    window.select(0);
    // Leaving for "Fine" and coming back is what allows the second attempt at "Broken".
    EXPECT_EQ(openings_, (std::vector<std::string>{"Broken", "Fine", "Broken"}));
}

TEST_F(MainWindowModelTest, SetupOpensOnTheFirstLaunchOnly) {
    open();
    startUp();
    EXPECT_EQ(opened_, std::vector<std::string>{"setup"});
    // The flag is stored in the folder's defaults, which the second open() below shares, and so
    // setup stays closed there.
    EXPECT_TRUE(folder_.defaults()->boolValue("setupWizardSeen"));

    opened_.clear();
    open();
    startUp();
    EXPECT_TRUE(opened_.empty());
}

TEST_F(MainWindowModelTest, LaunchArgumentsOpenWindowsAfterTheLibraryLoaded) {
    addPodcast("Alpha");
    open({"velmarin", "--open-help", "--open-wizard", "--open-settings"});
    startUp();
    // A first launch without a speech model asks for setup too; the registry shows it once.
    EXPECT_EQ(opened_, (std::vector<std::string>{"setup", "help", "setup", "settings"}));
    // rfind with position 0 matches at the start only, so this means "begins with". The selected
    // id that follows in the line is left out of the comparison.
    EXPECT_EQ(traces_.at(1).rfind("library loaded: 1 podcasts", 0), 0u);
}

TEST_F(MainWindowModelTest, TraceKeysNamesStoredKeys) {
    open({"velmarin", "--trace-keys"});
    startUp();
    // Stops the test before index 2 is read if the keys line is missing.
    ASSERT_EQ(traces_.size(), 3u);
    EXPECT_EQ(traces_[2].rfind("keys: anthropic false, openAI false; ready [", 0), 0u) << traces_[2];
}

// The library, the scripted launch steps, serving others, and only then the
// window's own start-up steps.
TEST_F(MainWindowModelTest, StartUpServesOthersAfterTheScriptedStepsAndBeforeFinishing) {
    // Saved before the first open(), in the keychain of the one folder that all the cases share.
    APIKeys(folder_.keychain().backend(), [](const std::string&) {
        return std::optional<std::string>();
    }).saveNetworkSecret("s3cret-s3cret");
    // Another program holds this port.
    QTcpServer taken;
    // Port 0 again takes whatever is free, but this server keeps listening until the test ends, so
    // the port stays occupied for the last case.
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    const std::string takenPort = std::to_string(taken.serverPort());
    // The arguments and the two switches are the input; serves is the expected result.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool acceptJobs;
        bool sendsWork;  // "remoteDispatchEnabled": look for computers to send work to
        bool serves;
    };
    const Case cases[] = {
        {"nothing asked", {"velmarin"}, false, false, false},
        {"--serve with a port", {"velmarin", "--serve", "0"}, false, false, true},
        {"--serve without one, the stored port", {"velmarin", "--serve"}, false, false, true},
        {"accepting jobs", {"velmarin"}, true, false, true},
        {"sending work away", {"velmarin"}, false, true, false},
        // Served on another port instead.
        {"--serve on a port in use", {"velmarin", "--serve", takenPort}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults carry over from case to case, so each one writes all three before open().
        // Otherwise "sending work away" would inherit acceptJobs from the case before it and
        // serve.
        folder_.defaults()->set("remoteAcceptJobs", c.acceptJobs);
        folder_.defaults()->set("remoteDispatchEnabled", c.sendsWork);
        folder_.defaults()->set("remotePort", freePort());
        std::vector<std::string> steps;
        // Notes whether serving has begun and then lets the launch go on by calling next. A plain
        // "scripted" shows that the server was not up yet at this step.
        open(c.arguments, [&](std::function<void()> next) {
            steps.push_back(model_->network().isServing() ? "scripted, serving" : "scripted");
            next();
        });
        // Connected before startUp() adds its own handler. Qt calls handlers in the order of
        // connection, so the step is recorded before the wait ends.
        QObject::connect(window_.get(), &MainWindowModel::startUpFinished,
                         [&] { steps.push_back(model_->network().isServing() ? "finished, serving" : "finished"); });
        traces_.clear();
        startUp();
        // With "--serve 0" the steps read "scripted", then "finished, serving"; with no arguments
        // and both switches off, "scripted", then "finished".
        EXPECT_EQ(steps, (std::vector<std::string>{"scripted", c.serves ? "finished, serving" : "finished"}));
        EXPECT_EQ(traces_.at(1).rfind("library loaded: ", 0), 0u);
        // Scanning depends on sending work, not on serving: "accepting jobs" serves without
        // scanning, "sending work away" scans without serving.
        EXPECT_EQ(model_->pool().isScanning(), c.sendsWork);
        EXPECT_TRUE(model_->network().lastError().isEmpty()) << model_->network().lastError().toStdString();
        if (c.serves) {
            // This matters for the port in use: the model serves, reports no error, and has ended
            // up on a different port.
            EXPECT_NE(model_->network().servingPort(), taken.serverPort());
        }
    }
}

TEST_F(MainWindowModelTest, TheRemoteWorkRowFollowsTheHostsJob) {
    APIKeys(folder_.keychain().backend(), [](const std::string&) {
        return std::optional<std::string>();
    }).saveNetworkSecret("s3cret-s3cret");
    std::filesystem::create_directories(folder_.path() / "models");
    // The manifest below asks for a model by this file name, so the file is put in place before
    // the launch.
    std::ofstream(folder_.path() / "models" / "ggml-base.bin") << "model";
    open({"velmarin", "--serve", "0"});
    startUp();
    auto& activity = window_->activity();
    // The fixture's tester covers the podcast list only, so the activity rows get one of their
    // own. As a local it is gone before the window that owns them.
    QAbstractItemModelTester tester(&activity, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model_->network().isServing());
    EXPECT_TRUE(activity.empty());

    // Another computer sends a transcription here.
    RemoteJobManifest manifest;
    manifest.id = Uuid::random();
    manifest.kind = RemoteJobKind::transcribe;
    manifest.title = "Episode 12";
    manifest.podcastTitle = "The Show";
    manifest.controllerName = "Studio";
    manifest.episodeKey = "https://example.com/ep12.mp3";
    manifest.inputs = {"audio.mp3"};
    manifest.transcribe = RemoteTranscribeSpec{};
    manifest.transcribe->modelFileName = "ggml-base.bin";
    // Hands the job straight to the host's node, without a connection from a second computer. The
    // row appears once the queue has run.
    const auto outcome = model_->network().host().session()->node->submit(manifest);
    ASSERT_EQ(outcome.outcome, RemoteSubmitOutcome::Case::accepted) << outcome.reason;
    folder_.queue()->runUntil([&] { return !activity.empty(); });
    ASSERT_EQ(activity.rowCount(), 1);
    EXPECT_EQ(activity.data(activity.index(0), ActivityBarModel::KindRole).toString(), QStringLiteral("remote"));
    const auto row = activity.data(activity.index(0), ActivityBarModel::RowRole).toMap();
    EXPECT_EQ(row.value(QStringLiteral("workingFor")).toString(), QStringLiteral("Working for Studio"));
    EXPECT_TRUE(row.value(QStringLiteral("activity")).toString().endsWith(QStringLiteral(" Episode 12")))
        << row.value(QStringLiteral("activity")).toString().toStdString();
    // The manifest names audio.mp3 as an input but the test sends no file, so the job stays at
    // this stage while the rows are checked.
    EXPECT_EQ(row.value(QStringLiteral("tail")).toString(), QStringLiteral("receiving the files"));

    // A job of the pipelines here shows beside it, after it.
    model_->sharing().exports.change([&](auto& table) {
        // A random id is enough here, as the row takes its title from the activity and not from a
        // podcast in the library.
        table[Uuid::random()] = ExportActivity{"Alpha", ExportActivity::Writing{}};
    });
    ASSERT_EQ(activity.rowCount(), 2);
    EXPECT_EQ(activity.data(activity.index(0), ActivityBarModel::KindRole).toString(), QStringLiteral("remote"));
}

TEST_F(MainWindowModelTest, TheSavePanelProposesThePodcastsName) {
    // A title that is empty or only white space falls back to "Podcast". A slash and a colon each
    // become a dash, so "AC/DC: Live" gives "AC-DC- Live".
    const std::pair<std::string, QString> names[] = {
        {"Daily", "Daily.velmarin.zip"},
        {"", "Podcast.velmarin.zip"},
        {" \t ", "Podcast.velmarin.zip"},
        {"AC/DC: Live", "AC-DC- Live.velmarin.zip"},
    };
    for (const auto& [title, name] : names) EXPECT_EQ(MainWindowModel::exportFileName(title), name) << title;

    auto& window = open();
    EXPECT_TRUE(window.exportSuggestion().isEmpty()) << "nothing selected";
    // Added after the first window was opened, so it takes the second open() and its launch to
    // load and select the podcast.
    addPodcast("Morning");
    open();
    startUp();
    EXPECT_TRUE(window_->exportSuggestion().isLocalFile());
    EXPECT_EQ(window_->exportSuggestion().fileName(), QStringLiteral("Morning.velmarin.zip"));
    EXPECT_TRUE(QFileInfo(window_->exportFolder().toLocalFile()).isDir());

    // An address that is no file here is said, not dropped.
    window_->exportSelected(QUrl(QStringLiteral("Morning.zip")));
    // "Morning.zip" has no file scheme, so QUrl does not count it as a local file. The error is
    // there at once, without running the queue.
    const auto& error = library().presentedError.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->context, "Couldn't export Morning");
    EXPECT_EQ(error->message, "Choose a folder on this computer and type a name.");
}

TEST_F(MainWindowModelTest, SheetsCloseThroughTheModel) {
    auto& window = open();
    window.addPodcast();
    EXPECT_TRUE(library().showingAddPodcast.get());
    window.closeAddPodcast();
    EXPECT_FALSE(library().showingAddPodcast.get());

    window.requestImport(QUrl::fromLocalFile(QStringLiteral("/tmp/Show.velmarin.zip")));
    ASSERT_TRUE(window.showingImport());
    // Copies the id, since the next request replaces the one it is read from.
    const auto first = library().importRequest->value().id;
    window.requestImport(QUrl::fromLocalFile(QStringLiteral("/tmp/Other.velmarin.zip")));
    EXPECT_NE(library().importRequest->value().id, first) << "a second choice is a new request";
    EXPECT_EQ(window.importLocation(), QStringLiteral("/tmp/Other.velmarin.zip"));
    window.closeImport();
    EXPECT_FALSE(window.showingImport());
}

TEST_F(MainWindowModelTest, ActivityBarRowsFollowExports) {
    const auto alpha = addPodcast("alpha");
    const auto beta = addPodcast("Beta");
    open();
    auto& activity = window_->activity();
    QAbstractItemModelTester tester(&activity, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(activity.empty());

    auto& exports = model_->sharing().exports;
    exports.change([&](auto& table) { table[alpha.id] = ExportActivity{"alpha", ExportActivity::Writing{}}; });
    exports.change([&](auto& table) {
        table[beta.id] = ExportActivity{"Beta", ExportActivity::Written{"/tmp/Beta.velmarin.zip"}};
    });
    ASSERT_EQ(activity.rowCount(), 2);
    const auto row = [&](int index) { return activity.data(activity.index(index), ActivityBarModel::RowRole).toMap(); };
    // Beta was added second but is listed first, so rows do not simply follow the order of
    // insertion.
    EXPECT_EQ(row(0)[QStringLiteral("line")].toString(), QStringLiteral("Package written: Beta.velmarin.zip"));
    EXPECT_EQ(row(1)[QStringLiteral("line")].toString(), QStringLiteral("Exporting alpha"));
    // The divider belongs to the first of the two rows; the last row has none.
    EXPECT_TRUE(activity.data(activity.index(0), ActivityBarModel::DividerRole).toBool());
    EXPECT_FALSE(activity.data(activity.index(1), ActivityBarModel::DividerRole).toBool());

    // A package still being written can't be dismissed; a written one can.
    activity.clearExport(QString::fromStdString(alpha.id.text()));
    // Alpha is still in the Writing state, so the call leaves both rows. Beta is Written, and
    // clearing it leaves one.
    EXPECT_EQ(activity.rowCount(), 2);
    activity.clearExport(QString::fromStdString(beta.id.text()));
    EXPECT_EQ(activity.rowCount(), 1);
    // Replacing the whole table removes even the export still being written: the limit above is
    // clearExport's, not the table's.
    exports.set({});
    EXPECT_TRUE(activity.empty());
}

}  // namespace
