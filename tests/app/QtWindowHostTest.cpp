#include "automation/QtWindowHost.h"

#include <gtest/gtest.h>

#include <QKeySequence>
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

}  // namespace
}  // namespace velmarin::app
