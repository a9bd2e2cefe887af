// Controls stay inside their window at the two window sizes people use: an
// alert about a narrow column, a popup beside the window's edge, a settings
// row whose status grows long, and a sheet's buttons as it opens.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "model/mainwindow/MainWindowModel.h"
#include "model/podcast/PodcastViewModel.h"
#include "model/speakers/SpeakerModelsInstall.h"
#include "sharing/PublishTarget.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testing::QmlLoad;

const QSize sizes[] = {{1280, 800}, {1600, 1000}};

// Scene coordinates start at the window's top left corner, so boxes of items with different
// parents, popups included, can be compared with each other and with windowBox.
QRectF boxOf(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// What a person reads or presses at or below `root` that reaches past
// `bounds` (scene coordinates), each as its text and its box; with
// `acrossOnly` only the left and right sides count (for a page that scrolls).
QStringList reachingPast(QQuickItem* root, const QRectF& bounds, bool acrossOnly = false) {
    QStringList found;
    // The root goes first: for a popup its frame has to fit too, not just what is drawn in it.
    std::vector<QQuickItem*> items{root};
    for (auto* item : testing::itemsBelow(root)) items.push_back(item);
    for (auto* item : items) {
        // Hidden or empty items show nothing and may sit anywhere, so they are passed over. A test
        // that relies on a certain item must check separately that it is visible.
        if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) continue;
        // The root is measured whatever its type; below it, just texts and buttons count.
        // Backgrounds and layout items may overhang without anyone noticing. The types are matched
        // by their C++ class names, which also covers classes derived from them.
        if (item != root && !item->inherits("QQuickText") && !item->inherits("QQuickAbstractButton")) continue;
        const QRectF box = boxOf(item);
        // Half a pixel of slack absorbs fractional layout positions: in a window 1280 wide a right
        // edge at 1280.5 still fits, one at 1281 is reported.
        const bool past = acrossOnly ? box.left() < bounds.left() || box.right() > bounds.right() + 0.5
                                     : !bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
        if (past)
            found << QStringLiteral("“%1” at %2..%3 x %4..%5")
                         .arg(item->property("text").toString())
                         .arg(box.left())
                         .arg(box.right())
                         .arg(box.top())
                         .arg(box.bottom());
    }
    // An empty list means that everything measured fits. The tests join it and compare with "", so
    // a failure prints the offending texts and boxes.
    return found;
}

// The frame of a shown popup: the item its content and buttons are drawn in.
QQuickItem* frameOf(QObject* popup) {
    // A popup is not an item itself, so its box cannot be read from it directly. Its content
    // item's parent is the item that also carries the padding and the buttons. The result is null
    // for an object without a content item.
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    return content != nullptr ? content->parentItem() : nullptr;
}

QRectF windowBox(const QQuickWindow* window) { return QRectF(0, 0, window->width(), window->height()); }

class ControlsInsideWindowsTest : public ModelFixture {};

// The inspector's "Speaker models needed" opens over the window, not centred
// on the inspector's column at the window's right edge.
TEST_F(ControlsInsideWindowsTest, TheSpeakerModelsAlertOfTheInspectorIsInsideTheWindow) {
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        QmlLoad load(QStringLiteral("components/Caption.qml"));
        // The inline window uses EpisodeInspector without importing it. QML looks up such types in
        // the document's own folder, hence the path under views/inspector given below.
        QObject* root = testing::loadWindowBeside(
            load, R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property QtObject appModel
    visible: true
    Item {
        // The inspector's column in the podcast view, at the right edge.
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 340
        EpisodeInspector { objectName: "inspector"; anchors.fill: parent; appModel: window.appModel }
    }
}
)",
            QStringLiteral("views/inspector/InspectorWindow.qml"),
            {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        window->resize(size);
        // Lets the new size reach the layout before the alert opens. At 1280 the column runs from
        // 940 to 1280, so an alert centred on it would have its middle at 1110 and pass the
        // window's edge once wider than 340.
        QCoreApplication::processEvents();
        auto* inspectorModel =
            window->findChild<QObject*>(QStringLiteral("inspector"))->property("model").value<QObject*>();
        ASSERT_NE(inspectorModel, nullptr);
        // The alert follows this model property, so no button of the inspector has to be found and
        // pressed.
        inspectorModel->setProperty("explainingSpeakerSetup", true);
        QObject* alert = window->findChild<QObject*>(QStringLiteral("speakerSetupAlert"));
        ASSERT_NE(alert, nullptr);
        // `opened` turns true when the enter transition has finished; a box read earlier could be
        // that of a popup still moving or growing.
        waitFor([&] { return alert->property("opened").toBool(); });
        QQuickItem* frame = frameOf(alert);
        ASSERT_NE(frame, nullptr);
        // Shows that the frame really contains the alert's buttons. Without this, a wrong or empty
        // frame would pass the check below with nothing in it to measure.
        ASSERT_NE(testing::findButton(frame, QStringLiteral("Cancel")), nullptr);
        EXPECT_EQ(reachingPast(frame, windowBox(window)).join(QStringLiteral("; ")).toStdString(), "")
            << "the alert reaches past the window";
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    }
}

