#include "platform/WindowFit.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace velmarin::app {

QRect fittedFrame(QRect frame, QRect area) {
    if (area.isEmpty()) return frame;
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - frame.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - frame.height());
    frame.moveTo(x, y);
    return frame;
}

void fitToScreen(QWindow* window) {
    if (window == nullptr) return;
    QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    if (area.isEmpty()) return;
    const QSize minimum = window->minimumSize().boundedTo(area.size());
    if (minimum != window->minimumSize()) window->setMinimumSize(minimum);
    const QRect fitted = fittedFrame(window->geometry(), area);
    if (fitted != window->geometry()) window->setGeometry(fitted);
}

}  // namespace velmarin::app
