// Every menu of the main window, opened as a person opens it, and every
// submenu in it opened by the mouse (hover, then click) and by the keyboard
// (Down to it, then Right). Run under the sanitizers, a submenu that is gone
// while its entry still points at it ends the run here.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "LoadedMainWindow.h"
#include "VisualTree.h"
#include "feeds/ParsedFeed.h"

namespace velmarin::app {
namespace {

using testing::findItem;
using testing::LoadedMainWindow;
using testing::ModelFolder;

bool isMenu(const QObject* object) { return object->inherits("QQuickMenu"); }
bool isOpen(const QObject* menu) { return menu->property("opened").toBool(); }

QString titleOf(const QObject* menu) {
    const QString title = menu->property("title").toString();
    return title.isEmpty() ? menu->objectName() : title;
}

QQuickItem* itemAt(QObject* menu, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

// Every menu declared anywhere under `object`, submenus included.
void collectMenus(QObject* object, std::vector<QObject*>& menus) {
    if (isMenu(object)) menus.push_back(object);
    for (QObject* child : object->children()) collectMenus(child, menus);
}

QPoint centreOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Runs the event loop until `menu` has opened. A hovered entry opens its
// submenu on Qt's own short timer, so this waits for that timer's event;
// the bound only ends a run whose submenu never opens.
bool waitUntilOpen(QObject* menu) {
    if (isOpen(menu)) return true;
    QEventLoop loop;
    QObject::connect(menu, SIGNAL(opened()), &loop, SLOT(quit()));
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    loop.exec();
    return isOpen(menu);
}

class MainWindowMenus : public ::testing::Test {
protected:
    void SetUp() override {
        // As on a desktop: the offscreen platform turns hovering off, and with it
        // the hover that opens a submenu.
        testing::application();
        hoverWas_ = QGuiApplication::styleHints()->useHoverEffects();
        QGuiApplication::styleHints()->setUseHoverEffects(true);
        main_ = std::make_unique<LoadedMainWindow>([](ModelFolder& folder) {
            ParsedFeed feed;
            feed.title = "Harbour Lights";
            const auto entry = folder.library()->add(feed, Url::parse("https://example.com/feed.xml").value(),
                                                     std::nullopt, std::nullopt, false, false);
            std::vector<ParsedEpisode> episodes;
            for (int i = 0; i < 3; ++i) {
                ParsedEpisode episode;
                episode.guid = "episode-" + std::to_string(i);
                episode.title = "Episode " + std::to_string(i);
                episode.enclosureURL = Url::parse("https://example.com/" + std::to_string(i) + ".mp3");
                episode.enclosureType = "audio/mpeg";
                episodes.push_back(episode);
            }
            folder.library()->store(entry)->insertMissingEpisodes(episodes);
        });
    }
    void TearDown() override {
        if (main_) {
            EXPECT_TRUE(main_->load().warnings().isEmpty()) << main_->load().warnings().toStdString();
        }
        main_.reset();
        QGuiApplication::styleHints()->setUseHoverEffects(hoverWas_);
    }

    QQuickWindow* window() const { return main_->window(); }

    // What the event loop does between frames, and a frame.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            main_->folder().queue()->runAll();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        window()->grabWindow();
    }

    void press(Qt::Key key) {
        QTest::keyClick(window(), key);
        settle();
    }

    // Every menu of the window that is open now, found afresh: opening one may
    // make or remove others.
    std::vector<QPointer<QObject>> openMenus() {
        std::vector<QObject*> menus;
        collectMenus(window(), menus);
        std::vector<QPointer<QObject>> shown;
        for (QObject* menu : menus) {
            if (isOpen(menu)) shown.emplace_back(menu);
        }
        return shown;
    }

    // Opens the one menu `opener` opens, as the mouse does: the menu bar
    // opens a title's menu on hover once a person has used it, so it is
    // clicked only when hovering did not. Null when no menu, or several, opened.
    QObject* open(QQuickItem* opener) {
        QTest::mouseMove(window(), centreOf(opener));
        settle();
        if (openMenus().empty()) {
            QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(opener));
            settle();
        }
        const auto shown = openMenus();
        return shown.size() == 1 ? shown.front().data() : nullptr;
    }

    void closeAll() {
        for (int i = 0; i < 5 && !openMenus().empty(); ++i) press(Qt::Key_Escape);
        EXPECT_TRUE(openMenus().empty()) << "Escape left a menu open";
    }

    // The entry and submenu at `index` of `menu`, when the entry is shown and on.
    std::pair<QQuickItem*, QObject*> submenuEntry(QObject* menu, int index) {
        QQuickItem* entry = itemAt(menu, index);
        if (entry == nullptr || !entry->isVisible() || !entry->isEnabled()) return {};
        // Read as the menu reads it, without asking the submenu anything: that is the menu's part.
        const QVariant value = entry->property("subMenu");
        auto* submenu = value.metaType().flags().testFlag(QMetaType::PointerToQObject)
                            ? *static_cast<QObject* const*>(value.constData())
                            : nullptr;
        return submenu ? std::pair(entry, submenu) : std::pair<QQuickItem*, QObject*>{};
    }

