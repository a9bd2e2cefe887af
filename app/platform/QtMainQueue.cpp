/*
 * Posts closures to the event loop of the context object, with one flag under a mutex deciding
 * whether they still run. Queued closures share ownership of that flag, so they can read it even
 * after the queue object is gone.
 */
#include "platform/QtMainQueue.h"

#include <QMetaObject>

namespace velmarin::app {

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(std::function<void()> closure) {
    std::unique_lock lock(state_->mutex);
    if (!state_->open) return;
    const QPointer<QObject> context = context_;
    lock.unlock();
    if (!context) return;
    // The closure checks again when it runs: shutDown() may come in between.
    QMetaObject::invokeMethod(
        context.data(),
        [state = state_, closure = std::move(closure)] {
            {
                // Held for the check alone: the closure may itself call post() or shutDown(),
                // which lock this mutex.
                std::scoped_lock check(state->mutex);
                if (!state->open) return;
            }
            closure();
        },
        Qt::QueuedConnection);
}

void QtMainQueue::shutDown() {
    std::scoped_lock lock(state_->mutex);
    state_->open = false;
}

bool QtMainQueue::isShutDown() const {
    std::scoped_lock lock(state_->mutex);
    return !state_->open;
}

}  // namespace velmarin::app
