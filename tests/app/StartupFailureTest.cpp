/*
 * Loads the failure window's QML with a message, hands its root window to StartupFailure::show,
 * and checks what a user would then see. One test follows the message from the property into the
 * text item and leaves by the quit button; another varies the message's length and compares the
 * window's frame with the screen's free area. The QML warnings are checked last, so that those
 * raised while showing or closing the window count too. The final test needs no window and asks
 * only which platform names allow one.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QScreen>

#include "AppTestKit.h"
#include "platform/StartupFailure.h"

namespace velmarin::app {
namespace {

using testing::QmlLoad;

// Someone who starts Velmarin from the desktop's menu sees no standard error:
// why it can't start is shown in a window, as plain text.
TEST(StartupFailure, TheWindowSaysWhyAndOffersToQuit) {
    // The <b> tags are deliberate: read as rich text they would vanish into bold type, while plain
    // text must show them literally.
    const QString message = QStringLiteral(
        "Velmarin can't start: the disk that holds its data folder \u201C/home/a/<b>data</b>\u201D is full. Free some "
        "space on it and start Velmarin again.");
    QmlLoad load(QStringLiteral("windows/StartupFailureWindow.qml"), {{QStringLiteral("message"), message}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    EXPECT_FALSE(window->isVisible()) << "shown only once placed";
    StartupFailure::show(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Velmarin Can't Start"));
    auto* text = load.find(QStringLiteral("failureMessage"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), message);
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
    auto* quit = load.find(QStringLiteral("quitButton"));
    ASSERT_NE(quit, nullptr);
    QMetaObject::invokeMethod(quit, "clicked");
    // Handles whatever the click left in the event queue before the window's visibility is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// The window opens in the middle of the screen and whole on it, as the app's
// other windows do, whatever the length of its message.
TEST(StartupFailure, TheWindowOpensCentredAndWholeOnTheScreen) {
    const QString shortMessage = QStringLiteral("The data folder can't be read.");
    // 40 characters repeated 60 times make 2400, against one short sentence in the other case.
    const QString longMessage = QString(QStringLiteral("A reason that takes many lines to tell. ")).repeated(60);
    for (const QString& message : {shortMessage, longMessage}) {
        SCOPED_TRACE(message.size());
        QmlLoad load(QStringLiteral("windows/StartupFailureWindow.qml"), {{QStringLiteral("message"), message}});
        auto* window = qobject_cast<QQuickWindow*>(load.root());
        ASSERT_NE(window, nullptr) << load.warnings().toStdString();
        StartupFailure::show(window);
        QCoreApplication::processEvents();
        const QRect area = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << frame.y() << "+" << frame.height() << " in " << area.height();
        // A frame as tall as the free area is already covered by the containment check. The
        // tolerance of 1 allows for QRect::center() rounding to whole pixels.
        if (frame.height() < area.height()) {
            EXPECT_NEAR(frame.center().y(), area.center().y(), 1);
        }
        EXPECT_NEAR(frame.center().x(), area.center().x(), 1)
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in " << area.x()
            << "," << area.y() << " " << area.width() << "x" << area.height();
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    }
}

TEST(StartupFailure, AWindowIsShownWhereSomeoneCanCloseIt) {
    for (const char* platform : {"xcb", "wayland", "eglfs"}) EXPECT_TRUE(StartupFailure::canShowWindow(platform));
    for (const char* platform : {"offscreen", "minimal"}) EXPECT_FALSE(StartupFailure::canShowWindow(platform));
}

}  // namespace
}  // namespace velmarin::app
