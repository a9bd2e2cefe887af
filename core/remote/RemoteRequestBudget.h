#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "support/Clock.h"

namespace velmarin {

// The time one request of the worker interface may spend being handled. Time
// spent waiting for the request body is left out: a large input arriving
// steadily over a slow link must not be cut off, and a body that stalls is
// ended by the socket's idle limit instead. Used by one request's thread.
class RemoteRequestBudget {
public:
    // Starts counting now. `stop` ends the request early (the service is
    // stopping).
    RemoteRequestBudget(std::shared_ptr<const Clock> clock, std::chrono::nanoseconds limit, std::stop_token stop = {});

    // Throws CancellationError once the handling time has passed the limit or
    // the request was stopped.
    void check() const;

    // Whether the request was stopped; the time is not looked at.
    bool stopped() const noexcept { return stop_.stop_requested(); }

    // Runs `reading` with its time left out of the count.
    template <typename Reading>
    auto excluding(Reading&& reading) {
        const auto began = clock_->now();
        struct Resume {
            RemoteRequestBudget& budget;
            Clock::TimePoint began;
            ~Resume() { budget.excluded_ += budget.clock_->now() - began; }
        } resume{*this, began};
        return reading();
    }

    // Handling time so far.
    std::chrono::nanoseconds spent() const;

private:
    std::shared_ptr<const Clock> clock_;
    std::chrono::nanoseconds limit_;
    std::stop_token stop_;
    Clock::TimePoint started_;
    std::chrono::nanoseconds excluded_{0};
};

}  // namespace velmarin