// The failed jobs of a pipeline row open above its button inside the window,
// though the button sits near the window's right edge.
TEST_F(ControlsInsideWindowsTest, TheFailedJobsOfAPipelineRowOpenInsideTheWindow) {
    const QVariantMap failure{{QStringLiteral("job"), QStringLiteral("Show \u203A Episode 3")},
                              {QStringLiteral("message"), QStringLiteral("The audio could not be decoded.")}};
    // A plain map stands in for the row's data, so the popup can be tested without running a
    // pipeline. The label "1 failed" is also the text by which the button is found below.
    const QVariantMap row{{QStringLiteral("kind"), QStringLiteral("transcribe")},
                          {QStringLiteral("running"), false},
                          {QStringLiteral("symbol"), QStringLiteral("waveform")},
                          {QStringLiteral("summary"), QStringLiteral("Transcriptions: 3 done")},
                          {QStringLiteral("failuresLabel"), QStringLiteral("1 failed")},
                          {QStringLiteral("failures"), QVariantList{failure}},
                          {QStringLiteral("failuresHeight"), 72}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        QmlLoad load(QStringLiteral("components/Caption.qml"));
        // PipelineRow is not imported either, so this document is placed in the components folder.
        QObject* root = testing::loadWindowBeside(load, R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property var row
    visible: true
    // The activity bar along the window's foot.
    PipelineRow { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } row: window.row }
}
)",
                                                  QStringLiteral("components/PipelineRowWindow.qml"),
                                                  {{QStringLiteral("row"), row}});
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        QQuickItem* button = testing::findButton(window->contentItem(), QStringLiteral("1 failed"));
        ASSERT_NE(button, nullptr);
        // A real click at the button's centre, so the popup opens through the row's own handler
        // and takes its place relative to that button.
        QTest::mouseClick(window, Qt::LeftButton, {}, testing::centreInWindow(button));
        QObject* popup = window->findChild<QObject*>(QStringLiteral("failedJobs"));
        ASSERT_NE(popup, nullptr);
        waitFor([&] { return popup->property("opened").toBool(); });
        QQuickItem* frame = frameOf(popup);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(reachingPast(frame, windowBox(window)).join(QStringLiteral("; ")).toStdString(), "")
            << "the failed jobs reach past the window";
        // Scene y grows downwards, so "above" means that the popup's bottom is at most the
        // button's top, give or take half a pixel. The row is anchored to the window's foot, which
        // leaves no room below it.
        EXPECT_LE(boxOf(frame).bottom(), boxOf(button).top() + 0.5) << "they open above the button";
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    }
}

