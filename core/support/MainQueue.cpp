/*
 * Queues closures under a mutex and runs them, oldest first, on whichever thread calls runOne or
 * runAll.
 */
#include "support/MainQueue.h"

#include <utility>

namespace velmarin {

void ManualMainQueue::post(std::function<void()> closure) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(closure));
}

bool ManualMainQueue::runOne() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return false;
        next = std::move(pending_.front());
        pending_.pop_front();
    }
    // Run unlocked: the closure may post again.
    if (next) next();
    // True even for an empty closure, so runAll doesn't stop short of the ones queued behind it.
    return true;
}

std::size_t ManualMainQueue::runAll() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace velmarin
