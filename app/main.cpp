#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include "model/AppResources.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velmarin"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("tovik.com"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(velmarin::app::mainWindowUrl());
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
