#include <gtest/gtest.h>

#include <QQuickWindow>

#include "AppTestKit.h"
#include "model/AppModel.h"

namespace {

using velmarin::app::testing::ModelFolder;
using velmarin::app::testing::QmlLoad;

TEST(MainWindow, LoadsWithoutWarnings) {
    QmlLoad load(QStringLiteral("Main.qml"));
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    EXPECT_EQ(window->title(), QStringLiteral("Velmarin"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST(MainWindow, TakesTheApplicationModelWithoutWarnings) {
    ModelFolder folder;
    velmarin::app::AppModel model(folder.services());
    QmlLoad load(QStringLiteral("Main.qml"), {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    EXPECT_EQ(load.root()->property("appModel").value<QObject*>(), &model);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
