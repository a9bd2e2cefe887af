#pragma once

#include <QUrl>

namespace velmarin::app {

// Where the main window's QML lives inside the application's resources.
QUrl mainWindowUrl();

}  // namespace velmarin::app
