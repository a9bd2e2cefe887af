#include <gtest/gtest.h>

#include <QQuickWindow>

#include "AppTestKit.h"
#include "platform/StartupFailure.h"

namespace velmarin::app {
namespace {

using testing::QmlLoad;

// Someone who starts Velmarin from the desktop's menu sees no standard error:
// why it can't start is shown in a window, as plain text.
TEST(StartupFailure, TheWindowSaysWhyAndOffersToQuit) {
    const QString message = QStringLiteral(
        "Velmarin can't start: the disk that holds its data folder \u201C/home/a/<b>data</b>\u201D is full. Free some "
        "space on it and start Velmarin again.");
    QmlLoad load(QStringLiteral("windows/StartupFailureWindow.qml"), {{QStringLiteral("message"), message}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Velmarin Can't Start"));
    auto* text = load.find(QStringLiteral("failureMessage"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), message);
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
    auto* quit = load.find(QStringLiteral("quitButton"));
    ASSERT_NE(quit, nullptr);
    QMetaObject::invokeMethod(quit, "clicked");
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST(StartupFailure, AWindowIsShownWhereSomeoneCanCloseIt) {
    for (const char* platform : {"xcb", "wayland", "eglfs"}) EXPECT_TRUE(StartupFailure::canShowWindow(platform));
    for (const char* platform : {"offscreen", "minimal"}) EXPECT_FALSE(StartupFailure::canShowWindow(platform));
}

}  // namespace
}  // namespace velmarin::app
