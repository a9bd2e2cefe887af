/*
 * Keeps a window, frame included, inside its screen's available area. The rectangle functions grow
 * the client by the frame margins, fit it and shrink it back by the same margins. `fitToScreen`
 * and `placeOnScreen` apply the result at once; while the window's own margins are null, they also
 * leave an event filter that corrects the fit once when real ones are known.
 */
#include "platform/WindowFit.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace velmarin::app {

QRect fittedFrame(QRect frame, QRect area) {
    if (area.isEmpty()) return frame;
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    // The size is cut first, so the upper bound can't fall below the lower one, which std::clamp
    // requires. In an area 1920 wide from 0, a frame 800 wide at x 1500 has the upper bound 1120
    // and moves there.
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - frame.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - frame.height());
    frame.moveTo(x, y);
    return frame;
}

QRect fittedClient(QRect client, QMargins frame, QRect area) {
    if (area.isEmpty()) return client;
    // With a title bar of 30 and an area 1080 high, the client gets at most 1050.
    return fittedFrame(client.marginsAdded(frame), area).marginsRemoved(frame);
}

QRect centredClient(QSize size, QMargins frame, QRect area) {
    if (area.isEmpty()) return {QPoint(0, 0), size};
    QRect whole(QPoint(0, 0), size.grownBy(frame));
    whole.moveCenter(area.center());
    return fittedFrame(whole, area).marginsRemoved(frame);
}

QMargins framedMargins(const QWindow* window) {
    if (window != nullptr && !window->frameMargins().isNull()) return window->frameMargins();
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != window && other->isVisible() && !other->frameMargins().isNull()) return other->frameMargins();
    }
    return {};
}

namespace {

QRect availableArea(const QWindow* window) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void applyClient(QWindow* window, QRect client) {
    // A larger minimum would work against the smaller geometry, so it is lowered first; nothing
    // here raises it again.
    const QSize minimum = window->minimumSize().boundedTo(client.size());
    if (minimum != window->minimumSize()) window->setMinimumSize(minimum);
    if (client != window->geometry()) window->setGeometry(client);
}

// Fits the window once more when the window manager has framed it: until
// then its margins were a guess.
class FramedRefit final : public QObject {
public:
    static constexpr const char* name = "framedRefit";
    explicit FramedRefit(QWindow* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Expose || event->type() == QEvent::Move) &&
            window_->isVisible() && !window_->frameMargins().isNull()) {
            // Removed before the geometry changes, so the move this causes does not enter the
            // filter again.
            window_->removeEventFilter(this);
            const QRect area = availableArea(window_);
            if (!area.isEmpty() && !area.contains(window_->frameGeometry()))
                applyClient(window_, fittedClient(window_->geometry(), window_->frameMargins(), area));
            deleteLater();
        }
        // The event is only observed; the window still gets it.
        return false;
    }

private:
    QWindow* window_;
};

void refitWhenFramed(QWindow* window) {
    if (!window->frameMargins().isNull()) return;
    // The name lookup keeps repeated fits from adding a second filter while one is waiting.
    if (window->findChild<QObject*>(QLatin1String(FramedRefit::name), Qt::FindDirectChildrenOnly) == nullptr)
        new FramedRefit(window);
}

}  // namespace

void fitToScreen(QWindow* window) {
    if (window == nullptr) return;
    const QRect area = availableArea(window);
    if (area.isEmpty()) return;
    applyClient(window, fittedClient(window->geometry(), framedMargins(window), area));
    refitWhenFramed(window);
}

void placeOnScreen(QWindow* window) {
    if (window == nullptr) return;
    const QRect area = availableArea(window);
    if (area.isEmpty()) return;
    applyClient(window, centredClient(window->geometry().size(), framedMargins(window), area));
    refitWhenFramed(window);
}

}  // namespace velmarin::app
