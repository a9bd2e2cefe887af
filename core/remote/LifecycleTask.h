#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace velmarin {

// The handle of one request accepted by a ServiceLifecycle: the work that
// carries it out, chained after the previous request's.
class LifecycleTask {
public:
    bool isFinished() const;
    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token token() const { return stop_.get_token(); }

    // Runs `callback` once the task has finished, at once when it already has;
    // on the thread that finishes it (the main thread).
    void onFinished(std::function<void()> callback);
    // Blocks until the task has finished. Never on the main thread, which
    // finishes it.
    void wait() const;

    // Asks the task to give up early; it still runs to an end.
    void cancel() { stop_.request_stop(); }
    void finish();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::vector<std::function<void()>> callbacks_;
    std::stop_source stop_;
};

}  // namespace velmarin
