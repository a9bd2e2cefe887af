/*
 * Points at QML compiled into the binary through Qt's resource system, so no file on disk is read.
 */
#include "model/AppResources.h"

namespace velmarin::app {

QUrl mainWindowUrl() { return QUrl(QStringLiteral("qrc:/velmarin/qml/Main.qml")); }

}  // namespace velmarin::app