    // Down (or Up) until the entry at `index` is current, then Right: its
    // submenu opens; then the same one level further down, then Left.
    void openByKeyboard(QObject* menu, int index, const QString& where) {
        auto [entry, submenu] = submenuEntry(menu, index);
        const int count = menu->property("count").toInt();
        for (int presses = 0; presses <= count && menu->property("currentIndex").toInt() != index; ++presses) {
            press(menu->property("currentIndex").toInt() < index ? Qt::Key_Down : Qt::Key_Up);
        }
        ASSERT_EQ(menu->property("currentIndex").toInt(), index)
            << where.toStdString() << ": the arrows never reach it";
        press(Qt::Key_Right);
        ASSERT_TRUE(isOpen(submenu)) << where.toStdString() << ": Right did not open it";
        for (int inner = 0; inner < submenu->property("count").toInt(); ++inner) {
            if (QQuickItem* nested = submenuEntry(submenu, inner).first) {
                const QString path = where + QStringLiteral(" › ") + nested->property("text").toString();
                openByKeyboard(submenu, inner, path);
                reached_.insert(path);
            }
        }
        press(Qt::Key_Left);
        EXPECT_FALSE(isOpen(submenu)) << where.toStdString() << ": Left did not close it";
        EXPECT_TRUE(isOpen(menu)) << where.toStdString() << ": Left closed the menu above it too";
    }

    // The mouse rests on the entry until its submenu opens, clicks it, then
    // passes over the submenu's entries.
    void openByMouse(QObject* menu, int index, const QString& where) {
        auto [entry, submenu] = submenuEntry(menu, index);
        QTest::mouseMove(window(), centreOf(entry));
        ASSERT_TRUE(waitUntilOpen(submenu)) << where.toStdString() << ": hovering did not open it";
        settle();
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(entry));
        settle();
        ASSERT_TRUE(isOpen(submenu)) << where.toStdString() << ": a click closed it";
        for (int inner = 0; inner < submenu->property("count").toInt(); ++inner) {
            QQuickItem* item = itemAt(submenu, inner);
            if (item == nullptr || !item->isVisible() || item->height() <= 0) continue;
            QTest::mouseMove(window(), centreOf(item));
            settle();
        }
        EXPECT_TRUE(isOpen(submenu)) << where.toStdString() << ": passing over its entries closed it";
    }

    std::unique_ptr<LoadedMainWindow> main_;
    std::set<QString> reached_;
    bool hoverWas_ = false;
};

TEST_F(MainWindowMenus, EverySubmenuOpensByMouseAndByKeyboard) {
    QQuickWindow* window = this->window();
    ASSERT_NE(window, nullptr) << main_->load().warnings().toStdString();
    // The smallest window with the inspector shown: the podcast's folder and
    // package menus no longer fit the toolbar and become submenus of its "•••".
    window->resize(1280, 800);
    window->requestActivate();
    settle();
    ASSERT_NE(findItem(window->contentItem(), QStringLiteral("podcastToolbar")), nullptr);
    ASSERT_EQ(QGuiApplication::focusWindow(), window);

    // What opens a menu: the menu bar's titles, and each shown button that holds one.
    std::vector<QPointer<QQuickItem>> openers;
    auto* menuBar = window->property("menuBar").value<QQuickItem*>();
    ASSERT_NE(menuBar, nullptr);
    for (QQuickItem* item : menuBar->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickMenuBarItem")) openers.emplace_back(item);
    }
    std::vector<QObject*> menus;
    collectMenus(window, menus);
    for (QObject* menu : menus) {
        auto* button = qobject_cast<QQuickItem*>(menu->parent());
        if (button != nullptr && button->inherits("QQuickAbstractButton") &&
            std::find(openers.begin(), openers.end(), button) == openers.end()) {
            openers.emplace_back(button);
        }
    }
    ASSERT_GE(openers.size(), 5u) << "the menu bar's menus and the toolbar's were not found";

    // Each submenu is reached from its menu freshly opened, as a person
    // reaches it: by the keyboard, then again by the mouse.
    for (const auto& opener : openers) {
        ASSERT_FALSE(opener.isNull());
        // A hidden button's menu is reached through the overflow menu instead.
        if (!opener->isVisible()) continue;
        const std::string title = opener->property("text").toString().toStdString();
        QObject* menu = open(opener);
        ASSERT_NE(menu, nullptr) << title << ": no menu, or more than one, opened";
        const QString name = titleOf(menu);
        std::vector<int> entries;
        for (int index = 0; index < menu->property("count").toInt(); ++index) {
            if (submenuEntry(menu, index).second) entries.push_back(index);
        }
        closeAll();
        for (const int index : entries) {
            for (const bool byKeyboard : {true, false}) {
                QObject* reopened = open(opener);
                ASSERT_EQ(reopened, menu) << title << " did not open again";
                // Named by its entry, which shows the submenu's title.
                const QString where = name + QStringLiteral(" › ") + itemAt(menu, index)->property("text").toString();
                if (byKeyboard) {
                    openByKeyboard(menu, index, where);
                } else {
                    openByMouse(menu, index, where);
                }
                if (::testing::Test::HasFatalFailure()) return;
                reached_.insert(where);
                closeAll();
            }
        }
    }

    // The overflow menu's submenus were among them.
    const QString overflow = QStringLiteral("toolbarOverflowMenu");
    EXPECT_TRUE(reached_.contains(overflow + QStringLiteral(" › Show in File Manager")));
    EXPECT_TRUE(reached_.contains(overflow + QStringLiteral(" › Package")));
}

}  // namespace
}  // namespace velmarin::app
