/*
 * Tells why the start failed, first on standard error and then in a QML window run by a local
 * event loop. The text goes out first, so it is written even when the platform or a failed load
 * rules out the window. `show` lays out the content before placing the window, since placing uses
 * its current size.
 */
#include "platform/StartupFailure.h"

#include <cstdio>
#include <functional>

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "platform/AppResources.h"
#include "platform/WindowFit.h"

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
    show(window);
    QEventLoop loop;
    QObject::connect(window, &QWindow::visibleChanged, &loop, [&loop, window] {
        if (!window->isVisible()) loop.quit();
    });
    // A window already hidden would send no further change, and the loop would not end.
    if (window->isVisible()) loop.exec();
}

void StartupFailure::show(QQuickWindow* window) {
    if (window == nullptr) return;
    // Its height follows its wrapped text, known only once laid out: placed
    // before that, it grew past the screen's edge.
    std::function<void(QQuickItem*)> layOut = [&](QQuickItem* item) {
        item->ensurePolished();
        for (QQuickItem* child : item->childItems()) layOut(child);
    };
    // Polishing one item may change a size that an item polished earlier depends on, hence the
    // repeated passes.
    for (int pass = 0; pass < 3; ++pass) layOut(window->contentItem());
    placeOnScreen(window);
    window->show();
    window->requestActivate();
}

}  // namespace velmarin::app
