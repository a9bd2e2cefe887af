#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

namespace velmarin::app {

// How far each side of a window's client area reaches past the screen's
// available area `area`; zero for a side within it.
QMargins outsideArea(QRect client, QRect area);

// Keeps menus on the screen: a popup stays inside its window, and a window
// may reach past the screen's edge (moved there, or larger than the screen).
// Main thread only.
class ScreenEdges : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Sets the popup's four margins so it opens inside the part of its window
    // that is on the screen; called as it is about to show.
    Q_INVOKABLE void keepInside(QObject* popup) const;
};

}  // namespace velmarin::app
