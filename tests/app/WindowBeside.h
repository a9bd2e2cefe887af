#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QString>
#include <QVariantMap>

#include "AppTestKit.h"
#include "platform/AppResources.h"

namespace velmarin::app::testing {

// A sheet, or a view holding sheets, needs a window to open them in. Loads
// `source`, a small window around it, as if it were the file at `path` (so it
// sees the files beside that path), in the engine of `load`, which collects
// the warnings. Null when it did not load.
inline QObject* loadWindowBeside(QmlLoad& load, const QByteArray& source, const QString& path,
                                 const QVariantMap& properties = {}) {
    if (!properties.isEmpty()) load.engine().setInitialProperties(properties);
    const auto before = load.engine().rootObjects().size();
    load.engine().loadData(source, qmlUrl(path));
    QCoreApplication::processEvents();
    const auto roots = load.engine().rootObjects();
    return roots.size() > before ? roots.last() : nullptr;
}

// The podcast view (objectName "podcastView") filling a window of its own,
// where its sheets can open; loaded beside the view's file.
inline QObject* loadPodcastViewWindow(QmlLoad& load, QObject* appModel, QObject* mainWindow, const QString& podcastId) {
    static const QByteArray source = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property QtObject appModel
    required property QtObject mainWindow
    required property string podcastId
    width: 1200; height: 800; visible: true
    PodcastView {
        objectName: "podcastView"
        anchors.fill: parent
        appModel: window.appModel
        mainWindow: window.mainWindow
        podcastId: window.podcastId
    }
}
)";
    return loadWindowBeside(load, source, QStringLiteral("views/podcast/PodcastViewWindow.qml"),
                            {{QStringLiteral("appModel"), QVariant::fromValue(appModel)},
                             {QStringLiteral("mainWindow"), QVariant::fromValue(mainWindow)},
                             {QStringLiteral("podcastId"), podcastId}});
}

}  // namespace velmarin::app::testing
