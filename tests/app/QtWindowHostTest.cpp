#include "automation/QtWindowHost.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "AppTestKit.h"
#include "automation/DevHarness.h"

namespace velmarin::app {
namespace {

using testing::QmlLoad;

TEST(QtWindowHost, ReadsTheMainWindowsMenusAndSizesAndGrabsIt) {
    QmlLoad load(QStringLiteral("Main.qml"));
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    window->show();
    QtWindowHost host(window, {});

    const auto menus = host.menus();
    ASSERT_TRUE(menus);
    std::vector<std::string> lines;
    for (const auto& menu : *menus) {
        if (menu.title == "File" || menu.title == "Help") lines.push_back(DevHarness::menuLine(menu));
    }
    // Mnemonic marks dropped, separators as dashes, text and standard-key shortcuts both shown.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(R"(menu File: ["Add Podcast… [Ctrl+N]", "—", )")) << lines[0];
    // Quit's standard key is whatever this platform binds to it, if anything.
    const auto quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    const std::string quit = quitKeys.isEmpty()
                                 ? std::string("\"Quit\"]")
                                 : "\"Quit [" + quitKeys.first().toString(QKeySequence::PortableText).toStdString() +
                                       "]\"]";
    EXPECT_TRUE(lines[0].ends_with(quit)) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(R"(menu Help: ["Velmarin Help [Ctrl+?]")")) << lines[1];

    const auto windows = host.windows();
    const auto found = std::find_if(windows.begin(), windows.end(), [&](const WindowHost::Window& listed) {
        return listed.id == reinterpret_cast<std::uintptr_t>(window);
    });
    ASSERT_NE(found, windows.end());
    EXPECT_EQ(found->title, "Velmarin");
    EXPECT_TRUE(found->visible);
    EXPECT_TRUE(found->titled);

    host.resizeContent(found->id, 640, 480);
    const auto picture = host.grab(found->id);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth, 640 * picture->scale);
    EXPECT_EQ(picture->pixelHeight, 480 * picture->scale);
    EXPECT_EQ(picture->png.substr(1, 3), "PNG");
    EXPECT_FALSE(host.grab(0));  // no such window

    EXPECT_EQ(QtWindowHost::withoutMnemonic(QStringLiteral("&File")), "File");
    EXPECT_EQ(QtWindowHost::withoutMnemonic(QStringLiteral("Salt && &Pepper")), "Salt & Pepper");
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// A window with a button that counts its clicks, a disabled one, one bound
// to an action, a text field and a list taller than itself.
constexpr char inputWindow[] = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300; visible: true; title: "Input"
    property int clicks: 0
    property int triggered: 0
    Button { objectName: "add"; x: 10; y: 10; width: 100; height: 40; text: "Add"; onClicked: clicks++ }
    Button { x: 120; y: 10; width: 100; height: 40; text: "Off"; enabled: false }
    Button { x: 230; y: 10; width: 100; height: 40; action: Action { text: "Run"; onTriggered: triggered++ } }
    TextField { objectName: "field"; x: 10; y: 60; width: 200; height: 40 }
    ListView {
        objectName: "list"; x: 10; y: 110; width: 200; height: 100; clip: true
        model: 50
        delegate: Rectangle { width: 200; height: 20; color: index % 2 ? "white" : "gray" }
    }
}
)";

// Lets the event loop deliver what was posted.
void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(QtWindowHost, ClicksTypesScrollsAndPressesInAQuickWindow) {
    testing::application();
    QQmlApplicationEngine engine;
    engine.loadData(inputWindow);
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    window->show();
    window->requestActivate();
    for (int i = 0; i < 100 && !window->isExposed(); ++i) settle();
    settle();
    QtWindowHost host(window, {});
    const auto id = reinterpret_cast<std::uintptr_t>(window);

    const auto content = host.content(id);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->frame, (WindowHost::Frame{0, 0, 400, 300}));
    EXPECT_FALSE(host.content(0));

    // Nothing focused and no point: no target. Under the field's point it
    // takes the field, which gets the focus.
    auto* field = window->findChild<QQuickItem*>("field");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(host.takeTextField(id, std::nullopt));
    EXPECT_FALSE(host.takeTextField(id, WindowHost::Point{300, 250}));
    EXPECT_FALSE(host.textField());
    ASSERT_TRUE(host.takeTextField(id, WindowHost::Point{50, 80}));
    EXPECT_TRUE(field->hasActiveFocus());
    for (const char* character : {"h", "é", "!", " ", "\""}) host.typeCharacter(character);
    auto typed = host.textField();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->view, "TextField");
    EXPECT_EQ(typed->text, "hé! \"");
    // The focused field is taken again, wherever the point is.
    ASSERT_TRUE(host.takeTextField(id, std::nullopt));
    host.typeCharacter("x");
    EXPECT_EQ(host.textField()->text, "hé! \"x");

    // 50 rows of 20 in a list 100 high: 900 to go, held at both ends.
    auto* list = window->findChild<QQuickItem*>("list");
    ASSERT_NE(list, nullptr);
    const auto down = host.scroll(id, {100, 150}, 250);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->view, "ListView");
    EXPECT_EQ(down->y, 250);
    EXPECT_EQ(down->maxY, 900);
    EXPECT_EQ(list->property("contentY").toDouble() - list->property("originY").toDouble(), 250);
    EXPECT_EQ(host.scroll(id, {100, 150}, 5000)->y, 900);
    EXPECT_EQ(host.scroll(id, {100, 150}, -5000)->y, 0);
    EXPECT_FALSE(host.scroll(id, {300, 250}, 10));  // no list there

    // Titles exactly, enabled only.
    EXPECT_TRUE(host.pressButton("Add"));
    EXPECT_EQ(window->property("clicks").toInt(), 1);
    EXPECT_FALSE(host.pressButton("add"));
    EXPECT_FALSE(host.pressButton("Off"));
    const auto titles = host.buttonTitles();
    for (const char* title : {"Add", "Off", "Run"}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    }
    window->hide();
    EXPECT_FALSE(host.pressButton("Add"));  // a hidden window's buttons are never pressed
}

}  // namespace
}  // namespace velmarin::app
