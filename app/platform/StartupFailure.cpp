#include "platform/StartupFailure.h"

#include <cstdio>

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "platform/AppResources.h"

namespace velmarin::app {

bool StartupFailure::canShowWindow(const QString& platformName) {
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
}

void StartupFailure::report(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (!canShowWindow(QGuiApplication::platformName())) return;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("message"), message}});
    engine.load(qmlUrl(QStringLiteral("windows/StartupFailureWindow.qml")));
    if (engine.rootObjects().isEmpty()) return;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return;
    QEventLoop loop;
    QObject::connect(window, &QWindow::visibleChanged, &loop, [&loop, window] {
        if (!window->isVisible()) loop.quit();
    });
    if (window->isVisible()) loop.exec();
}

}  // namespace velmarin::app
