#pragma once

#include <QString>

class QQuickWindow;

namespace velmarin::app {

// Why Velmarin can't start, told on standard error and, for someone who
// started it from the desktop's menu, in a window of its own that needs
// nothing but the application object.
namespace StartupFailure {

// Whether a window can be shown and closed on the platform: not on the
// offscreen and minimal ones (tests, automation), where nobody could close it.
bool canShowWindow(const QString& platformName);

// Writes the message to standard error, then, where a window can be shown,
// shows it and returns once the window is closed.
void report(const QString& message);

// Centres the loaded window, frame and all, on its screen, then shows it.
void show(QQuickWindow* window);

}  // namespace StartupFailure
}  // namespace velmarin::app
