/*
 * Loads the main window's QML and checks its link to the application model in both directions:
 * values a test sets in the model must show up as item properties, and clicks or invoked signals
 * must come back as model state. Most tests seed a library through podcasts(), let
 * LoadedMainWindow build the window over it, look items up by name and pump events or the folder's
 * queue until a change has arrived. Nearly all of them end by requiring that the load gave no
 * warnings, so a broken binding fails a test even where no expectation names it. A HomeOverride
 * has to exist before the window that is to see it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <variant>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "LoadedMainWindow.h"
#include "VisualTree.h"
#include "feeds/ParsedFeed.h"
#include "model/AppModel.h"
#include "model/speakers/SpeakersController.h"

namespace {

using velmarin::app::testing::ModelFolder;
using velmarin::app::testing::QmlLoad;

// No appModel is passed here, so the bindings in Main.qml must cope with a missing model without
// logging anything.
TEST(MainWindow, LoadsWithoutWarnings) {
    QmlLoad load(QStringLiteral("Main.qml"));
    // The cast gives null both when loading failed and when the root is not a window. The
    // assertion below then prints the load's warnings and stops before the pointer is used.
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Velmarin"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The declaration order matters: locals are destroyed in reverse, so the QML goes first, then the
// model its bindings read, then the folder whose services the model was given.
TEST(MainWindow, TakesTheApplicationModelWithoutWarnings) {
    ModelFolder folder;
    velmarin::app::AppModel model(folder.services());
    // The pointer is wrapped as a QObject*, the same type it is read back as below. The check
    // compares addresses, so the window must hold this very object.
    QmlLoad load(QStringLiteral("Main.qml"), {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    EXPECT_EQ(load.root()->property("appModel").value<QObject*>(), &model);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace

namespace {

using namespace velmarin;
using namespace velmarin::app;

using velmarin::app::testing::LoadedMainWindow;

// Fills a library with podcasts of these titles.
std::function<void(ModelFolder&)> podcasts(std::vector<std::string> titles) {
    // The closure takes over the titles because it runs after podcasts() has returned, when the
    // parameter is gone.
    return [titles = std::move(titles)](ModelFolder& folder) {
        for (std::size_t i = 0; i < titles.size(); ++i) {
            ParsedFeed feed;
            feed.title = titles[i];
            // The address comes from the position, not the title, so podcasts with equal or empty
            // titles still differ. The third title, index 2, gets feed2.xml, which is what tests
            // of untitled podcasts look for.
            const auto address = Url::parse("https://example.com/feed" + std::to_string(i) + ".xml");
            folder.library()->add(feed, address.value(), std::nullopt, std::nullopt, false, false);
        }
    };
}

// The texts of the sidebar's rows as the list shows them.
QStringList sidebarTitles(const LoadedMainWindow& loaded) {
    QStringList titles;
    // Without a list the result is empty, so a caller that compares titles gets a readable
    // mismatch instead of a crash.
    auto* list = qobject_cast<QQuickItem*>(loaded.find("podcastList"));
    if (!list) return titles;
    const int count = list->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        // The view creates rows as it needs them and gives null for an index that has no item at
        // the moment. Such rows are left out, so the result can be shorter than count.
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
        if (row) titles << row->property("title").toString();
    }
    return titles;
}

// Reads the property by name, so it works for items, popups and windows alike. A missing object
// counts as not visible: a negative check holds for something not created as well as for something
// hidden, while a positive check demands that it exists.
bool visible(QObject* item) { return item && item->property("visible").toBool(); }

// The test selects nothing itself, yet expects a podcast's view instead of the notice that none is
// selected.
TEST(MainWindow, ListsTheLibraryAndShowsTheSelectedPodcastWithoutWarnings) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour", "Beta Talk"}));
    ASSERT_NE(loaded.window(), nullptr) << loaded.load().warnings().toStdString();
    EXPECT_EQ(sidebarTitles(loaded), (QStringList{QStringLiteral("Alpha Hour"), QStringLiteral("Beta Talk")}));
    EXPECT_FALSE(visible(loaded.find("noPodcasts")));
    EXPECT_FALSE(visible(loaded.find("noPodcastSelected")));
    EXPECT_TRUE(visible(loaded.find("podcastView")));
    EXPECT_FALSE(visible(loaded.find("activityBar"))) << "nothing under way: no activity bar";
    // These are lower bounds: the window may insist on more room, but must not let itself shrink
    // below 1280 by 700.
    EXPECT_GE(loaded.window()->minimumWidth(), 1280);
    EXPECT_GE(loaded.window()->minimumHeight(), 700);
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// A feed may give no title: such podcasts go by where their feed lives, in the
// sidebar and in the header, while the stored title stays empty.
TEST(MainWindow, PodcastsWithoutTitlesGoByTheirFeedsAddress) {
    // An empty title and a blank one both count as no title. They sit at positions 0 and 2, so
    // their rows must read feed0.xml and feed2.xml, while the titled podcast between them keeps
    // its name.
    LoadedMainWindow loaded(podcasts({"", "Beta Talk", " "}));
    ASSERT_NE(loaded.window(), nullptr) << loaded.load().warnings().toStdString();
    const QStringList shown{QStringLiteral("example.com/feed0.xml"), QStringLiteral("Beta Talk"),
                            QStringLiteral("example.com/feed2.xml")};
    // The titles are polled, not read once, because the rows need not be complete as soon as the
    // window is loaded.
    loaded.folder().queue()->runUntil([&] { return sidebarTitles(loaded) == shown; });
    auto* list = qobject_cast<QQuickItem*>(loaded.find("podcastList"));
    ASSERT_NE(list, nullptr);
    QQuickItem* last = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, 2));
    ASSERT_NE(last, nullptr);
    // mouseClick wants window coordinates, so the row's own centre is mapped to the scene. A row
    // of 200 by 40 whose corner is at (10, 90) is clicked at (110, 110).
    QTest::mouseClick(loaded.window(), Qt::LeftButton, {},
                      last->mapToScene(QPointF(last->width() / 2, last->height() / 2)).toPoint());
    // The view of the chosen podcast is made anew: its title is looked up each time.
    loaded.folder().queue()->runUntil([&] {
        QCoreApplication::processEvents();
        auto* title = velmarin::app::testing::findItem(loaded.window()->contentItem(), QStringLiteral("podcastTitle"));
        return title && title->isVisible() &&
               title->property("text").toString() == QStringLiteral("example.com/feed2.xml");
    });
    // The address is a matter of display only. Both the library's entries and the stored snapshot
    // must still hold the title as the feed gave it, down to the single blank.
    const auto entries = loaded.folder().library()->entries();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].title, "");
    EXPECT_EQ(entries[2].title, " ");
    EXPECT_EQ(loaded.folder().library()->snapshot(entries[2])->title, " ");
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// Where the desktop has no file manager and no opener for folders, the
// window says so and what to do, and the alert goes with OK.
TEST(MainWindow, AFailedRevealSaysSoInTheWindow) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour"}));
    ASSERT_NE(loaded.window(), nullptr) << loaded.load().warnings().toStdString();
    // Has to be set up before Reveal is clicked, so that the click runs into this failure with the
    // folder's path in its message.
    loaded.folder().failReveals(revealFailureMessage("/podcasts/alpha-hour"));
    auto* root = loaded.window()->contentItem();
    // Finds a button by its text and clicks its centre. It waits for the button first, because a
    // button inside a popup may not exist until the events of the click before have been handled.
    auto click = [&](const char* text) {
        QQuickItem* button = nullptr;
        loaded.folder().queue()->runUntil([&] {
            QCoreApplication::processEvents();
            // Popups are in the window's overlay, under its content item too.
            button = velmarin::app::testing::findButton(root, QString::fromLatin1(text));
            return button != nullptr;
        });
        QTest::mouseClick(loaded.window(), Qt::LeftButton, {}, velmarin::app::testing::centreInWindow(button));
    };
    // The order counts: each click may bring up what the next one needs.
    click("Feed");
    click("Reveal");
    auto* alert = loaded.find("errorAlert");
    ASSERT_NE(alert, nullptr);
    // A popup reports opened only once its enter transition is over, so the later click on OK
    // meets an alert that has stopped moving.
    loaded.folder().queue()->runUntil([&] { return alert->property("opened").toBool(); });
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Couldn't show it in the file manager"));
    const QString message = loaded.model().library().errorMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("Install a file manager"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("/podcasts/alpha-hour"))) << message.toStdString();
    click("OK");
    // OK must reach the model too: the wait ends when the library controller no longer has an
    // error, not when the alert disappears.
    loaded.folder().queue()->runUntil([&] { return !loaded.model().library().hasError(); });
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

TEST(MainWindow, EmptyLibraryShowsBothNotices) {
    // Built without a filling function, so the library has no podcasts and there is nothing to
    // select.
    LoadedMainWindow loaded;
    ASSERT_NE(loaded.window(), nullptr) << loaded.load().warnings().toStdString();
    EXPECT_TRUE(visible(loaded.find("noPodcasts")));
    EXPECT_TRUE(visible(loaded.find("noPodcastSelected")));
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// The enabled state is read straight after each set() with no event processing between, so the
// binding has to follow the model's change signal at once.
TEST(MainWindow, MenuCommandsFollowTheModel) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour"}));
    auto* exportCommand = loaded.find("exportPackageCommand");
    ASSERT_NE(exportCommand, nullptr);
    EXPECT_TRUE(exportCommand->property("enabled").toBool());
    loaded.model().library().selection.set(std::nullopt);
    EXPECT_FALSE(exportCommand->property("enabled").toBool()) << "no selection: no export";
    loaded.model().library().selection.set(loaded.model().library().entries->front().id);
    EXPECT_TRUE(exportCommand->property("enabled").toBool());
    // The podcast stays selected while its id is put among those being removed. The command must
    // therefore look at both values: a selection alone is not enough.
    loaded.model().library().removing.set({loaded.model().library().entries->front().id});
    EXPECT_FALSE(exportCommand->property("enabled").toBool()) << "being removed: no export";

    // This build names no update feed: the command stays off.
    auto* updates = loaded.find("checkForUpdatesCommand");
    ASSERT_NE(updates, nullptr);
    EXPECT_FALSE(updates->property("enabled").toBool());
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// The Window menu's review opens on the podcast the sidebar shows, as the
// podcast's own button does; with none selected it opens empty.
TEST(MainWindow, SpeakersAcrossEpisodesOpensOnTheSelectedPodcast) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour", "Beta Talk"}));
    auto& library = loaded.model().library();
    // Beta Talk is the second podcast, so a review that simply opened on the first one would not
    // pass.
    const auto beta = library.entries->back().id;
    library.selection.set(beta);
    auto* command = loaded.find("speakersAcrossEpisodesCommand");
    ASSERT_NE(command, nullptr);
    // The test triggers the action behind the menu item, which runs the command without opening
    // the menu. The same pointer serves for the second trigger below.
    auto* action = command->property("action").value<QObject*>();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(action, "trigger"));
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.model().speakers().speakerReviewPodcast.get(), beta);
    // The review is a window of its own, looked up by its key in the window registry. It exists
    // only once the command has run and events have been processed.
    auto* review = loaded.windows().window(QStringLiteral("speaker-review"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->property("title").toString(), QStringLiteral("Speakers Across Episodes: Beta Talk"));

    loaded.model().speakers().speakerReviewPodcast.set(std::nullopt);
    library.selection.set(std::nullopt);
    ASSERT_TRUE(QMetaObject::invokeMethod(action, "trigger"));
    EXPECT_FALSE(loaded.model().speakers().speakerReviewPodcast.get().has_value());
    // The offscreen platform says it can't size a new window; nothing else may be said.
    QStringList warnings = loaded.load().warnings().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    warnings.removeIf([](const QString& line) { return line.contains(QStringLiteral("propagateSizeHints")); });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Sets model values by hand and reads the matching items, so no download, read or export has to
// happen. The alert is also checked the other way round, from the window back to the model.
TEST(MainWindow, SheetsAlertAndActivityBarFollowTheModel) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour"}));
    auto& library = loaded.model().library();
    library.showingAddPodcast.set(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible(loaded.find("addPodcastSheet")));
    library.showingAddPodcast.set(false);
    EXPECT_FALSE(visible(loaded.find("addPodcastSheet")));

    library.presentedError.set(PresentedError{Uuid::random(), "Couldn't read the podcast library", "Broken index"});
    QCoreApplication::processEvents();
    auto* alert = loaded.find("errorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(visible(alert));
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Couldn't read the podcast library"));
    // Closes the alert from the QML side. The model must be cleared by that, or the error would
    // still be set with no alert to show it.
    QMetaObject::invokeMethod(alert, "close");
    QCoreApplication::processEvents();
    EXPECT_FALSE(library.presentedError->has_value()) << "closing the alert clears the error";

    const auto id = library.entries->front().id;
    // Puts an export in its writing stage into the table under the podcast's id. No archive is
    // written; the entry alone must bring up the activity bar.
    loaded.model().sharing().exports.change([&](auto& table) {
        table[id] = ExportActivity{"Alpha Hour", ExportActivity::Writing{}};
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible(loaded.find("activityBar")));
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

TEST(MainWindow, TheCostQuestionIsAskedAndAnswered) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour", "Beta Talk"}));
    auto& model = loaded.model();
    const auto beta = model.library().entries->back().id;
    // Puts the question afresh for each round, since any answer clears it. The modelKey given here
    // is the string that is looked up in confirmedModels after the answer.
    const auto ask = [&] {
        CostConfirmation question;
        question.podcast = beta;
        question.podcastTitle = "Beta Talk";
        question.episodes = {{"A", "Episode A"}};
        question.modelKey = "anthropic|claude-test|";
        question.solutionName = "Claude";
        question.detail = "Anthropic · claude-test";
        model.solutions().costConfirmation.set(question);
        QCoreApplication::processEvents();
    };
    auto* alert = loaded.find("costConfirmationAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(visible(alert));
    // The podcast's view takes a tab request as soon as it is made, so the
    // request is watched as it passes.
    bool analyzerTabAsked = false;
    QObject::connect(&model.library(), &LibraryController::requestedTabChanged, [&] {
        // Podcast and tab must both match: a request for another podcast or another tab does not
        // count.
        if (model.library().requestedTab.get() == TabRequest{beta, "analyzer"}) analyzerTabAsked = true;
    });

    // One button and the two effects it may have. Cancel has neither, choosing another solution
    // only asks for the analyzer tab, and confirming only records the model as agreed to.
    struct Case {
        const char* button;
        bool confirmed;  // the model counts as agreed to
        bool analyzerTabAsked;
    };
    // costConfirm has to come last. The loop does not reset confirmedModels, so after a
    // confirmation the rounds that expect no agreement could still find the key there.
    for (const Case c :
         {Case{"costCancel", false, false}, Case{"costSelectOther", false, true}, Case{"costConfirm", true, false}}) {
        SCOPED_TRACE(c.button);
        // Clears what the round before left behind, first the request and then the flag, so that
        // only this round's button can set the flag.
        model.library().requestedTab.set(std::nullopt);
        analyzerTabAsked = false;
        ask();
        ASSERT_TRUE(visible(alert));
        // A bounded wait of at most 100 passes of up to 20 ms, about 2 seconds in all. The focus
        // is looked at only after the alert has opened fully.
        for (int i = 0; i < 100 && !alert->property("opened").toBool(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The keys start on Cancel: Return never pays unasked, and never does nothing.
        ASSERT_NE(loaded.window()->activeFocusItem(), nullptr);
        EXPECT_EQ(loaded.window()->activeFocusItem()->objectName(), QStringLiteral("costCancel"));
        EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Analyze with Claude?"));
        EXPECT_TRUE(loaded.find("costMessage")->property("text").toString().contains(QStringLiteral("claude-test")));
        // Emits the button's clicked signal directly, so the test depends on neither the button's
        // position nor its size.
        QMetaObject::invokeMethod(loaded.find(c.button), "clicked");
        for (int i = 0; i < 100 && visible(alert); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(visible(alert));
        EXPECT_FALSE(model.solutions().costConfirmation->has_value()) << "any answer clears the question";
        EXPECT_EQ(model.analysis().confirmedModels.contains("anthropic|claude-test|"), c.confirmed);
        EXPECT_EQ(analyzerTabAsked, c.analyzerTabAsked);
    }
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// Renders the window of a real two-podcast library and reads the picture: the
// sidebar's rows must carry ink where the titles are. Under `xvfb-run` with
// QT_QPA_PLATFORM=xcb it is a real X screen; VELMARIN_SCREENSHOT keeps the picture.
// HOME points at a folder of the test's own for the object's life; the
// documents folder is HOME's "Documents" only if the test makes one.
class HomeOverride {
public:
    // Records the two variables, then points HOME at the given folder. XDG_CONFIG_HOME is removed
    // because it takes precedence over HOME's .config folder, where the desktop's list of user
    // folders is kept; left in place, it could still name the real documents folder.
    explicit HomeOverride(const QString& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) earlier_.emplace_back(name, value);
        // Runs after the loop above has copied the values into strings, since the pointers
        // getenv() returns may not survive a change to the environment.
        setenv("HOME", home.toLocal8Bit().constData(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~HomeOverride() {
        // Removed first and then set again only if it was recorded, so a variable that was unset
        // before ends up unset.
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : earlier_) setenv(name.c_str(), value.c_str(), 1);
    }
    // A copy would put the environment back when it is destroyed, while the first object is still
    // meant to be in force.
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

private:
    // Name and value of those variables that were set at construction; it stays empty if neither
    // was.
    std::vector<std::pair<std::string, std::string>> earlier_;
};

// Reads a property of a named part of the panel. A null panel or a missing part fails the test
// with the part's name and gives an empty string, so the test carries on. EXPECT is used because
// gtest's ASSERT macros need a function that returns void.
QString textOf(QObject* panel, const char* part, const char* property = "text") {
    auto* object = panel ? panel->findChild<QObject*>(QString::fromLatin1(part)) : nullptr;
    EXPECT_NE(object, nullptr) << part;
    return object ? object->property(property).toString() : QString();
}

// Shared by the two export tests, so the window's panel and the podcast view's panel are held to
// the same wording.
const QString exportMessage = QStringLiteral(
    "The package holds the analyzer settings, transcripts, and analyses. Never API keys or a private feed URL.");

TEST(MainWindow, TheExportPanelProposesAnArchiveWhereItCanBeWrittenAndSaysWhyATypedNameCannot) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Made before the window and therefore undone after it, so the window sees only the test's
    // home for as long as it lives.
    HomeOverride homeOverride(home.path());
    LoadedMainWindow loaded(podcasts({"Alpha: Hour"}));
    auto* panel = loaded.find("exportPanel");
    ASSERT_NE(panel, nullptr);

    // Without a documents folder the panel opens at home.
    QMetaObject::invokeMethod(loaded.window(), "chooseExport");
    QCoreApplication::processEvents();
    ASSERT_TRUE(visible(panel));
    EXPECT_EQ(textOf(panel, "panelTitle"), QStringLiteral("Export Analyzer Package"));
    EXPECT_EQ(textOf(panel, "panelMessage"), exportMessage);
    EXPECT_EQ(textOf(panel, "panelAccept"), QStringLiteral("Export"));
    // The colon in the title becomes a hyphen in the file name: "Alpha: Hour" turns into "Alpha-
    // Hour", followed by the package suffix.
    EXPECT_EQ(textOf(panel, "panelName"), QStringLiteral("Alpha- Hour.velmarin.zip"));
    EXPECT_EQ(panel->property("folder").toUrl().toLocalFile(), home.path());
    QMetaObject::invokeMethod(panel, "close");
    // The folder is made between two openings of the same panel, so the panel must look for it
    // each time it opens and not keep the first result.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    QMetaObject::invokeMethod(loaded.window(), "chooseExport");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->property("folder").toUrl().toLocalFile(), home.filePath(QStringLiteral("Documents")));

    // A full path into a folder that does not exist: the panel stays and says why.
    auto* name = panel->findChild<QObject*>(QStringLiteral("panelName"));
    ASSERT_NE(name, nullptr);
    name->setProperty("text", home.filePath(QStringLiteral("missing/Alpha")));
    QMetaObject::invokeMethod(panel, "accept");
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible(panel));
    // The message names the folder part of the typed path, "missing", without the file name
    // "Alpha" that follows it.
    EXPECT_EQ(textOf(panel, "panelProblem"),
              QStringLiteral("There is no folder “%1”. Choose a folder that exists.").arg(home.filePath("missing")));
    // A refused name must not leave an export record behind.
    EXPECT_TRUE(loaded.model().sharing().exports->empty());

    // A full path into another folder, without the suffix, writes an archive there.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("out")));
    // The panel is still open after the refusal, so the new path goes into the same field without
    // calling chooseExport again.
    name->setProperty("text", home.filePath(QStringLiteral("out/Alpha")));
    QMetaObject::invokeMethod(panel, "accept");
    QCoreApplication::processEvents();
    EXPECT_FALSE(visible(panel));
    // Only ".zip" is added to a typed name that has no suffix: "out/Alpha" becomes
    // "out/Alpha.zip", not the longer ending of the proposed name.
    const auto written = home.filePath(QStringLiteral("out/Alpha.zip")).toStdString();
    const auto id = loaded.model().library().entries->front().id;
    // Ends with the record written, or gone when the export failed.
    const auto finished = [&] {
        // Looked up anew on each poll. The contains() test must come before at(), which throws for
        // an id that is not in the table.
        const auto& exports = loaded.model().sharing().exports.get();
        return !exports.contains(id) || std::holds_alternative<ExportActivity::Written>(exports.at(id).stage);
    };
    loaded.folder().queue()->runUntil(finished);
    // The wait also ends when the record is gone, so this check is what tells a failed export from
    // a written one.
    EXPECT_TRUE(loaded.model().sharing().exports->contains(id)) << "the export failed";
    EXPECT_TRUE(std::filesystem::is_regular_file(written));
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

TEST(MainWindow, ThePodcastViewsExportPanelIsTheSame) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    HomeOverride homeOverride(home.path());
    LoadedMainWindow loaded(podcasts({"Alpha Hour"}));
    auto* view = loaded.find("podcastView");
    ASSERT_NE(view, nullptr);
    QObject* command = nullptr;
    // The menu item is found by its class and its text, and the first match is kept. The text must
    // agree to the letter, including the single ellipsis character.
    for (auto* item : view->findChildren<QObject*>())
        if (!command && item->inherits("QQuickMenuItem") &&
            item->property("text").toString() == QStringLiteral("Export Package…"))
            command = item;
    ASSERT_NE(command, nullptr);
    QMetaObject::invokeMethod(command, "triggered");
    QCoreApplication::processEvents();
    // Searched for inside the podcast's view and not through loaded.find(), because the window has
    // a panel of the same name.
    auto* panel = view->findChild<QObject*>(QStringLiteral("exportPanel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(visible(panel));
    EXPECT_EQ(textOf(panel, "panelTitle"), QStringLiteral("Export Analyzer Package"));
    EXPECT_EQ(textOf(panel, "panelMessage"), exportMessage);
    EXPECT_EQ(textOf(panel, "panelAccept"), QStringLiteral("Export"));
    EXPECT_EQ(textOf(panel, "panelName"), QStringLiteral("Alpha Hour.velmarin.zip"));
    // The temporary home has no documents folder here, so the panel falls back to home itself.
    EXPECT_EQ(panel->property("folder").toUrl().toLocalFile(), home.path());
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

TEST(MainWindow, TheImportPanelTakesAPackageFolderOrAnArchive) {
    QTemporaryDir packages;
    ASSERT_TRUE(packages.isValid());
    const QDir root(packages.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("Show.velmarin")));
    // Empty files are enough, since the test goes no further than the import request. The text
    // file is there to be left out of the listing.
    for (const char* file : {"Show.velmarin.zip", "notes.txt"}) {
        QFile touched(root.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
    }
    LoadedMainWindow loaded(podcasts({"Alpha Hour"}));
    auto* panel = loaded.find("importPanel");
    ASSERT_NE(panel, nullptr);
    auto* list = qobject_cast<QQuickItem*>(panel->findChild<QObject*>(QStringLiteral("panelList")));
    ASSERT_NE(list, nullptr);
    // The path the model was asked to import, or an empty string if there is no request, so a
    // choice that did not get through shows as a plain mismatch.
    const auto chosen = [&] {
        const auto& request = loaded.model().library().importRequest.get();
        return request ? QString::fromStdString(request->url.string()) : QString();
    };

    struct Case {
        const char* what;
        int row;  // -1: nothing selected, the folder shown is taken
        QString folder;
        QString expected;
    };
    const QString package = root.filePath(QStringLiteral("Show.velmarin"));
    for (const auto& [what, row, folder, expected] :
         std::vector<Case>{{"a package folder", 0, packages.path(), package},
                           {"an archive", 1, packages.path(), root.filePath(QStringLiteral("Show.velmarin.zip"))},
                           {"the folder opened", -1, package, package}}) {
        // Without this the request of the case before would still be there to be read.
        loaded.model().library().importRequest.set(std::nullopt);
        QMetaObject::invokeMethod(loaded.window(), "chooseImport");
        QCoreApplication::processEvents();
        ASSERT_TRUE(visible(panel)) << what;
        EXPECT_EQ(textOf(panel, "panelMessage"),
                  QStringLiteral("Choose a .velmarin package folder or a .velmarin.zip archive."));
        // A QML function with untyped parameters takes them as QVariant, so the URL has to be
        // passed as one for the call to match.
        QMetaObject::invokeMethod(panel, "go", Q_ARG(QVariant, QUrl::fromLocalFile(folder)));
        // The listing is read in the background; other files than archives don't show.
        const int rows = row < 0 ? 0 : 2;
        // Two rows are expected for the outer folder, the package folder and the archive. The
        // package folder itself is empty and so gives 0. qWaitFor handles events while it waits
        // and returns as soon as the count fits, so the 60 seconds are only a ceiling.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == rows; }, 60000)) << what;
        // With row -1 nothing is clicked, and accepting then takes the folder the panel has moved
        // into, here the package itself.
        if (row >= 0) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
            ASSERT_NE(item, nullptr) << what;
            QMetaObject::invokeMethod(item, "clicked");
        }
        QMetaObject::invokeMethod(panel->findChild<QObject*>(QStringLiteral("panelAccept")), "clicked");
        QCoreApplication::processEvents();
        EXPECT_FALSE(visible(panel)) << what;
        EXPECT_EQ(chosen(), expected) << what;
    }
}

TEST(MainWindowScreen, SidebarListsTheLibrarysPodcasts) {
    LoadedMainWindow loaded(podcasts({"Alpha Hour", "Beta Talk"}));
    auto* window = loaded.window();
    ASSERT_NE(window, nullptr);
    // Above the window's minimum of 1280 by 700, so the size asked for can be granted.
    window->resize(1400, 860);
    window->show();
    // Gives layout and list up to 20 short rounds of events to settle before the picture is taken.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Saved before any row is checked, so a failing run leaves its picture too.
    if (const QString keep = qEnvironmentVariable("VELMARIN_SCREENSHOT"); !keep.isEmpty()) shot.save(keep);

    EXPECT_EQ(sidebarTitles(loaded), (QStringList{QStringLiteral("Alpha Hour"), QStringLiteral("Beta Talk")}));
    auto* list = qobject_cast<QQuickItem*>(loaded.find("podcastList"));
    ASSERT_NE(list, nullptr);
    // The picture is in device pixels and the items in logical ones. On a screen with a factor of
    // 2 the shot is 2800 wide for a window of 1400, so each row's rectangle is multiplied by 2.
    const qreal scale = shot.width() / qreal(window->width());
    for (int i = 0; i < 2; ++i) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
        ASSERT_NE(row, nullptr);
        const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        // Count pixels that differ clearly from the row's left edge colour (its background).
        const QRect pixels = QRectF(area.x() * scale, area.y() * scale, area.width() * scale, area.height() * scale)
                                 .toAlignedRect()
                                 .intersected(shot.rect());
        // The rectangle was clipped to the picture, which keeps pixelColor() within its range. It
        // is empty if the row lies outside the shot, and then there would be nothing to read.
        ASSERT_FALSE(pixels.isEmpty());
        // One pixel in from the left edge at half height, where the row is expected to have no
        // text.
        const QColor background = shot.pixelColor(pixels.left() + 1, pixels.center().y());
        int ink = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Adds up the differences of the three channels. On a white background a grey of
                // 214 gives 3 × 41 = 123 and counts, while 215 gives exactly 120 and does not, so
                // faint shading is not taken for text.
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                        std::abs(c.blue() - background.blue()) >
                    120) {
                    ++ink;
                }
            }
        }
        // A few stray pixels are not a title: at least 41 must stand out in each row.
        EXPECT_GT(ink, 40) << "row " << i << " shows no title";
    }
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

}  // namespace
