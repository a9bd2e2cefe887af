/*
 * Drives the QML for adding a podcast, for its Feed tab and for its getting-started banner against
 * real view-models, a temporary library and, where a feed has to be fetched, a local HTTP server.
 * A typical test acts through a model, a QML property or synthetic keys and clicks, runs the
 * folder's queue until a condition holds, then checks the library, the model and the items on
 * screen. Work finishes on that queue, so results may be read only after the matching wait. Most
 * tests end by requiring that the QML load gave no warnings.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "AppTestKit.h"
#include "LoadedMainWindow.h"
#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "kit/LoopbackServer.h"
#include "model/adding/AddFeedForm.h"
#include "model/mainwindow/MainWindowModel.h"
#include "model/podcast/FeedTabModel.h"
#include "model/podcast/GettingStartedModel.h"
#include "rules/GettingStartedRules.h"

namespace velmarin::app::testing {
namespace {

using testkit::LoopbackServer;

// A web page, not a feed: a look-up of it succeeds only by following the alternate link. The href
// is relative, so it has to be resolved against the page's address, which turns /show on the test
// server into /rss on the same port.
const char* showPage = R"(<html><head>
<link rel="alternate" type="application/rss+xml" title="Feed" href="/rss">
</head><body>Our show</body></html>)";
// The title is escaped, so a correctly parsed feed reads "Loop & Friends". It holds exactly one
// episode, which is the count the attaching test waits for.
const char* viewsFeedXML = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Loop &amp; Friends</title><description>About loops</description>
<item><guid>a</guid><title>First</title><enclosure url="https://example.com/a.mp3" type="audio/mpeg" length="1"/></item>
</channel></rss>)";

// The add sheet's shared podcasts, asked of the test's own server.
std::function<void(ModelFolder&)> sharedPodcastsAt(const LoopbackServer& server) {
    // The returned function keeps a reference to the server, not a copy, so the server has to
    // outlive it. The tests declare the server before the window for that reason; locals are
    // destroyed in reverse order.
    return [&server](ModelFolder& folder) { folder.defaults()->set("exchangeSite", server.url("/exchange/")); };
}

// Waits for a view-model's busy flag to drop, running the main queue meanwhile.
template <class Form>
void settle(ModelFolder& folder, Form* form) {
    // The form must not be null, and the look-up must already have been started: with an idle form
    // the condition holds at once and nothing is waited for.
    folder.queue()->runUntil([&] { return !form->isBusy(); });
    // Lets events posted by the finished work reach the QML, so items read afterwards show the new
    // state.
    QCoreApplication::processEvents();
}

// A feed without a title is previewed, and prompted for, by the name the
// podcast will go by in the sidebar; the stored title stays empty.
TEST(AddPodcastViews, AFeedWithoutATitleIsPreviewedByWhereItLives) {
    LoopbackServer server;
    // The title element is present but empty, while the episode has a title, so nothing in the
    // channel itself can serve as the podcast's name.
    server.serve("/untitled.xml", LoopbackServer::Response::text(R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title></title>
<item><guid>a</guid><title>First</title><enclosure url="https://example.com/a.mp3" type="audio/mpeg" length="1"/></item>
</channel></rss>)",
                                                                 200, "application/rss+xml"));
    LoadedMainWindow loaded(sharedPodcastsAt(server), {"velmarin", "--add-sheet"});
    auto& folder = loaded.folder();
    auto& model = loaded.model();
    auto& load = loaded.load();
    QCoreApplication::processEvents();
    auto* sheet = load.find(QStringLiteral("addPodcastSheet"));
    ASSERT_NE(sheet, nullptr);
    // The form belongs to this stage of the sheet, so the model is looked up only after the switch
    // and a round of events.
    sheet->setProperty("stage", "form");
    QCoreApplication::processEvents();
    auto* form = qobject_cast<AddFeedForm*>(load.find(QStringLiteral("addFeedFormModel")));
    ASSERT_NE(form, nullptr) << load.warnings().toStdString();
    form->setUrlText(QString::fromStdString(server.url("/untitled.xml")));
    form->lookUp();
    settle(folder, form);
    ASSERT_TRUE(form->hasPreview()) << form->errorMessage().toStdString();
    const QString name = QStringLiteral("127.0.0.1:%1/untitled.xml").arg(server.port());
    auto* shown = load.find(QStringLiteral("previewTitle"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->property("text").toString(), name);
    auto* field = load.find(QStringLiteral("titleField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("placeholderText").toString(), name);
    // The name is offered as a placeholder alone. Were it filled in as text, adding would store it
    // as a title chosen by the user.
    EXPECT_EQ(field->property("text").toString(), QString());

    form->add();
    // The sheet's flag drops when the add has gone through, so it doubles as the signal that the
    // library entry can be read.
    folder.queue()->runUntil([&] { return !model.library().showingAddPodcast.get(); });
    ASSERT_EQ(model.library().entries->size(), 1u);
    EXPECT_EQ(model.library().entries->front().title, "") << "the name is shown, not stored";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST(AddPodcastViews, AddsAPodcastByItsWebPageThroughTheSheet) {
    LoopbackServer server;
    server.serve("/show", LoopbackServer::Response::text(showPage, 200, "text/html"));
    server.serve("/rss", LoopbackServer::Response::text(viewsFeedXML, 200, "application/rss+xml"));

    // The sheet opens on the shared podcasts: they are asked of this server, which has none.
    LoadedMainWindow loaded(sharedPodcastsAt(server), {"velmarin", "--add-sheet"});
    auto& folder = loaded.folder();
    auto& model = loaded.model();
    auto& mainWindow = loaded.mainWindow();
    auto& load = loaded.load();
    // The later checks for one entry and for row 0 count from an empty library.
    ASSERT_TRUE(mainWindow.libraryEmpty());

    // "--add-sheet" opens the sheet once start-up is done.
    EXPECT_TRUE(model.library().showingAddPodcast.get());
    QCoreApplication::processEvents();
    auto* sheet = load.find(QStringLiteral("addPodcastSheet"));
    ASSERT_NE(sheet, nullptr);
    // Either property will do, because a popup that is still in its opening transition is visible
    // but not yet reported as opened.
    ASSERT_TRUE(sheet->property("opened").toBool() || sheet->property("visible").toBool());
    EXPECT_EQ(sheet->property("stage").toString(), "shared");
    sheet->setProperty("stage", "form");
    QCoreApplication::processEvents();

    auto* form = qobject_cast<AddFeedForm*>(load.find(QStringLiteral("addFeedFormModel")));
    ASSERT_NE(form, nullptr) << load.warnings().toStdString();
    // The address typed is that of the web page. The title checked below exists in the feed alone,
    // so it proves that the link in the page was followed.
    form->setUrlText(QString::fromStdString(server.url("/show")));
    form->lookUp();
    settle(folder, form);
    ASSERT_TRUE(form->hasPreview()) << form->errorMessage().toStdString();
    EXPECT_EQ(form->previewTitle(), "Loop & Friends");

    form->add();
    folder.queue()->runUntil([&] { return !model.library().showingAddPodcast.get(); });
    QCoreApplication::processEvents();
    ASSERT_EQ(model.library().entries->size(), 1u);
    EXPECT_EQ(model.library().entries->front().title, "Loop & Friends");
    // Adding also selects: the selection holds the new entry's id, and the window translates it
    // into the first row of its list.
    EXPECT_EQ(model.library().selection.get(), model.library().entries->front().id);
    EXPECT_EQ(mainWindow.selectedRow(), 0);
    EXPECT_FALSE(sheet->property("visible").toBool());

    // The closed sheet's form goes with its stage.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Opened again, the sheet starts over on the shared podcasts with a fresh form.
    mainWindow.addPodcast();
    QCoreApplication::processEvents();
    // The stage was left at "form" when the sheet closed, so this shows that opening sets it back
    // rather than keeping the last one.
    EXPECT_EQ(sheet->property("stage").toString(), "shared");
    sheet->setProperty("stage", "form");
    QCoreApplication::processEvents();
    // Calling processEvents outside a running event loop leaves deleteLater requests pending. They
    // are delivered here by hand, so that a form from an earlier stage is gone before the search
    // by object name, which could otherwise find the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* fresh = qobject_cast<AddFeedForm*>(load.find(QStringLiteral("addFeedFormModel")));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->urlText().isEmpty());
    EXPECT_FALSE(fresh->hasPreview());

    // Back to the shared podcasts and to the form again: the typed text is gone.
    fresh->setUrlText("typed");
    // Nothing is closed this time. Leaving the form stage is enough to discard the form, and the
    // next switch builds a new one with an empty address.
    sheet->setProperty("stage", "shared");
    QCoreApplication::processEvents();
    sheet->setProperty("stage", "form");
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* again = qobject_cast<AddFeedForm*>(load.find(QStringLiteral("addFeedFormModel")));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->urlText().isEmpty());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    mainWindow.closeAddPodcast();
    QCoreApplication::processEvents();
}

// From the keyboard alone: Ctrl+N opens the sheet, the feed form takes what
// is typed at once, Return in the field looks it up and Return elsewhere adds.
TEST(AddPodcastViews, AddsAPodcastFromTheKeyboard) {
    LoopbackServer server;
    server.serve("/rss", LoopbackServer::Response::text(viewsFeedXML, 200, "application/rss+xml"));
    // No arguments are passed here, unlike in the tests above, so the sheet is not requested at
    // start-up and Ctrl+N has to open it.
    LoadedMainWindow loaded(sharedPodcastsAt(server));
    auto& folder = loaded.folder();
    auto& model = loaded.model();
    auto& load = loaded.load();
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    window->show();
    // Key events go to the item with active focus, which needs an active window, so the window is
    // shown and activated before the first key.
    window->requestActivate();
    QCoreApplication::processEvents();

    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.library().showingAddPodcast.get());
    auto* addOwn = qobject_cast<QQuickItem*>(load.find(QStringLiteral("addOwnButton")));
    ASSERT_NE(addOwn, nullptr);
    // The click goes to the middle of the button in scene coordinates, which are what the window
    // expects; the item's own x and y are relative to its parent.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      addOwn->mapToScene(QPointF(addOwn->width() / 2, addOwn->height() / 2)).toPoint());
    QCoreApplication::processEvents();
    auto* form = qobject_cast<AddFeedForm*>(load.find(QStringLiteral("addFeedFormModel")));
    ASSERT_NE(form, nullptr) << load.warnings().toStdString();

    const QString address = QString::fromStdString(server.url("/rss"));
    // No field is clicked first. The text arrives in the model only if the form gave its address
    // field the focus on appearing.
    testing::typeText(window, address);
    EXPECT_EQ(form->urlText(), address) << "the typing went nowhere";
    QTest::keyClick(window, Qt::Key_Return);
    // Return must have started the look-up by now, since the wait ends at once on a form that
    // isn't busy; the preview check that follows would catch a key that did nothing.
    settle(folder, form);
    ASSERT_TRUE(form->hasPreview()) << form->errorMessage().toStdString();
    // In the title field, Return presses Add Podcast.
    auto* title = qobject_cast<QQuickItem*>(load.find(QStringLiteral("titleField")));
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
    // The feed calls itself "Loop & Friends", so finding "Loops" in the library shows that a typed
    // title wins over the feed's own.
    testing::typeText(window, QStringLiteral("Loops"));
    QTest::keyClick(window, Qt::Key_Return);
    folder.queue()->runUntil([&] { return !model.library().showingAddPodcast.get(); });
    ASSERT_EQ(model.library().entries->size(), 1u);
    EXPECT_EQ(model.library().entries->front().title, "Loops");
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Loads the tab alone, without the main window. The podcast goes into the library first, and the
// model's list is then filled from it by hand, so the tab can find the podcast by its id.
TEST(AddPodcastViews, FeedTabShowsAPodcastAndCommitsItsTitle) {
    ModelFolder folder;
    ParsedFeed feed;
    feed.title = "Show";
    feed.summary = "All about it";
    // The first of the two flags marks the feed as private, which the checks of the feed row and
    // of isPrivateFeed below rely on.
    const auto entry = folder.library()->add(feed, *Url::parse("https://feeds.example.com/show.xml"), std::nullopt,
                                             std::nullopt, true, true);
    AppModel model(folder.services());
    model.library().entries.set(folder.library()->entries());
    QmlLoad load(QStringLiteral("views/podcast/FeedTab.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)},
                  {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* tab = qobject_cast<FeedTabModel*>(load.find(QStringLiteral("feedTabModel")));
    ASSERT_NE(tab, nullptr);
    // The record is read asynchronously; before it arrives the tab has no title, feed row or
    // counts worth checking.
    folder.queue()->runUntil([&] { return tab->hasRecord(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->title(), "Show");
    // For a private feed the row names just the host. The path is kept off the screen, as it may
    // carry a personal token.
    EXPECT_EQ(tab->feedRowText(), "Private feed on feeds.example.com");
    // The parsed feed was given no episodes, and the model hands the count over as text.
    EXPECT_EQ(tab->episodeCount(), "0");
    EXPECT_EQ(tab->summary(), "All about it");
    EXPECT_TRUE(tab->isPrivateFeed());
    EXPECT_FALSE(tab->removing());
    EXPECT_EQ(load.find(QStringLiteral("removePodcastButton"))->property("text").toString(), "Remove Podcast…");

    struct Step {
        const char* typed;
        // What the library must hold once the commit is through, as opposed to what stays in the
        // field.
        const char* stored;  // the title afterwards
    };
    // The steps build on one another. Blank input leaves "Show" in place, "  Renamed  " is stored
    // without its outer spaces, and "renamed" differs from the stored title by case alone yet
    // still counts as a change.
    const Step steps[] = {{" \n ", "Show"}, {"  Renamed  ", "Renamed"}, {"renamed", "renamed"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        tab->setTitle(QString::fromUtf8(step.typed));
        tab->commitTitle();
        // Two waits, because the library changes first and the tab's record follows it. Going on
        // after the first could let the next step start against an outdated record.
        folder.queue()->runUntil([&] { return folder.library()->entries().front().title == step.stored; });
        folder.queue()->runUntil([&] { return tab->record() && tab->record()->title == step.stored; });
        EXPECT_EQ(tab->title(), QString::fromUtf8(step.typed)) << "the field keeps what was typed";
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST(AddPodcastViews, FeedTabOfAPodcastWithoutFeed) {
    ModelFolder folder;
    PodcastDescription package;
    package.podcastTitle = "From a package";
    // A podcast made from a package has no feed address, hence the empty optional where the other
    // tests pass a parsed address.
    const auto entry = folder.library()->add(package, std::nullopt, std::nullopt, std::nullopt, false, true);
    AppModel model(folder.services());
    model.library().entries.set(folder.library()->entries());
    QmlLoad load(QStringLiteral("views/podcast/FeedTab.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)},
                  {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())}});
    auto* tab = qobject_cast<FeedTabModel*>(load.find(QStringLiteral("feedTabModel")));
    ASSERT_NE(tab, nullptr) << load.warnings().toStdString();
    folder.queue()->runUntil([&] { return tab->hasRecord(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->hasFeed());
    // The kind is a keyword for choosing how the row looks, while the text is what the user reads;
    // both have to agree that there is no feed.
    EXPECT_EQ(tab->feedRowKind(), "none");
    EXPECT_EQ(tab->feedRowText(), "None yet");
    EXPECT_TRUE(load.find(QStringLiteral("noFeedSection"))->property("visible").toBool());

    // Whitespace counts as empty: a space and a tab leave the button disabled.
    tab->setFeedText(" \t");
    EXPECT_FALSE(tab->lookUpEnabled());
    tab->lookUpFeed();  // Return in the field still looks up
    folder.queue()->runUntil([&] { return !tab->feedBusy(); });
    // Calling the look-up directly bypasses the disabled button, so the model has to cope with
    // blank text itself. It ends with the message of a default AppError and without a preview.
    EXPECT_EQ(tab->feedError().toStdString(), AppError().what());
    EXPECT_FALSE(tab->hasFeedPreview());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST(AddPodcastViews, GettingStartedBannerHidesForOnePodcastOnly) {
    ModelFolder folder;
    ParsedFeed feed;
    feed.title = "Busy";
    // These two episodes stay in the feed object when it is renamed below, so both podcasts get
    // the same episodes and differ in title and address.
    for (const char* guid : {"a", "b"}) {
        ParsedEpisode item;
        item.guid = guid;
        item.title = guid;
        feed.episodes.push_back(item);
    }
    const auto busy = folder.library()->add(feed, *Url::parse("https://example.com/busy.xml"), std::nullopt,
                                            std::nullopt, false, true);
    feed.title = "Other";
    const auto other = folder.library()->add(feed, *Url::parse("https://example.com/other.xml"), std::nullopt,
                                             std::nullopt, false, true);
    AppModel model(folder.services());
    model.library().entries.set(folder.library()->entries());

    QmlLoad load(QStringLiteral("views/podcast/GettingStartedBanner.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)},
                  {QStringLiteral("podcastId"), QString::fromStdString(busy.id.text())}});
    auto* banner = qobject_cast<GettingStartedModel*>(load.find(QStringLiteral("gettingStartedModel")));
    ASSERT_NE(banner, nullptr) << load.warnings().toStdString();
    // The steps depend on episode counts that are read in the background, so the banner is judged
    // only once they are in.
    folder.queue()->runUntil([&] { return banner->countsRead(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(banner->shown());
    EXPECT_TRUE(load.root()->property("visible").toBool());
    const auto steps = banner->steps();
    // Checked with ASSERT because the next lines index into the list, and a shorter one would be
    // read out of range.
    ASSERT_EQ(steps.size(), 5);
    EXPECT_EQ(steps[1].toMap().value("detail").toString(), "Every episode, or right-click a few");
    // Having episodes is not enough to enable this button; the step also needs a speech-to-text
    // model, and the test folder has none.
    EXPECT_FALSE(steps[1].toMap().value("buttonEnabled").toBool()) << "no speech-to-text model here";

    banner->hide();
    EXPECT_FALSE(banner->shown());
    // The dismissal is stored under a key derived from the podcast's id. That is what keeps it
    // from hiding the banner of another podcast.
    EXPECT_TRUE(folder.defaults()->boolValue(GettingStartedRules::dismissedKey(busy.id.text())));

    // Built directly, without QML, on the same app model and defaults as the first banner. If the
    // dismissal were stored for the whole app, this one would come up hidden.
    GettingStartedModel second;
    second.setAppModel(&model);
    second.setPodcastId(QString::fromStdString(other.id.text()));
    folder.queue()->runUntil([&] { return second.countsRead(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.shown()) << "the other podcast keeps its banner";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// A Feed tab loaded over one podcast, its record read.
class LoadedFeedTab {
public:
    // The initialisers run in the order in which the members are declared, not in the order
    // written here. load_ has to stay declared above tab, because tab is found by searching load_.
    LoadedFeedTab(ModelFolder& folder, AppModel& model, const LibraryEntry& entry)
        : load_(QStringLiteral("views/podcast/FeedTab.qml"),
                {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)},
                 {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())}}),
          tab(qobject_cast<FeedTabModel*>(load_.find(QStringLiteral("feedTabModel")))) {
        // A constructor can't use ASSERT, which returns from the function with a failure, so a
        // missing model leaves tab null and each test checks it before use.
        if (tab != nullptr) folder.queue()->runUntil([&] { return tab->hasRecord(); });
        QCoreApplication::processEvents();
    }
    QmlLoad& load() { return load_; }

private:
    // Owns the loaded tree, including the model that tab points to, and so must live as long as
    // that pointer is used.
    QmlLoad load_;

public:
    // Not owned. Null when the view failed to load or has no such model; the warnings from load()
    // then tell why.
    FeedTabModel* tab;
};

TEST(AddPodcastViews, FeedTabSwitchesSaveOneSettingEachAndTheFeedRowFollowsTheRecord) {
    ModelFolder folder;
    ParsedFeed feed;
    feed.title = "Show";
    // A parsed address with a scheme other than the web's, so the refusal to open it comes from
    // the scheme and not from a missing homepage.
    feed.homepage = Url::parse("ftp://example.com/");
    const auto entry = folder.library()->add(feed, *Url::parse("https://feeds.example.com/show.xml?t=1"), std::nullopt,
                                             std::nullopt, true, true);
    AppModel model(folder.services());
    model.library().entries.set(folder.library()->entries());
    LoadedFeedTab loaded(folder, model, entry);
    auto* tab = loaded.tab;
    ASSERT_NE(tab, nullptr) << loaded.load().warnings().toStdString();
    EXPECT_FALSE(tab->openLink("website")) << "only web addresses open";
    EXPECT_FALSE(tab->openLink("feed")) << "a private feed's address never opens";

    tab->setKeepAudio(false);
    // Checked before the queue runs, so at this point the caption can come only from the switch
    // and not from the saved record.
    EXPECT_EQ(tab->keepAudioCaption(),
              "Audio is deleted once an episode is transcribed; playback then streams from the host.")
        << "the caption follows the switch at once";
    folder.queue()->runUntil([&] { return !tab->record()->keepAudio; });
    // Had the tab written back all its settings, a stale or default value could have overwritten
    // the private flag.
    EXPECT_TRUE(tab->record()->isPrivateFeed) << "only the setting that changed was sent";
    EXPECT_EQ(tab->feedRowKind(), "private");

    tab->setPrivateFeed(false);
    // The save is still on its way here. Showing the full address already would reveal it before
    // the podcast is stored as public.
    EXPECT_EQ(tab->feedRowKind(), "private") << "the row follows the stored record, not the switch";
    folder.queue()->runUntil([&] { return !tab->record()->isPrivateFeed; });
    EXPECT_EQ(tab->feedRowKind(), "link");
    // Once public, the row shows the whole address, query included, where it named just the host
    // before.
    EXPECT_EQ(tab->feedRowText(), "https://feeds.example.com/show.xml?t=1");
    // The second save must not undo the first: keepAudio was turned off earlier and is still off
    // after the private flag changed.
    EXPECT_FALSE(tab->record()->keepAudio);
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

TEST(AddPodcastViews, FeedTabAttachesAFeedToAPodcastMadeFromAPackage) {
    LoopbackServer server;
    server.serve("/show", LoopbackServer::Response::text(showPage, 200, "text/html"));
    server.serve("/rss", LoopbackServer::Response::text(viewsFeedXML, 200, "application/rss+xml"));
    ModelFolder folder;
    PodcastDescription package;
    package.podcastTitle = "Packaged";
    const auto entry = folder.library()->add(package, std::nullopt, std::nullopt, std::nullopt, false, true);
    AppModel model(folder.services());
    model.library().entries.set(folder.library()->entries());
    LoadedFeedTab loaded(folder, model, entry);
    auto* tab = loaded.tab;
    ASSERT_NE(tab, nullptr) << loaded.load().warnings().toStdString();

    tab->setFeedText(QString::fromStdString(server.url("/show")));
    tab->lookUpFeed();
    folder.queue()->runUntil([&] { return !tab->feedBusy(); });
    ASSERT_TRUE(tab->hasFeedPreview()) << tab->feedError().toStdString();
    tab->useFeed();
    // Both checks come before the queue runs: the tab turns busy within the call itself, which is
    // what lets it ignore the second call below.
    EXPECT_TRUE(tab->feedBusy());
    EXPECT_TRUE(tab->hasFeedPreview()) << "the preview stays while attaching";
    tab->useFeed();  // a second press while one runs does nothing
    // Waiting for hasFeed alone could stop too early. The count becomes 1 when the feed's single
    // episode is in the record too.
    folder.queue()->runUntil([&] { return tab->hasFeed() && tab->record()->episodeCount == 1; });
    QCoreApplication::processEvents();
    // The address kept is that of the feed that was found, /rss, and not that of the page typed
    // in, /show.
    EXPECT_EQ(tab->feedRowText().toStdString(), server.url("/rss"));
    EXPECT_FALSE(loaded.load().find(QStringLiteral("noFeedSection"))->property("visible").toBool());
    EXPECT_TRUE(tab->feedError().isEmpty());
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// A podcast about to be removed, in the library and in the model's list.
struct LeavingPodcast {
    // The order matters: the podcast has to be in the library before the model's list is copied
    // from it, and the model is built from the folder's services.
    LeavingPodcast() {
        ParsedFeed feed;
        feed.title = "Leaving";
        entry = folder.library()->add(feed, *Url::parse("https://example.com/leaving.xml"), std::nullopt, std::nullopt,
                                      false, true);
        model = std::make_unique<AppModel>(folder.services());
        model->library().entries.set(folder.library()->entries());
    }
    // Declared before the model, so it is destroyed after it; the model works with services that
    // belong to this folder.
    ModelFolder folder;
    // A copy taken when the podcast was added. It still gives the id and the folder path after the
    // podcast has left the library.
    LibraryEntry entry;
    std::unique_ptr<AppModel> model;
};

TEST(AddPodcastViews, FeedTabRemovalShowsRemovingUntilThePodcastIsGone) {
    LeavingPodcast leaving;
    ModelFolder& folder = leaving.folder;
    const LibraryEntry& entry = leaving.entry;
    AppModel& model = *leaving.model;
    LoadedFeedTab loaded(folder, model, entry);
    auto* tab = loaded.tab;
    ASSERT_NE(tab, nullptr) << loaded.load().warnings().toStdString();
    auto* button = loaded.load().find(QStringLiteral("removePodcastButton"));

    // With false the podcast leaves the library but its folder stays on disk, as the last checks
    // confirm.
    tab->remove(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->removing());
    EXPECT_EQ(button->property("text").toString(), "Removing…");
    // Both conditions are needed: the model's list empties and the tab's removing state ends, and
    // neither is assumed to come first.
    folder.queue()->runUntil([&] { return model.library().entries->empty() && !tab->removing(); });
    EXPECT_FALSE(folder.library()->entry(entry.id));
    EXPECT_TRUE(std::filesystem::exists(entry.folder().root())) << "removed from the library only";
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// The removal question opens with the keys on Cancel, Shift+Tab goes to the
// other answers and Return presses the one that has the keys.
TEST(AddPodcastViews, TheRemovalQuestionIsAnsweredByTheKeys) {
    LeavingPodcast leaving;
    ModelFolder& folder = leaving.folder;
    const LibraryEntry& entry = leaving.entry;
    AppModel& model = *leaving.model;
    // The tab needs a window around it so that focus, Tab and Return work as they do for a user.
    // The required properties are passed through to the tab.
    static const QByteArray source = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property QtObject appModel
    required property string podcastId
    width: 900; height: 760; visible: true
    FeedTab { anchors.fill: parent; appModel: window.appModel; podcastId: window.podcastId }
}
)";
    // Any small component will do here. This load serves the helper that builds the window and
    // collects the warnings checked at the end.
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        loadWindowBeside(load, source, QStringLiteral("views/podcast/FeedTabWindow.qml"),
                         {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)},
                          {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())}}));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    window->requestActivate();
    auto* tab = window->findChild<FeedTabModel*>(QStringLiteral("feedTabModel"));
    ASSERT_NE(tab, nullptr);
    folder.queue()->runUntil([&] { return tab->hasRecord(); });
    QCoreApplication::processEvents();
    auto* button = window->findChild<QQuickItem*>(QStringLiteral("removePodcastButton"));
    ASSERT_NE(button, nullptr);
    auto* dialog = window->findChild<QObject*>(QStringLiteral("removalDialog"));
    ASSERT_NE(dialog, nullptr);
    // Returns a name even when no item has the focus, so a failed comparison prints "nothing"
    // instead of crashing on a null pointer.
    const auto focused = [&] {
        auto* item = window->activeFocusItem();
        return item ? item->objectName().toStdString() : std::string("nothing");
    };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window, key, modifiers);
        QCoreApplication::processEvents();
    };

    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(button));
    // The focus is settled only once the dialog is fully open, so the wait is for opened and not
    // for visible.
    folder.queue()->runUntil([&] { return dialog->property("opened").toBool(); });
    EXPECT_EQ(focused(), "removalCancel");
    // Return on Cancel closes the question and keeps the podcast.
    press(Qt::Key_Return);
    // The reverse of opening: the dialog stays visible through its closing transition, and a click
    // on the button before the end could land on the dialog.
    folder.queue()->runUntil([&] { return !dialog->property("visible").toBool(); });
    EXPECT_FALSE(tab->removing());
    EXPECT_TRUE(folder.library()->entry(entry.id));

    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(button));
    folder.queue()->runUntil([&] { return dialog->property("opened").toBool(); });
    EXPECT_EQ(focused(), "removalCancel");
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. One step back from Cancel is the
    // answer that keeps the files.
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "removalLibraryOnly");
    press(Qt::Key_Return);
    folder.queue()->runUntil([&] { return model.library().entries->empty() && !tab->removing(); });
    EXPECT_FALSE(folder.library()->entry(entry.id));
    EXPECT_TRUE(std::filesystem::exists(entry.folder().root())) << "removed from the library only";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app::testing
