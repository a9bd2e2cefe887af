#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <unordered_map>

namespace velmarin {

// Mutual exclusion with a queue: at most one holder, waiters admitted strictly
// in arrival order, and a waiter whose token is stopped leaves the queue at
// once with CancellationError. The gate doesn't know its holder and isn't
// re-entrant. Safe to use from any thread.
class SerialGate {
public:
    // Points at which the observing variant of acquire calls its hook, in order.
    enum class Checkpoint { registered, beforeAdmission, acquired };
    // Called on the acquiring thread, without the gate's lock; must not throw.
    using CheckpointHook = std::function<void(Checkpoint)>;

    SerialGate() = default;
    SerialGate(const SerialGate&) = delete;
    SerialGate& operator=(const SerialGate&) = delete;

    // Blocks until the caller holds the gate. Throws CancellationError when the
    // token is stopped before the gate was granted; the gate is then untouched
    // and must not be released. A grant that won the race against a stop
    // stands: the caller holds the gate and must release it.
    void acquire(std::stop_token token = {});
    void acquire(std::stop_token token, const CheckpointHook& checkpoint);

    // Hands the gate to the oldest waiter, or frees it. Never blocks; callable
    // from any thread. Releasing a free gate does nothing.
    void release() noexcept;

    // A snapshot that may change right after it is read.
    bool isBusy() const;
    // For diagnostics and tests: acquire calls in progress, and those queued.
    std::size_t attemptCount() const;
    std::size_t waitingCount() const;

private:
    enum class Attempt { registering, waiting, granted };

    mutable std::mutex mutex_;
    std::condition_variable_any granted_;
    bool busy_ = false;
    std::uint64_t nextAttempt_ = 1;
    std::unordered_map<std::uint64_t, Attempt> attempts_;
    std::deque<std::uint64_t> waiters_;
};

// Holds a gate from construction until release() or destruction, so every way
// out of a scope releases it. Construction throws what acquire throws.
class SerialGateHolder {
public:
    explicit SerialGateHolder(SerialGate& gate, std::stop_token token = {});
    ~SerialGateHolder() { release(); }
    SerialGateHolder(SerialGateHolder&& other) noexcept;
    SerialGateHolder& operator=(SerialGateHolder&& other) noexcept;
    SerialGateHolder(const SerialGateHolder&) = delete;
    SerialGateHolder& operator=(const SerialGateHolder&) = delete;

    void release() noexcept;
    bool holds() const { return gate_ != nullptr; }

private:
    SerialGate* gate_;
};

}  // namespace velmarin
