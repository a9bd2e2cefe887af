#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include "library/AppPaths.h"
#include "model/AppModel.h"
#include "model/AppResources.h"
#include "platform/QtMainQueue.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velmarin"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("tovik.com"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    auto queue = std::make_shared<velmarin::app::QtMainQueue>(&app);
    auto model = std::make_unique<velmarin::app::AppModel>(
        velmarin::app::standardServices(queue, std::vector<std::string>(argv, argv + argc)));
    model->library().load();

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(model.get())}});
    engine.load(velmarin::app::mainWindowUrl());
    if (engine.rootObjects().isEmpty()) return 1;
    const int status = QGuiApplication::exec();
    queue->shutDown();
    return status;
}
