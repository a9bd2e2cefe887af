/*
 * Checks how secondary windows are looked up by id, opened, reused and closed through a
 * WindowRegistry. Apart from the table of the program's own windows, the tests write a small QML
 * window to a temporary folder and register it as "probe" with setWindowUrl, after attach has
 * given the registry the engine of a loaded Main.qml. From then on a window is reached by its id
 * alone: openWindow shows it and window() returns it, or null once it is gone. After a window
 * closes itself or is closed by a key, events are processed before the registry is asked again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include "AppTestKit.h"
#include "platform/WindowRegistry.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace velmarin;
using namespace velmarin::app;
using velmarin::app::testing::QmlLoad;

TEST(WindowRegistry, KnowsEachIdsFile) {
    struct Case {
        const char* id;
        const char* file;
    };
    // The last two cases fix the edges of the lookup: ids are case sensitive, so "Help" finds
    // nothing although "help" does, and an unknown or empty id gives an empty string.
    for (const auto& test : {Case{"settings", "windows/SettingsWindow.qml"}, Case{"setup", "windows/SetupWindow.qml"},
                             Case{"help", "windows/HelpWindow.qml"}, Case{"network", "windows/NetworkWindow.qml"},
                             Case{"identify-speakers", "windows/SpeakerIdentificationWindow.qml"},
                             Case{"speaker-review", "windows/SpeakerReviewWindow.qml"},
                             Case{"updates", "windows/UpdatesWindow.qml"}, Case{"Help", ""}, Case{"", ""}}) {
        SCOPED_TRACE(test.id);
        EXPECT_EQ(WindowRegistry::windowFile(QString::fromLatin1(test.id)), QString::fromLatin1(test.file));
    }
}

TEST(WindowRegistry, OneInstancePerIdAndAFreshOneAfterClosing) {
    TemporaryFolder folder("velmarin-windows-");
    const auto file = folder.path() / "Probe.qml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine reads it. The root declares appModel and windows because the registry
    // fills both in, as checked further down.
    std::ofstream(file) << "import QtQuick\nWindow {\n    property QtObject appModel: null\n"
                           "    property QtObject windows: null\n    title: \"Probe\"\n}\n";
    QObject model;
    WindowRegistry windows(&model);
    QmlLoad load(QStringLiteral("Main.qml"), {{QStringLiteral("windows"), QVariant::fromValue<QObject*>(&windows)}});
    windows.attach(load.engine());
    windows.setWindowUrl(QStringLiteral("probe"), QUrl::fromLocalFile(QString::fromStdString(file.string())));

    EXPECT_FALSE(windows.hasWindow(QStringLiteral("no-such-window")));
    ASSERT_TRUE(windows.hasWindow(QStringLiteral("probe")));
    ASSERT_TRUE(windows.openWindow(QStringLiteral("probe"))) << load.warnings().toStdString();
    auto* first = qobject_cast<QQuickWindow*>(windows.window(QStringLiteral("probe")));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->property("appModel").value<QObject*>(), &model);
    EXPECT_EQ(first->property("windows").value<QObject*>(), &windows);

    // Asked again while open: the same window, brought forward.
    ASSERT_TRUE(windows.openWindow(QStringLiteral("probe")));
    EXPECT_EQ(windows.window(QStringLiteral("probe")), first);

    // close() is called on the window itself, not through the registry, so this also shows that
    // the registry notices a window closed from outside.
    first->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(windows.window(QStringLiteral("probe")), nullptr);
    ASSERT_TRUE(windows.openWindow(QStringLiteral("probe")));
    // Compared with null and not with first: the old window is gone, and a new one could be
    // allocated at the same address.
    EXPECT_NE(windows.window(QStringLiteral("probe")), nullptr);
    windows.closeAll();
    EXPECT_EQ(windows.window(QStringLiteral("probe")), nullptr);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// A registry over one probe window written by the test, opened through Main.qml's engine.
class ProbeWindow {
public:
    // The body lands just before the root's closing brace, so it can set properties of the window
    // as well as add children to it.
    explicit ProbeWindow(const std::string& body) : folder_("velmarin-windows-"), windows_(&model_) {
        const auto file = folder_.path() / "Probe.qml";
        std::ofstream(file) << "import QtQuick\nimport QtQuick.Controls\nApplicationWindow {\n"
                               "    property QtObject appModel: null\n    property QtObject windows: null\n"
                            << body << "}\n";
        windows_.attach(load_.engine());
        windows_.setWindowUrl(QStringLiteral("probe"), QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
    // Returns null when the registry cannot open the window and also when the window does not
    // become active within QTest's default wait. Callers send key presses next, and those need an
    // active window.
    QQuickWindow* open() {
        if (!windows_.openWindow(QStringLiteral("probe"))) return nullptr;
        auto* window = qobject_cast<QQuickWindow*>(windows_.window(QStringLiteral("probe")));
        if (window != nullptr && !QTest::qWaitForWindowActive(window)) return nullptr;
        return window;
    }
    // Handles waiting events first, so that a close caused by the last key press has reached the
    // registry before it is asked.
    bool isOpen() {
        QCoreApplication::processEvents();
        return windows_.window(QStringLiteral("probe")) != nullptr;
    }
    QString warnings() const { return load_.warnings(); }

private:
    TemporaryFolder folder_;
    QObject model_;
    // The order of the members matters: load_ is given a pointer to windows_, and windows_ one to
    // model_. Built in this order and destroyed in reverse, the engine goes while the registry and
    // the model still exist.
    WindowRegistry windows_;
    QmlLoad load_{QStringLiteral("Main.qml"), {{QStringLiteral("windows"), QVariant::fromValue<QObject*>(&windows_)}}};
};

TEST(WindowRegistry, ASecondaryWindowOpensWhollyOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The second size follows the screen: with 1040 usable pixels it asks for 1260. Since
    // minimumHeight is bound to height, the window fits only if its minimum is brought down too.
    struct Case {
        const char* name;
        QSize size;
    } const cases[] = {{"small", {300, 200}}, {"taller than the screen", {400, area.height() + 220}}};
    for (const auto& c : cases) {
        ProbeWindow probe("    width: " + std::to_string(c.size.width()) +
                          "\n    height: " + std::to_string(c.size.height()) + "\n    minimumHeight: height\n");
        QQuickWindow* window = probe.open();
        ASSERT_NE(window, nullptr) << c.name << probe.warnings().toStdString();
        // frameGeometry includes the title bar and borders, so the whole window has to fit, not
        // just its content.
        EXPECT_TRUE(area.contains(window->frameGeometry())) << c.name;
        EXPECT_EQ(window->geometry().center().x(), area.center().x()) << c.name;
        EXPECT_LE(window->minimumHeight(), area.height()) << c.name;
        window->close();
    }
}

// Ctrl+W closes every secondary window; Escape closes it unless it holds an
// unsaved edit. While a sheet is open in it the keys are the sheet's.
TEST(WindowRegistry, SecondaryWindowsCloseFromTheKeyboard) {
    // The two text fields differ only in their text: "Ann" makes unsavedEdit true and holds the
    // window open on Escape, while the empty field leaves it false. The sheet's own closePolicy
    // takes Escape.
    struct Case {
        const char* name;
        std::string body;
        QKeyCombination key;
        bool closes;
    } const cases[] = {
        {"Ctrl+W", "", Qt::ControlModifier | Qt::Key_W, true},
        {"Escape", "", QKeyCombination(Qt::Key_Escape), true},
        {"Ctrl+W with a typed name not saved",
         "    TextField { objectName: \"field\"; text: \"Ann\"; readonly property bool unsavedEdit: text !== \"\" }\n",
         Qt::ControlModifier | Qt::Key_W, true},
        {"Escape with a typed name not saved",
         "    TextField { objectName: \"field\"; text: \"Ann\"; readonly property bool unsavedEdit: text !== \"\" }\n",
         QKeyCombination(Qt::Key_Escape), false},
        {"Escape with an empty field",
         "    TextField { objectName: \"field\"; readonly property bool unsavedEdit: text !== \"\" }\n",
         QKeyCombination(Qt::Key_Escape), true},
        {"Escape with a sheet open",
         "    Popup { objectName: \"sheet\"; modal: true; focus: true; closePolicy: Popup.CloseOnEscape;"
         " width: 100; height: 80; Component.onCompleted: open() }\n",
         QKeyCombination(Qt::Key_Escape), false},
        {"Ctrl+W with a sheet open",
         "    Popup { objectName: \"sheet\"; modal: true; focus: true; closePolicy: Popup.CloseOnEscape;"
         " width: 100; height: 80; Component.onCompleted: open() }\n",
         Qt::ControlModifier | Qt::Key_W, false},
    };
    for (const auto& c : cases) {
        ProbeWindow probe("    width: 300\n    height: 200\n" + c.body);
        QQuickWindow* window = probe.open();
        ASSERT_NE(window, nullptr) << c.name << probe.warnings().toStdString();
        ASSERT_TRUE(window->isActive()) << c.name;
        QTest::keyClick(window, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(!probe.isOpen(), c.closes) << c.name;
        // A window that rightly stayed open is closed here, so that it does not compete for
        // activation with the next case's window.
        if (probe.isOpen()) window->close();
        EXPECT_TRUE(probe.warnings().isEmpty()) << c.name << probe.warnings().toStdString();
    }
}

}  // namespace