// While a speaker models' transfer is tried a last time, its long status
// keeps the Transcription group inside the Settings window.
TEST_F(ControlsInsideWindowsTest, TheTranscriptionGroupStaysInsideSettingsWhileATransferIsTriedAgain) {
    for (const QSize size : sizes) {
        // The height names the pass here, since the window keeps its own width and takes only its
        // height from `size`: 700 and 900.
        SCOPED_TRACE(size.height());
        QmlLoad load(QStringLiteral("windows/SettingsWindow.qml"),
                     {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
        auto* window = qobject_cast<QQuickWindow*>(load.root());
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        // The window is as wide as it allows; as tall as the screen gives.
        window->resize(window->width(), size.height() - 100);
        window->show();
        // The state of a running install is set directly on the model. 26'900'000 of 32'800'000
        // bytes shows as "26.9 MB of 32.8 MB", and attempt 4 of 4 gives the "last time" wording.
        model().speakers().installingSpeakerModels.set(true);
        model().speakers().installProgress.set(
            SpeakerModelsProgress{SpeakerModelsProgress::Step::downloading, 0.4, 26'900'000, 32'800'000, 4, 4});
        QCoreApplication::processEvents();
        auto* status = qobject_cast<QQuickItem*>(load.find(QStringLiteral("speakerModelsStatus")));
        ASSERT_NE(status, nullptr);
        // reachingPast skips hidden items, so a hidden status would let the check below pass
        // without being measured.
        ASSERT_TRUE(status->isVisible());
        // Pins the long wording, so that the width is tested with this text and not with a shorter
        // one.
        EXPECT_EQ(status->property("text").toString(),
                  QStringLiteral("Trying a last time (4 of 4)\u2026 26.9 MB of 32.8 MB"));
        auto* section = qobject_cast<QQuickItem*>(load.find(QStringLiteral("transcriptionSection")));
        ASSERT_NE(section, nullptr);
        // Only the sides count, because the page scrolls: rows below the window's lower edge are
        // in order, a row cut off at the right is not.
        EXPECT_EQ(reachingPast(section, windowBox(window), true).join(QStringLiteral("; ")).toStdString(), "")
            << "the group reaches past the window's sides";
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
        // The fixture's model outlives this window, so the install state is cleared before the
        // next pass loads a new one.
        model().speakers().installingSpeakerModels.set(false);
        model().speakers().installProgress.set(std::nullopt);
    }
}

// The publish sheet's buttons stand side by side as it opens, before any key
// is pressed, each whole inside the sheet: also when the sheet was last shown
// without a site, so its publish buttons were hidden, and a site came since.
TEST_F(ControlsInsideWindowsTest, ThePublishSheetOpensWithItsButtonsApart) {
    testing::FakeSite site;
    const std::string address = site.server.url("/fans/");
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}});
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        // Declared before `load`, so the window and its bindings are destroyed while the model
        // they use still exists.
        MainWindowModel mainWindow(model(), {});
        QmlLoad load(QStringLiteral("components/Caption.qml"));
        auto* window = qobject_cast<QQuickWindow*>(
            testing::loadPodcastViewWindow(load, &model(), &mainWindow, QString::fromStdString(podcast.id.text())));
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        window->resize(size);
        QCoreApplication::processEvents();
        auto* view = qvariant_cast<PodcastViewModel*>(window->findChild<QObject*>("podcastView")->property("view"));
        ASSERT_NE(view, nullptr);
        QObject* sheet = window->findChild<QObject*>("publishSheet");
        ASSERT_NE(sheet, nullptr);
        // Looks up a part of the sheet by objectName at each call; null when there is none.
        const auto part = [&](const char* name) { return qobject_cast<QQuickItem*>(sheet->findChild<QObject*>(name)); };

        // First without a site: the hint, and Close alone.
        view->setProperty("publishing", true);
        waitFor([&] { return sheet->property("opened").toBool(); });
        QCoreApplication::processEvents();
        // Proves that the sheet really opened without a site, the state from which its hidden
        // buttons must recover.
        ASSERT_TRUE(part("noSite")->isVisible());
        view->setProperty("publishing", false);
        // Waits for `visible` and not for `opened`, which turns false as soon as the exit
        // transition starts. The sheet has to be fully gone before it is shown again.
        waitFor([&] { return !sheet->property("visible").toBool(); });
        std::optional<PublishTarget> added;
        model().sharing().addPublishTarget("Fans", address, "tok-1", [&](auto target, auto) { added = target; });
        // The target comes through the callback, and the sheet is reopened only once its token is
        // known as well. has_value() stands first because the second half reads added->id.
        waitFor([&] { return added.has_value() && model().sharing().hasPublishToken(added->id); });

        view->setProperty("publishing", true);
        waitFor([&] { return sheet->property("opened").toBool(); });
        // The sheet being open does not yet mean that the two publish buttons have appeared, and
        // hidden ones would be left out of the measurement.
        waitFor([&] { return part("everythingButton")->isVisible() && part("publishButton")->isVisible(); });
        // Buttons that have just become visible make their layout arrange itself again, partly in
        // later events. These extra turns let that settle before positions are read.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();

        QQuickItem* frame = frameOf(sheet);
        ASSERT_NE(frame, nullptr);
        // The bounds are the frame's own box, so the frame always fits and just the texts and
        // buttons inside it can fail.
        EXPECT_EQ(reachingPast(frame, boxOf(frame)).join(QStringLiteral("; ")).toStdString(), "")
            << "a part reaches past the sheet";
        std::vector<QQuickItem*> buttons;
        // Listed in the order expected from left to right, since the loop below compares each
        // button with the next one.
        for (const char* name : {"closeButton", "everythingButton", "publishButton"}) {
            auto* button = part(name);
            ASSERT_NE(button, nullptr) << name;
            ASSERT_TRUE(button->isVisible()) << name;
            // implicitWidth is the width a button asks for to show its text. A layout short of
            // room can squeeze it below that, and squeezed buttons would still pass the check that
            // they stand apart.
            EXPECT_GE(button->width(), button->implicitWidth() - 0.5) << name << " is narrower than its text";
            buttons.push_back(button);
        }
        // Three buttons make two pairs, 0 with 1 and 1 with 2. A right edge at 200.4 beside a left
        // edge at 200 passes; one at 201 counts as an overlap.
        for (std::size_t i = 0; i + 1 < buttons.size(); ++i) {
            EXPECT_LE(boxOf(buttons[i]).right(), boxOf(buttons[i + 1]).left() + 0.5)
                << buttons[i]->property("text").toString().toStdString() << " runs under "
                << buttons[i + 1]->property("text").toString().toStdString();
        }
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
        view->setProperty("publishing", false);
        waitFor([&] { return !sheet->property("visible").toBool(); });
        model().sharing().removePublishTarget(added->id);
        // The next pass begins by expecting the sheet without a site, so the removal must have
        // reached the stored settings first.
        waitFor([&] { return PublishTargets::load(*defaults_).empty(); });
    }
}

}  // namespace
}  // namespace velmarin::app
