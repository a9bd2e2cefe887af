// The main window from the keyboard: the podcast list's keys, Ctrl+Q from
// every window, and the menus naming their keys.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "AppTestKit.h"
#include "LoadedMainWindow.h"
#include "VisualTree.h"
#include "feeds/ParsedFeed.h"
#include "model/AppModel.h"

namespace velmarin::app {
namespace {

using testing::findItem;
using testing::LoadedMainWindow;
using testing::ModelFolder;

std::function<void(ModelFolder&)> keyedPodcasts(int count) {
    return [count](ModelFolder& folder) {
        for (int i = 0; i < count; ++i) {
            ParsedFeed feed;
            feed.title = "Show " + std::to_string(i);
            const auto address = Url::parse("https://example.com/keys" + std::to_string(i) + ".xml");
            folder.library()->add(feed, address.value(), std::nullopt, std::nullopt, false, false);
        }
    };
}

void settleWindows(LoadedMainWindow& loaded) {
    for (int i = 0; i < 3; ++i) {
        loaded.folder().queue()->runAll();
        QCoreApplication::processEvents();
    }
}

// Opens the Feed tab and clicks its folder path, selectable text that takes
// the focus; returns that text.
QQuickItem* clickTheFeedTabsFolderPath(LoadedMainWindow& loaded) {
    QQuickWindow* window = loaded.window();
    auto* root = window->contentItem();
    QQuickItem* feed = nullptr;
    loaded.folder().queue()->runUntil([&] {
        QCoreApplication::processEvents();
        feed = velmarin::app::testing::findButton(root, QStringLiteral("Feed"));
        return feed != nullptr;
    });
    QTest::mouseClick(window, Qt::LeftButton, {}, velmarin::app::testing::centreInWindow(feed));
    QQuickItem* path = nullptr;
    loaded.folder().queue()->runUntil([&] {
        QCoreApplication::processEvents();
        path = findItem(root, QStringLiteral("folderPath"));
        return path != nullptr && path->isVisible() && path->width() > 0;
    });
    QTest::mouseClick(window, Qt::LeftButton, {}, path->mapToScene(QPointF(4, path->height() / 2)).toPoint());
    settleWindows(loaded);
    return path;
}

// A click on a podcast gives the list the keys; each key moves the selection.
TEST(MainWindowKeys, ThePodcastListMovesTheSelectionByKey) {
    LoadedMainWindow loaded(keyedPodcasts(4));
    QQuickWindow* window = loaded.window();
    ASSERT_NE(window, nullptr) << loaded.load().warnings().toStdString();
    window->show();
    window->requestActivate();
    settleWindows(loaded);
    auto* list = qobject_cast<QQuickItem*>(loaded.find("podcastList"));
    ASSERT_NE(list, nullptr);
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 1));
    ASSERT_NE(first, nullptr);
    // The pointer comes to the row first: where an earlier test left it, it
    // may rest on a button whose tool tip goes with the podcast shown.
    const QPoint row = first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint();
    QTest::mouseMove(window, row);
    settleWindows(loaded);
    QTest::mouseClick(window, Qt::LeftButton, {}, row);
    settleWindows(loaded);
    ASSERT_EQ(loaded.mainWindow().selectedRow(), 1);

