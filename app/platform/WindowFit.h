#pragma once

#include <QMargins>
#include <QRect>

class QWindow;

namespace velmarin::app {

// A window's frame fitted into `area`: no larger than it, its minimum size
// lowered to it where needed, and moved in when it would reach past an edge.
QRect fittedFrame(QRect frame, QRect area);

// The client area whose frame (the client grown by the window manager's
// `frame` margins: title bar and borders) is fitted into `area`.
QRect fittedClient(QRect client, QMargins frame, QRect area);

// The client area of a window of `size` whose frame is centred in `area`,
// fitted into it when larger.
QRect centredClient(QSize size, QMargins frame, QRect area);

// Fits the window with its frame into the available area of its screen
// (without panels and docks), so its title bar stays on the screen. Before the
// window manager has framed the window its margins are unknown: those of a
// window already framed stand in, and the window is fitted again once its
// own are known.
void fitToScreen(QWindow* window);

// Fits a new window and centres it, frame and all, on its screen.
void placeOnScreen(QWindow* window);

// The margins of the shown window that has them, for a window not framed yet;
// none when no window is framed.
QMargins framedMargins(const QWindow* window);

}  // namespace velmarin::app
