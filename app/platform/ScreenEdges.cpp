/*
 * Keeps a popup within the usable part of the screen by setting its margins to the widths by which
 * its window reaches beyond that part. Without a popup, parent item, window or screen, the margins
 * stay as they are.
 */
#include "platform/ScreenEdges.h"

#include <algorithm>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace velmarin::app {

QMargins outsideArea(QRect client, QRect area) {
    if (area.isEmpty()) return {};
    // With an area starting at x 60, a client starting at 0 gives a left margin of 60; one
    // starting at 100 gives -40, which is raised to 0.
    return {std::max(0, area.left() - client.left()), std::max(0, area.top() - client.top()),
            std::max(0, client.right() - area.right()), std::max(0, client.bottom() - area.bottom())};
}

void ScreenEdges::keepInside(QObject* popup) const {
    if (popup == nullptr) return;
    const auto* item = qobject_cast<QQuickItem*>(popup->property("parent").value<QObject*>());
    const QQuickWindow* window = item != nullptr ? item->window() : nullptr;
    if (window == nullptr) return;
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QMargins outside = outsideArea(window->geometry(), screen->availableGeometry());
    popup->setProperty("leftMargin", outside.left());
    popup->setProperty("topMargin", outside.top());
    popup->setProperty("rightMargin", outside.right());
    popup->setProperty("bottomMargin", outside.bottom());
}

}  // namespace velmarin::app
