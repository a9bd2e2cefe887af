#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace velmarin {

// Wall-clock time, injectable so that deadlines and ages are testable.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// Every named wait (retry delays, debounces, polls) goes through a Sleeper.
class Sleeper {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Sleeper() = default;
    // Waits for the duration (none when zero or negative). Throws
    // CancellationError when the token is stopped before or during the wait;
    // a stop ends the wait promptly.
    virtual void sleep(Duration duration, std::stop_token token) = 0;
};

class SystemSleeper final : public Sleeper {
public:
    void sleep(Duration duration, std::stop_token token) override;
};

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{std::chrono::seconds{1'700'000'000}}) : now_(start) {}
    TimePoint now() const override;
    void set(TimePoint time);
    void advance(std::chrono::nanoseconds by);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

// Records each requested wait and returns at once (advancing a ManualClock when
// given one). In holding mode a sleep instead blocks until release() or a stop,
// so tests can act while something is waiting, still without real time.
class RecordingSleeper final : public Sleeper {
public:
    explicit RecordingSleeper(ManualClock* clock = nullptr) : clock_(clock) {}

    void sleep(Duration duration, std::stop_token token) override;

    // Waits requested so far (including ones cancelled while held).
    std::vector<Duration> sleeps() const;
    // Called at the start of each sleep, on the sleeping thread, unlocked.
    void onSleep(std::function<void(Duration)> callback);

    void setHolding(bool holding);
    // Lets every sleep currently held return normally, except one whose token
    // is already stopped: that one ends with cancellation, as it would have
    // had it left first.
    void release();
    // Blocks until at least `count` sleeps are being held and not stopped: a
    // stopped one is on its way out, and a release() would not reach a sleep
    // that begins after it.
    void waitUntilHeld(std::size_t count) const;
    std::size_t heldCount() const;

private:
    ManualClock* clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<Duration> sleeps_;
    std::function<void(Duration)> onSleep_;
    bool holding_ = false;
    struct Held {
        std::stop_token token;
        bool released = false;
    };
    std::vector<Held*> held_;
};

}  // namespace velmarin
