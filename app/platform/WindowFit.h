#pragma once

#include <QRect>

class QWindow;

namespace velmarin::app {

// A window's frame fitted into `area`: no larger than it, its minimum size
// lowered to it where needed, and moved in when it would reach past an edge.
QRect fittedFrame(QRect frame, QRect area);

// Fits the window to the available area of its screen (without panels and
// docks); windows sized for a larger screen would otherwise open partly off it.
void fitToScreen(QWindow* window);

}  // namespace velmarin::app
