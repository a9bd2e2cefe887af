/*
 * Checks the publish sheet from its model up to the QML, together with the bookkeeping functions
 * for ledgers, changes and the list of pairs kept up to date. The fixture stores two sites that
 * share one fake address, each with its own token. A test usually opens a sheet with sheet(),
 * waits with settleLook() until its look at the site and the ledger is over, and then reads the
 * texts and button states. The first test makes real runs; others play a run through setStage(),
 * which changes the model's stages directly. The last two load the QML and check what is visible,
 * where it lies and how it takes input.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "analysis/APIKeys.h"
#include "model/mainwindow/MainWindowModel.h"
#include "model/podcast/PodcastViewModel.h"
#include "model/sharing/PublishBookkeeping.h"
#include "model/sharing/PublishSheetModel.h"
#include "rules/ModelRules.h"
#include "sharing/PublishLedger.h"
#include "sharing/PublishTarget.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeSite;
using testing::ModelFixture;
using testing::QmlLoad;
using Status = SubmissionStanding::Status;

class PublishSheetTest : public ModelFixture {
protected:
    PublishSheetTest() {
        PublishTargets::save({fans_, other_}, *defaults_);
        APIKeys(keychain_.backend()).setPublishToken("tok-1", fans_.id);
        APIKeys(keychain_.backend()).setPublishToken("tok-2", other_.id);
        // The model is first used here, after the sites and tokens are stored, so it finds both
        // when it starts.
        waitFor([&] { return model().sharing().hasPublishToken(other_.id); });
        podcast_ = addPodcast("Daily");
    }
    // A sheet over the model for the podcast, shown.
    std::unique_ptr<PublishSheetModel> sheet() {
        auto made = std::make_unique<PublishSheetModel>();
        made->setAppModel(&model());
        made->setPodcastId(QString::fromStdString(podcast_.id.text()));
        // Activating comes last because it sets off the first look, which needs the model and the
        // podcast. The look is still under way when the sheet is returned.
        made->setActive(true);
        return made;
    }
    // Both sites share the address, so this counts the hellos of either. It grows through a test,
    // which is why callers compare it with an earlier count.
    std::size_t hellos() const { return site_.server.requests("GET", "/fans/api/v1/hello").size(); }
    // A look has ended once the changes are known.
    void settleLook(const PublishSheetModel& shown) {
        // The summary reads "…" while the changes are unknown. Called before a look has begun,
        // this returns at once with the old summary still in place.
        waitFor([&] { return shown.changesSummary() != QStringLiteral("…"); });
    }
    // Writes to the same map that the sheet reads for real runs, so the sheet reacts as if one
    // were going on, with nothing sent. An empty stage erases the entry, as when a run is
    // cancelled.
    void setStage(const Uuid& target, std::optional<PublishStage> stage) {
        model().sharing().publishes.change([&](auto& stages) {
            if (stage) {
                stages[PublishKey{podcast_.id, target}] = *stage;
            } else {
                stages.erase(PublishKey{podcast_.id, target});
            }
        });
    }

    FakeSite site_;
    // The members depend on their order: the address needs the running server of site_, and both
    // targets need the address.
    const Url address_ = *PublishTargets::siteURL(site_.server.url("/fans/"));
    PublishTarget fans_{Uuid::random(), "Fans", address_};
    PublishTarget other_{Uuid::random(), "Mirror", address_};
    LibraryEntry podcast_;
};

TEST_F(PublishSheetTest, AFirstRunFromTheSheetFillsTheLedgerAndTheSheetLooksAgain) {
    site_.decision = Status::approved;
    addEpisodes(podcast_, {{"A", 1}});
    auto shown = sheet();
    settleLook(*shown);
    EXPECT_EQ(shown->header(), QStringLiteral("Publish Daily to Fans"));
    EXPECT_EQ(shown->address(), QString::fromStdString(address_.text()));
    EXPECT_EQ(shown->takes(), QStringLiteral("analyses and transcripts, everything each time"));
    EXPECT_EQ(shown->reviewNote(), QStringLiteral("A person at Fans looks at each package before it is used."));
    EXPECT_FALSE(shown->hasProblem());
    EXPECT_EQ(shown->lastTaken(), QStringLiteral("Never"));
    EXPECT_EQ(shown->changesSummary(), QStringLiteral("Everything goes the first time"));
    EXPECT_EQ(shown->publishText(), QStringLiteral("Publish"));
    EXPECT_TRUE(shown->publishEnabled());
    // With an empty ledger a plain publish already sends everything, so the separate button for
    // that has nothing to add and stays off.
    EXPECT_FALSE(shown->everythingEnabled());
    EXPECT_TRUE(shown->progressRows().isEmpty());

    const auto asked = hellos();
    QSignalSpy ended(&model().publishRuns(), &PublishRuns::runEnded);
    shown->publish();
    // Checked without waiting: the sheet must show the work as soon as publish() returns, before
    // the site has answered.
    EXPECT_TRUE(shown->working());
    waitFor([&] { return ended.count() == 1; });
    EXPECT_FALSE(shown->working());
    const auto rows = shown->progressRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(
        rows[0].toMap()[QStringLiteral("text")].toString().startsWith(QStringLiteral("Taken: 0 episodes with ")));
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("tone")].toString(), QStringLiteral("green"));

    // The run's end brings a fresh look: the site has it all now.
    waitFor([&] { return shown->changesSummary() == QStringLiteral("Nothing changed"); });
    // If asked was 1, the run's hello makes it 2 and the fresh look's makes it 3. A count of 2
    // would mean that the sheet had not looked again.
    EXPECT_GT(hellos(), asked + 1) << "the run's own hello and the look's";
    EXPECT_NE(shown->lastTaken(), QStringLiteral("Never"));
    EXPECT_EQ(shown->publishText(), QStringLiteral("Publish Changes"));
    // The buttons have changed places: with nothing new to send, only sending everything is still
    // possible.
    EXPECT_FALSE(shown->publishEnabled());
    EXPECT_TRUE(shown->everythingEnabled());
    EXPECT_EQ(site_.notes(), std::vector<std::string>{"Every episode (0 with files)"});

    // Everything again sends though nothing changed.
    shown->publishEverything();
    // The spy was not cleared, so the second run brings its count to 2.
    waitFor([&] { return ended.count() == 2; });
    EXPECT_EQ(site_.notes().size(), 2u);
}

TEST_F(PublishSheetTest, ThePickerFollowsThePickAndTheRemovalOfSites) {
    // The mirror has taken the podcast before, waiting for its second package's review.
    PublishLedger mirror(address_);
    // The approved record makes the site count as having taken the podcast; the pending one after
    // it fills the list waiting for review. Both carry "old" as the podcast part, which does not
    // match the podcast as it is now and so shows up below as a change.
    mirror.record(
        PublishLedger::Sent{.submission = "s1", .at = TimePoint(std::chrono::seconds(1'700'000'000)), .podcast = "old"},
        Status::approved);
    mirror.record(
        PublishLedger::Sent{.submission = "s2", .at = TimePoint(std::chrono::seconds(1'700'100'000)), .podcast = "old"},
        Status::pending);
    // Saved before the sheet opens, so that the look after picking the mirror finds it in the
    // podcast's folder.
    mirror.save(other_.id, podcast_.folder());

    auto shown = sheet();
    settleLook(*shown);
    EXPECT_EQ(shown->siteNames(), (QStringList{QStringLiteral("Fans"), QStringLiteral("Mirror")}));
    EXPECT_EQ(shown->siteIndex(), 0);
    EXPECT_EQ(shown->lastTaken(), QStringLiteral("Never"));
    EXPECT_TRUE(shown->waitingForReview().isEmpty());

    shown->pickSite(1);
    EXPECT_EQ(shown->siteIndex(), 1);
    EXPECT_EQ(shown->header(), QStringLiteral("Publish Daily to Mirror"));
    // Picking a site starts a new look, and the ledger's texts are read only once that is over.
    settleLook(*shown);
    EXPECT_NE(shown->lastTaken(), QStringLiteral("Never"));
    EXPECT_FALSE(shown->waitingForReview().isEmpty());
    EXPECT_EQ(shown->publishText(), QStringLiteral("Publish Changes"));
    EXPECT_EQ(shown->changesSummary(), QStringLiteral("The analyzer, the speakers, or the list of episodes"));

    // The picked site goes: the first is shown and looked at afresh.
    model().sharing().removePublishTarget(other_.id);
    // Header, index and last taken are checked without a wait, so they must follow the removal at
    // once. Only the changes need the new look to finish.
    EXPECT_EQ(shown->header(), QStringLiteral("Publish Daily to Fans"));
    EXPECT_EQ(shown->siteIndex(), 0);
    EXPECT_EQ(shown->lastTaken(), QStringLiteral("Never"));
    settleLook(*shown);
    EXPECT_EQ(shown->changesSummary(), QStringLiteral("Everything goes the first time"));
    EXPECT_EQ(shown->siteNames().size(), 1);

    model().sharing().removePublishTarget(fans_.id);
    // With the last site gone there is nothing to fall back to, and the header becomes empty
    // instead of keeping the old name.
    EXPECT_FALSE(shown->hasSite());
    EXPECT_TRUE(shown->header().isEmpty());
}

TEST_F(PublishSheetTest, AProblemAskingTheSiteShowsAndLeavesTheButtonsAsTheLedgerMakesThem) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string problem;
        bool asksTheSite;
    };
    const Case cases[] = {
        {"refused token", [&] { site_.helloStatus = 401; }, "Fans did not accept the token.", true},
        {"no token", [&] { APIKeys(keychain_.backend()).setPublishToken(std::nullopt, fans_.id); },
         "There is no token for Fans. Add it in Settings › Sites.", false},
    };
    // The 401 set by the first case is still in force during the second. That one nevertheless
    // reports the missing token and sends no hello, so the token is looked for before the site is
    // asked.
    for (const auto& c : cases) {
        c.arrange();
        const auto asked = hellos();
        // Each case opens its own sheet, so a problem shown by the one before cannot satisfy the
        // wait.
        auto shown = sheet();
        waitFor([&] { return shown->hasProblem(); });
        EXPECT_EQ(shown->problem().toStdString(), c.problem) << c.name;
        EXPECT_EQ(hellos(), asked + (c.asksTheSite ? 1 : 0)) << c.name;
        // No answer was ever filed, so nothing about what the site takes.
        EXPECT_TRUE(shown->takes().isEmpty()) << c.name;
        // The changes come from the ledger, so they become known in spite of the problem. The
        // ledger is empty here, which leaves a first publish on offer.
        settleLook(*shown);
        EXPECT_TRUE(shown->publishEnabled()) << c.name;
        EXPECT_EQ(shown->publishText(), QStringLiteral("Publish")) << c.name;
    }
}

TEST_F(PublishSheetTest, OnlyARunOfThisPodcastToTheShownSiteShowsAndItsEndLooksAgain) {
    auto shown = sheet();
    settleLook(*shown);
    // Another site's run: no progress, the contents stay.
    setStage(other_.id, PublishStage{PublishStage::Asking{}});
    EXPECT_FALSE(shown->working());
    EXPECT_TRUE(shown->progressRows().isEmpty());

    setStage(fans_.id, PublishStage{PublishStage::Sending{}});
    EXPECT_TRUE(shown->working());
    EXPECT_EQ(shown->progressRows().size(), 1);
    // Counted after the sending stage is set, so the one further hello expected below belongs to
    // the look that follows the run's end.
    const auto asked = hellos();
    setStage(fans_.id, PublishStage{PublishStage::Failed{"Fans does not take this podcast."}});
    // A failure ends the work but keeps its row, so the message stays readable while the sheet
    // looks again.
    EXPECT_FALSE(shown->working());
    const auto row = shown->progressRows().value(0).toMap();
    EXPECT_EQ(row[QStringLiteral("text")].toString(), QStringLiteral("Fans does not take this podcast."));
    EXPECT_EQ(row[QStringLiteral("tone")].toString(), QStringLiteral("red"));
    waitFor([&] { return hellos() == asked + 1; });
    settleLook(*shown);

    // A stage that goes away also ends the work; a closed sheet looks at nothing.
    setStage(fans_.id, PublishStage{PublishStage::Preparing{}});
    // Closed before the stage goes, so that the end of the work meets a sheet that is no longer
    // active.
    shown->setActive(false);
    setStage(fans_.id, std::nullopt);
    EXPECT_FALSE(shown->working());
    EXPECT_TRUE(shown->progressRows().isEmpty());
    // A look would have made the changes unknown again at once.
    EXPECT_EQ(shown->changesSummary(), QStringLiteral("Everything goes the first time"));
    EXPECT_EQ(hellos(), asked + 1);
}

TEST_F(PublishSheetTest, TheKeepSwitchRewritesTheStoredList) {
    auto shown = sheet();
    const auto stored = [&] { return defaults_->stringList(ModelRules::publishAutomaticallyKey); };
    const PublishKey key{podcast_.id, fans_.id};
    const PublishKey elsewhere{Uuid::random(), fans_.id};
    // A second pair is kept from the start, to show that switching this podcast on and off leaves
    // other entries alone.
    publishing::keepUpToDate(model(), elsewhere.podcast, elsewhere.target, true);

    shown->setKeepUpToDate(true);
    // Switching on twice must not store the key twice.
    shown->setKeepUpToDate(true);
    EXPECT_TRUE(shown->keptUpToDate());
    auto expected = std::vector<std::string>{key.stored(), elsewhere.stored()};
    // The ids are random, so which key comes first differs between test runs. The stored list is
    // sorted, and the expected one is sorted to match.
    std::ranges::sort(expected);
    EXPECT_EQ(stored(), expected);
    // Another site of the same podcast is not kept.
    shown->pickSite(1);
    EXPECT_FALSE(shown->keptUpToDate());
    shown->pickSite(0);

    shown->setKeepUpToDate(false);
    EXPECT_FALSE(shown->keptUpToDate());
    EXPECT_EQ(stored(), std::vector<std::string>{elsewhere.stored()});
    // Off for a key not kept still writes the list out.
    defaults_->set(ModelRules::publishAutomaticallyKey, std::vector<std::string>{});
    shown->setKeepUpToDate(false);
    EXPECT_EQ(stored(), std::vector<std::string>{elsewhere.stored()});
}

TEST_F(PublishSheetTest, LedgerAndChangesOfAPodcastNotInTheLibrary) {
    const auto gone = Uuid::random();
    std::optional<PublishLedger> ledger;
    publishing::publishLedger(model(), gone, fans_, [&](PublishLedger found) { ledger = std::move(found); });
    waitFor([&] { return ledger.has_value(); });
    // An unknown podcast yields an empty ledger for the site's address, not an error or a callback
    // that never comes.
    EXPECT_EQ(*ledger, PublishLedger(address_));
    bool answered = false;
    // Starts out filled, so that finding it empty at the end proves the callback cleared it. The
    // separate flag is needed because an empty answer could not be told from none.
    std::optional<PublishChanges> changes{PublishChanges{}};
    publishing::publishChanges(model(), gone, fans_, [&](std::optional<PublishChanges> found) {
        changes = found;
        answered = true;
    });
    waitFor([&] { return answered; });
    EXPECT_FALSE(changes);
}

TEST_F(PublishSheetTest, TheSheetLoadsHeadlessWithAndWithoutSites) {
    const QVariantMap properties{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                                 {QStringLiteral("podcastId"), QString::fromStdString(podcast_.id.text())},
                                 {QStringLiteral("active"), true}};
    QmlLoad load(QStringLiteral("sheets/PublishSheetContent.qml"), properties);
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    // The QML creates this model itself, so the test reaches it through the root object's property
    // instead of making one with sheet().
    auto* shown = qvariant_cast<PublishSheetModel*>(load.root()->property("model"));
    ASSERT_NE(shown, nullptr);
    settleLook(*shown);
    QCoreApplication::processEvents();
    // A name that is not found fails the test here as well as returning false; otherwise a check
    // that something is hidden would pass for an object that does not exist.
    const auto visible = [&](const char* name) {
        auto* object = load.find(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object != nullptr && object->property("visible").toBool();
    };
    EXPECT_TRUE(visible("sitePickerRow"));
    EXPECT_TRUE(visible("contentsSection"));
    EXPECT_FALSE(visible("progressSection"));
    EXPECT_TRUE(visible("publishButton"));
    // Holds if the button is hidden or if it is shown but disabled. The second lookup runs only
    // when the first found the object, so it does not dereference null.
    EXPECT_FALSE(visible("everythingButton") &&
                 load.find(QStringLiteral("everythingButton"))->property("enabled").toBool());
    EXPECT_FALSE(visible("stopButton"));
    EXPECT_EQ(load.find(QStringLiteral("sinceThen"))->property("text").toString(),
              QStringLiteral("Everything goes the first time"));

    setStage(fans_.id, PublishStage{PublishStage::Sending{}});
    // Lets pending events run before the QML is read, here and after each change below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("stopButton"));
    EXPECT_TRUE(visible("spinner"));
    EXPECT_TRUE(visible("progressSection"));
    // Progress takes the place of the contents, and Stop that of Close and Publish, while a run is
    // going on.
    EXPECT_FALSE(visible("contentsSection"));
    EXPECT_FALSE(visible("closeButton"));
    EXPECT_FALSE(visible("publishButton"));

    model().sharing().removePublishTarget(other_.id);
    QCoreApplication::processEvents();
    // One site leaves nothing to choose between, so the picker's row goes although the sheet still
    // has a site.
    EXPECT_FALSE(visible("sitePickerRow"));
    model().sharing().removePublishTarget(fans_.id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("noSite"));
    EXPECT_TRUE(visible("closeButton"));
    EXPECT_FALSE(visible("publishButton"));
    EXPECT_FALSE(visible("siteSection"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Without a site the sheet is the hint and its button over the bar with
// Close: as tall as that, not a tall empty sheet; Escape closes it.
TEST_F(PublishSheetTest, WithoutASiteTheSheetHoldsTheHintAndNoEmptyRoom) {
    model().sharing().removePublishTarget(fans_.id);
    model().sharing().removePublishTarget(other_.id);
    // Declared before load and so destroyed after it, since the window made through load is given
    // a pointer to this model.
    MainWindowModel mainWindow(model(), {});
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        testing::loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(podcast_.id.text())));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* view = qvariant_cast<PodcastViewModel*>(window->findChild<QObject*>("podcastView")->property("view"));
    ASSERT_NE(view, nullptr);
    view->setProperty("publishing", true);
    // A popup in the window's overlay, which covers the window.
    QObject* sheet = window->findChild<QObject*>("publishSheet");
    ASSERT_NE(sheet, nullptr);
    // A popup counts as opened only once its enter transition is over, so the geometry read below
    // is final.
    waitFor([&] { return sheet->property("opened").toBool(); });
    QCoreApplication::processEvents();

    // Gives null when the name is missing or is not a visual item, hence the check of all three
    // before they are used.
    const auto part = [&](const char* name) { return qobject_cast<QQuickItem*>(sheet->findChild<QObject*>(name)); };
    auto* hint = part("noSite");
    auto* close = part("closeButton");
    auto* settings = part("openSettingsButton");
    ASSERT_TRUE(hint && close && settings);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(close->isVisible());
    EXPECT_FALSE(part("publishButton")->isVisible());
    const QRectF box(sheet->property("x").toDouble(), sheet->property("y").toDouble(),
                     sheet->property("width").toDouble(), sheet->property("height").toDouble());
    // The popup's position is relative to the overlay, which covers the window, so mapping the
    // parts to the scene puts all the boxes in the same coordinates.
    const QRectF hintBox = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
    const QRectF closeBox = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
    EXPECT_TRUE(box.contains(hintBox) && box.contains(closeBox))
        << box.top() << "+" << box.height() << ": " << hintBox.top() << "+" << hintBox.height() << ", "
        << closeBox.top() << "+" << closeBox.height();
    // The gap may be at most 53, and the room below Close at most 17 in the next check, so a sheet
    // that kept a fixed tall height would fail.
    EXPECT_LE(closeBox.top() - hintBox.bottom(), 20 + 1 + 2 * 16) << "empty room between the hint and the bar";
    EXPECT_LE(box.bottom() - closeBox.bottom(), 16 + 1);
    EXPECT_EQ(box.width(), 560);

    // The sheet is known here only as a QObject, so its signal has to be named by a string.
    QSignalSpy settingsAsked(sheet, SIGNAL(settingsRequested()));
    QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(settings));
    EXPECT_EQ(settingsAsked.count(), 1);
    EXPECT_TRUE(sheet->property("opened").toBool()) << "the sheet stays open";
    QTest::keyClick(window, Qt::Key_Escape);
    // Waits on the view's property and not on the popup: closing with Escape must also reset the
    // flag that opened the sheet.
    waitFor([&] { return !view->property("publishing").toBool(); });
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
