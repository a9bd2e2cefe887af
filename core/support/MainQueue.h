#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velmarin {

// "On the main thread": the application posts through the Qt event loop,
// tests through ManualMainQueue. Closures run in the order they were posted.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    // May be called from any thread; never runs the closure inline.
    virtual void post(std::function<void()> closure) = 0;
};

// Holds posted closures until the test runs them, so ordering is deterministic.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> closure) override;

    // Runs the oldest closure; false when none was waiting.
    bool runOne();
    // Runs closures until none is left, including those posted while running.
    // Returns how many ran.
    std::size_t runAll();
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

}  // namespace velmarin
