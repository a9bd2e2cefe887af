#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QQuickWindow>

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

    first->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(windows.window(QStringLiteral("probe")), nullptr);
    ASSERT_TRUE(windows.openWindow(QStringLiteral("probe")));
    EXPECT_NE(windows.window(QStringLiteral("probe")), nullptr);
    windows.closeAll();
    EXPECT_EQ(windows.window(QStringLiteral("probe")), nullptr);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
