/*
 * Passes one gate between threads through busy_, a map of acquire calls in progress and a queue of
 * their ids, all guarded by mutex_. An acquire takes a free gate at once or queues and sleeps.
 * release() then marks the oldest waiter granted without clearing busy_, so a newcomer can't slip
 * in between. An id is in the queue exactly while its attempt is marked waiting.
 */
#include "support/SerialGate.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "support/CancellationError.h"

namespace velmarin {
namespace {

void observe(const SerialGate::CheckpointHook& hook, SerialGate::Checkpoint point) noexcept {
    if (hook) hook(point);
}

}  // namespace

void SerialGate::acquire(std::stop_token token) { acquire(std::move(token), nullptr); }

void SerialGate::acquire(std::stop_token token, const CheckpointHook& checkpoint) {
    if (token.stop_requested()) throw CancellationError();

    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextAttempt_++;
        attempts_.emplace(id, Attempt::registering);
    }
    // The hook runs with the mutex free, so it may call the gate's own methods without a deadlock.
    observe(checkpoint, Checkpoint::registered);
    observe(checkpoint, Checkpoint::beforeAdmission);

    {
        std::unique_lock lock(mutex_);
        // A stop that came before admission means the caller never queues.
        if (token.stop_requested()) {
            attempts_.erase(id);
            throw CancellationError();
        }
        // A free gate has an empty queue, because release() clears busy_ only when nobody waits;
        // taking it here overtakes no one.
        if (!busy_) {
            busy_ = true;
        } else {
            attempts_[id] = Attempt::waiting;
            waiters_.push_back(id);
            // The wait returns the predicate's last result, not whether a stop came, so a grant
            // made before the stop is seen still counts.
            const bool wasGranted = granted_.wait(lock, token, [&] { return attempts_.at(id) == Attempt::granted; });
            if (!wasGranted) {
                // Stopped while queued: leave the queue, the others keep their order.
                waiters_.erase(std::find(waiters_.begin(), waiters_.end(), id));
                attempts_.erase(id);
                throw CancellationError();
            }
        }
        attempts_.erase(id);
    }
    observe(checkpoint, Checkpoint::acquired);
}

void SerialGate::release() noexcept {
    {
        std::lock_guard lock(mutex_);
        // A release with no waiters only clears the flag, so repeating it on a free gate changes
        // nothing.
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        const auto next = waiters_.front();
        waiters_.pop_front();
        auto found = attempts_.find(next);
        if (found == attempts_.end() || found->second != Attempt::waiting) std::abort();  // broken invariant
        // busy_ stays true: the gate passes straight to the waiter.
        found->second = Attempt::granted;
    }
    // All waiters share one condition variable. Waking just one could pick a thread that wasn't
    // granted, which would sleep again and leave the new holder asleep.
    granted_.notify_all();
}

bool SerialGate::isBusy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

std::size_t SerialGate::attemptCount() const {
    std::lock_guard lock(mutex_);
    return attempts_.size();
}

std::size_t SerialGate::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

SerialGateHolder::SerialGateHolder(SerialGate& gate, std::stop_token token) : gate_(&gate) {
    gate.acquire(std::move(token));
}

SerialGateHolder::SerialGateHolder(SerialGateHolder&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

SerialGateHolder& SerialGateHolder::operator=(SerialGateHolder&& other) noexcept {
    if (this != &other) {
        // The gate held so far is released before the other one is taken over, or it would stay
        // busy with no holder.
        release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

void SerialGateHolder::release() noexcept {
    // The pointer is cleared as it is read, so a later release() or the destructor can't release a
    // gate that someone else holds by then.
    if (gate_) std::exchange(gate_, nullptr)->release();
}

}  // namespace velmarin
