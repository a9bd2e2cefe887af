// A window with nothing to do draws nothing: while any animation runs, its
// window renders frame after frame, so an idle window must run none. Time
// moves only when a test steps it, so finite animations (fades, tooltips)
// end, and what still runs then would run for ever.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "AppTestKit.h"
#include "LoadedMainWindow.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "feeds/ParsedFeed.h"
#include "store/PodcastStore.h"

namespace velmarin::app {
namespace {

using testing::findItem;
using testing::LoadedMainWindow;
using testing::ModelFolder;
using testing::QmlLoad;

// The animation clock of this thread while it lives: it says whether any
// animation runs, and moves only when stepped.
class SteppedAnimations final : public QAnimationDriver {
public:
    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    qint64 elapsed() const override { return now_; }

    // Lets `seconds` of animation time pass in steps of a frame or so, with
    // the events each step posts.
    void pass(double seconds) {
        for (double gone = 0; gone < seconds; gone += 0.1) {
            now_ += 100;
            if (isRunning()) advance();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private:
    qint64 now_ = 0;
};

// What runs below `object`: every object whose "running" property holds,
// named by its class and the classes of the items it sits in.
void collectRunning(QObject* object, const QString& path, QStringList& found) {
    const QString here = path + QLatin1Char('/') + QString::fromLatin1(object->metaObject()->className());
    if (object->property("running").toBool()) found << here;
    for (QObject* child : object->children()) collectRunning(child, here, found);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems())
            if (child->parent() != item) collectRunning(child, here, found);
}

QString runningBelow(QQuickWindow* window) {
    QStringList found;
    collectRunning(window->contentItem(), QString(), found);
    found.removeDuplicates();
    return found.join(QLatin1Char('\n'));
}

// Lays the window out as a frame would, so its rows and cells exist.
void layOut(QQuickWindow* window) {
    QCoreApplication::processEvents();
    window->grabWindow();
    QCoreApplication::processEvents();
}

TEST(IdleWindow, TheTurningMarkTurnsOnlyWhileItIsShown) {
    struct Row {
        const char* name;
        bool holderShown;
        bool markShown;
        bool turns;
    };
    const Row rows[] = {
        {"shown", true, true, true},
        {"hidden itself", true, false, false},
        {"inside a hidden item", false, true, false},
    };
    SteppedAnimations animations;
    // Any small file as the engine's first: the window below is what counts.
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        testing::loadWindowBeside(load, R"(
import QtQuick
Window {
    width: 100; height: 100; visible: true
    Item { objectName: "holder"; anchors.fill: parent; RemoteSpinner { objectName: "mark" } }
}
)",
                                  QStringLiteral("components/SpinnerWindow.qml")));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    QQuickItem* holder = findItem(window->contentItem(), QStringLiteral("holder"));
    QQuickItem* mark = findItem(window->contentItem(), QStringLiteral("mark"));
    ASSERT_NE(mark, nullptr);
    for (const Row& row : rows) {
        holder->setVisible(row.holderShown);
        mark->setVisible(row.markShown);
        layOut(window);
        animations.pass(2);
        EXPECT_EQ(animations.isRunning(), row.turns) << row.name;
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The main window over a podcast whose table shows every kind of state cell,
// none of them at work.
TEST(IdleWindow, TheMainWindowWithAnOpenPodcastRunsNoAnimation) {
    SteppedAnimations animations;
    LoadedMainWindow loaded([](ModelFolder& folder) {
        ParsedFeed feed;
        feed.title = "Idle Show";
        const LibraryEntry entry = folder.library()->add(feed, Url::parse("https://example.com/feed.xml").value(),
                                                         std::nullopt, std::nullopt, false, false);
        std::vector<ParsedEpisode> episodes;
        for (int i = 0; i < 40; ++i) {
            ParsedEpisode episode;
            episode.guid = "episode-" + std::to_string(i);
            episode.title = "Episode " + std::to_string(i);
            episode.publishedAt = Instant(std::chrono::sys_days(std::chrono::year{2026} / std::chrono::June / 1) +
                                          std::chrono::hours(24 * i));
            episode.enclosureURL = Url::parse("https://example.com/audio/" + std::to_string(i) + ".mp3");
            episodes.push_back(episode);
        }
        auto store = folder.library()->store(entry);
        store->insertMissingEpisodes(episodes);
        store->markTranscribed("episode-1");
    });
    ModelFolder& folder = loaded.folder();
    QmlLoad& load = loaded.load();
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();

    // Bounded rounds of the queue and the event loop until the table has made its state cells.
    QQuickItem* dot = nullptr;
    for (int round = 0; round < 500 && dot == nullptr; ++round) {
        folder.queue()->runAll();
        layOut(window);
        if (QQuickItem* cell = findItem(window->contentItem(), QStringLiteral("selectionDisc")))
            dot = cell->parentItem();
    }
    ASSERT_NE(dot, nullptr) << "the table shows no state cells";

    for (int round = 0; round < 3; ++round) {
        folder.queue()->runAll();
        layOut(window);
    }
    animations.pass(10);
    // A smoothed animation that has arrived stops on a timer of some real
    // milliseconds; an endless one never stops, so the wait runs out.
    const bool stopped = QTest::qWaitFor(
        [&] {
            animations.pass(0.1);
            return !animations.isRunning();
        },
        20'000);
    EXPECT_TRUE(stopped) << "an idle window keeps drawing frames; running:\n" << runningBelow(window).toStdString();
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