    struct Step {
        const char* name;
        Qt::Key key;
        int selected;
    } const steps[] = {
        {"Down", Qt::Key_Down, 2},
        {"Up", Qt::Key_Up, 1},
        {"End", Qt::Key_End, 3},
        {"Down at the end", Qt::Key_Down, 3},
        {"Home", Qt::Key_Home, 0},
        {"Up at the top", Qt::Key_Up, 0},
        {"Page Down", Qt::Key_PageDown, 3},
        {"Page Up", Qt::Key_PageUp, 0},
    };
    for (const auto& step : steps) {
        QTest::keyClick(window, step.key);
        settleWindows(loaded);
        EXPECT_EQ(loaded.mainWindow().selectedRow(), step.selected) << step.name;
    }
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// Ctrl+Q asks to quit from whichever window has the keys.
TEST(MainWindowKeys, CtrlQQuitsFromEveryWindow) {
    for (const QString& id : {QString(), QStringLiteral("settings"), QStringLiteral("network"), QStringLiteral("help"),
                              QStringLiteral("setup")}) {
        const std::string name = id.isEmpty() ? "main" : id.toStdString();
        LoadedMainWindow loaded;
        ASSERT_NE(loaded.window(), nullptr) << loaded.load().warnings().toStdString();
        loaded.window()->show();
        QQuickWindow* focused = loaded.window();
        if (!id.isEmpty()) {
            ASSERT_TRUE(loaded.windows().openWindow(id)) << name;
            focused = qobject_cast<QQuickWindow*>(loaded.windows().window(id));
            ASSERT_NE(focused, nullptr) << name;
        }
        focused->requestActivate();
        settleWindows(loaded);
        ASSERT_EQ(QGuiApplication::focusWindow(), focused) << name;
        QSignalSpy quits(&loaded.delegate(), &LaunchObserver::terminate);
        QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
        settleWindows(loaded);
        EXPECT_EQ(quits.count(), 1) << name << ": Ctrl+Q did not quit";
        loaded.windows().closeAll();
    }
}

// The menu bar's entries show the keys that run them.
TEST(MainWindowKeys, MenusShowTheKeysBesideTheirEntries) {
    LoadedMainWindow loaded;
    QQuickWindow* window = loaded.window();
    ASSERT_NE(window, nullptr) << loaded.load().warnings().toStdString();
    window->show();
    settleWindows(loaded);
    auto* menuBar = window->property("menuBar").value<QQuickItem*>();
    ASSERT_NE(menuBar, nullptr);
    std::map<QString, QString> shown;
    for (QQuickItem* title : menuBar->findChildren<QQuickItem*>()) {
        if (!title->inherits("QQuickMenuBarItem")) continue;
        QObject* menu = title->property("menu").value<QObject*>();
        ASSERT_NE(menu, nullptr);
        QMetaObject::invokeMethod(menu, "open");
        settleWindows(loaded);
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            QQuickItem* keys = findItem(entry, QStringLiteral("commandKeys"));
            if (keys != nullptr && keys->isVisible())
                shown[entry->property("text").toString()] = keys->property("text").toString();
        }
        QMetaObject::invokeMethod(menu, "close");
        settleWindows(loaded);
    }
    const std::pair<const char*, const char*> expected[] = {
        {"Add Podcast…", "Ctrl+N"},
        {"Import Package…", "Ctrl+Shift+I"},
        {"Export Package…", "Ctrl+Shift+E"},
        {"Settings…", "Ctrl+,"},
        {"Quit", "Ctrl+Q"},
        {"Network", "Ctrl+Shift+N"},
        {"Velmarin Help", "Ctrl+?"},
    };
    for (const auto& [entry, keys] : expected) {
        EXPECT_EQ(shown[QString::fromUtf8(entry)], QString::fromUtf8(keys)) << entry;
    }
    // An entry without a key shows none.
    EXPECT_FALSE(shown.contains(QStringLiteral("Identify Speakers")));
    // Settings names the Network window's keys as the menu writes them.
    ASSERT_TRUE(loaded.windows().openWindow(QStringLiteral("settings")));
    auto* settings = qobject_cast<QQuickWindow*>(loaded.windows().window(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    settleWindows(loaded);
    QQuickItem* network = findItem(settings->contentItem(), QStringLiteral("networkSection"));
    ASSERT_NE(network, nullptr);
    const QString footer = network->property("footer").toString();
    EXPECT_TRUE(footer.contains(QLatin1Char('(') + shown[QStringLiteral("Network")] + QLatin1Char(')')))
        << footer.toStdString();
    loaded.windows().closeAll();
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// An alert whose only answer is OK takes Return for it, as any desktop alert does.
TEST(MainWindowKeys, ReturnAnswersTheErrorAlert) {
    LoadedMainWindow loaded(keyedPodcasts(1));
    QQuickWindow* window = loaded.window();
    ASSERT_NE(window, nullptr) << loaded.load().warnings().toStdString();
    window->show();
    window->requestActivate();
    settleWindows(loaded);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto& library = loaded.model().library();
        library.presentedError.set(PresentedError{Uuid::random(), "Couldn't delete the audio file", "Busy"});
        auto* alert = loaded.find("errorAlert");
        ASSERT_NE(alert, nullptr);
        loaded.folder().queue()->runUntil([&] {
            QCoreApplication::processEvents();
            return alert->property("opened").toBool();
        });
        QTest::keyClick(window, key);
        settleWindows(loaded);
        EXPECT_FALSE(library.presentedError->has_value()) << "key " << key << " left the alert open";
        loaded.folder().queue()->runUntil([&] {
            QCoreApplication::processEvents();
            return !alert->property("visible").toBool();
        });
    }
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// Text that can be selected but not edited keeps the window's keys working
// once a click has put the focus in it.
TEST(MainWindowKeys, SelectableTextLeavesTheWindowsKeysAlone) {
    LoadedMainWindow loaded(keyedPodcasts(1));
    QQuickWindow* window = loaded.window();
    ASSERT_NE(window, nullptr) << loaded.load().warnings().toStdString();
    window->show();
    window->requestActivate();
    settleWindows(loaded);
    QQuickItem* path = clickTheFeedTabsFolderPath(loaded);
    ASSERT_TRUE(path->hasActiveFocus()) << "the click gives the text the focus, for copying";
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    settleWindows(loaded);
    EXPECT_TRUE(loaded.model().library().showingAddPodcast.get()) << "Ctrl+N did nothing";
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

// When the podcast shown changes under the focus (an added or imported
// podcast is selected), the keys go to the podcast list rather than nowhere.
TEST(MainWindowKeys, TheKeysGoToThePodcastListWhenTheViewWithThemGoes) {
    LoadedMainWindow loaded(keyedPodcasts(3));
    QQuickWindow* window = loaded.window();
    ASSERT_NE(window, nullptr) << loaded.load().warnings().toStdString();
    window->show();
    window->requestActivate();
    settleWindows(loaded);
    // The pointer goes to the list first: where an earlier test left it, it may
    // rest on an item whose tool tip would go with the view.
    auto* list = qobject_cast<QQuickItem*>(loaded.find("podcastList"));
    ASSERT_NE(list, nullptr);
    QTest::mouseMove(window, list->mapToScene(QPointF(list->width() / 2, list->height() - 4)).toPoint());
    settleWindows(loaded);
    QQuickItem* path = clickTheFeedTabsFolderPath(loaded);
    ASSERT_TRUE(path->hasActiveFocus());
    loaded.mainWindow().select(2);
    settleWindows(loaded);
    ASSERT_EQ(loaded.mainWindow().selectedRow(), 2);
    QTest::keyClick(window, Qt::Key_Up);
    settleWindows(loaded);
    EXPECT_EQ(loaded.mainWindow().selectedRow(), 1) << "Up went nowhere";
    EXPECT_TRUE(loaded.load().warnings().isEmpty()) << loaded.load().warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
