/*
 * Joins relative paths to one prefix, so mainWindowUrl() gives qrc:/velmarin/qml/Main.qml.
 */
#include "platform/AppResources.h"

namespace velmarin::app {

QUrl mainWindowUrl() { return qmlUrl(QStringLiteral("Main.qml")); }

QUrl qmlUrl(const QString& path) { return QUrl(QStringLiteral("qrc:/velmarin/qml/") + path); }

}  // namespace velmarin::app
