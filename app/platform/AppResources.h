#pragma once

#include <QUrl>

namespace velmarin::app {

// Where the main window's QML lives inside the application's resources.
QUrl mainWindowUrl();
// A QML file of the resources by its path under the qml folder ("windows/Settings.qml").
QUrl qmlUrl(const QString& path);

}  // namespace velmarin::app
