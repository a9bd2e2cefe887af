#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>

#include "AppTestKit.h"
#include "model/AppResources.h"

namespace {

QStringList capturedWarnings;

void captureMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) capturedWarnings << message;
}

TEST(MainWindow, LoadsWithoutWarnings) {
    velmarin::app::testing::application();
    const auto previous = qInstallMessageHandler(captureMessages);

    {
        QQmlApplicationEngine engine;
        QObject::connect(&engine, &QQmlApplicationEngine::warnings, [](const QList<QQmlError>& errors) {
            for (const auto& error : errors) capturedWarnings << error.toString();
        });
        engine.load(velmarin::app::mainWindowUrl());
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), QStringLiteral("Velmarin"));
        QCoreApplication::processEvents();
    }

    qInstallMessageHandler(previous);
    EXPECT_TRUE(capturedWarnings.isEmpty()) << capturedWarnings.join('\n').toStdString();
}

}  // namespace
