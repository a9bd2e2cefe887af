/*
 * Implements waits that a stop token can end, in real time or under a test's control. A system
 * sleep blocks on a condition variable until its deadline. A recording sleep notes the duration,
 * runs the callback, may park itself in a shared list until it is released, and last advances the
 * manual clock. One mutex guards the recorder's changing state, and one condition variable serves
 * both the parked sleeps and the threads waiting for them to arrive.
 */
#include "support/Clock.h"

#include <algorithm>

#include "support/CancellationError.h"

namespace velmarin {

void SystemSleeper::sleep(Duration duration, std::stop_token token) {
    if (token.stop_requested()) throw CancellationError();
    if (duration <= Duration::zero()) return;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The predicate is false so only the deadline or a stop ends the wait.
    woken.wait_until(lock, token, deadline, [] { return false; });
    // The wait's own result is ignored; the token decides, so a stop that coincides with the
    // deadline still counts as cancellation.
    if (token.stop_requested()) throw CancellationError();
}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(TimePoint time) {
    std::lock_guard lock(mutex_);
    now_ = time;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<Clock::TimePoint::duration>(by);
}

void RecordingSleeper::sleep(Duration duration, std::stop_token token) {
    std::function<void(Duration)> callback;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
        // Copied under the lock but called after it is released, so the callback may itself call
        // release() or setHolding() without deadlocking on mutex_.
        callback = onSleep_;
    }
    if (callback) callback(duration);
    if (token.stop_requested()) throw CancellationError();

    std::unique_lock lock(mutex_);
    if (holding_) {
        // Lives on this stack frame while held_ keeps a pointer to it, so the entry must be erased
        // before the function leaves, including by the throw below.
        Held held{token};
        held_.push_back(&held);
        changed_.notify_all();
        changed_.wait(lock, token, [&] { return held.released; });
        held_.erase(std::find(held_.begin(), held_.end(), &held));
        changed_.notify_all();
        if (!held.released) throw CancellationError();
    }
    lock.unlock();
    if (clock_ && duration > Duration::zero()) clock_->advance(duration);
}

std::vector<Sleeper::Duration> RecordingSleeper::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void RecordingSleeper::onSleep(std::function<void(Duration)> callback) {
    std::lock_guard lock(mutex_);
    onSleep_ = std::move(callback);
}

void RecordingSleeper::setHolding(bool holding) {
    std::lock_guard lock(mutex_);
    holding_ = holding;
}

void RecordingSleeper::release() {
    std::lock_guard lock(mutex_);
    // A stopped sleep may not have woken yet; releasing it too would let a
    // cancelled wait pass its time.
    for (auto* held : held_) held->released = held->released || !held->token.stop_requested();
    changed_.notify_all();
}

void RecordingSleeper::waitUntilHeld(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return static_cast<std::size_t>(std::ranges::count_if(
                   held_, [](const Held* held) { return !held->released && !held->token.stop_requested(); })) >= count;
    });
}

std::size_t RecordingSleeper::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

}  // namespace velmarin
