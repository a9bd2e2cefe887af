#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>

#include "AppTestKit.h"
#include "model/AppModel.h"
#include "model/AppResources.h"
#include "support/InMemoryKeychain.h"
#include "support/TemporaryFolder.h"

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

TEST(MainWindow, TakesTheApplicationModelWithoutWarnings) {
    using namespace velmarin;
    velmarin::app::testing::application();
    TemporaryFolder temp("velmarin-window-");
    app::AppServices services;
    PodcastLibrary::Options options;
    options.indexURL = temp.path() / "library.json";
    options.fixedRoot = temp.path() / "podcasts";
    services.library = std::make_shared<PodcastLibrary>(std::move(options));
    services.defaults = std::make_shared<UserDefaults>();
    services.mainQueue = std::make_shared<app::testing::PumpedMainQueue>();
    services.applicationSupport = temp.path();
    services.keychain = InMemoryKeychain().backend();
    services.http = std::make_shared<HttpClient>();
    app::AppModel model(std::move(services));

    capturedWarnings.clear();
    const auto previous = qInstallMessageHandler(captureMessages);
    {
        QQmlApplicationEngine engine;
        QObject::connect(&engine, &QQmlApplicationEngine::warnings, [](const QList<QQmlError>& errors) {
            for (const auto& error : errors) capturedWarnings << error.toString();
        });
        engine.setInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
        engine.load(app::mainWindowUrl());
        ASSERT_EQ(engine.rootObjects().size(), 1);
        EXPECT_EQ(engine.rootObjects().first()->property("appModel").value<QObject*>(), &model);
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(capturedWarnings.isEmpty()) << capturedWarnings.join('\n').toStdString();
}

}  // namespace
