/*
 * Marks a piece of work as finished once, wakes the threads in wait() and runs the stored
 * callbacks. One mutex guards the flag and the list, so a callback is either stored before
 * finish() or run at once.
 */
#include "remote/LifecycleTask.h"

namespace velmarin {

bool LifecycleTask::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void LifecycleTask::onFinished(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            callbacks_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void LifecycleTask::wait() const {
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
}

void LifecycleTask::finish() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        // Taken out under the lock and run after it, so a callback may use this task again without
        // a deadlock.
        callbacks.swap(callbacks_);
    }
    finishedChanged_.notify_all();
    for (auto& callback : callbacks) callback();
}

}  // namespace velmarin
