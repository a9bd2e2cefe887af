/*
 * Measures one request's handling time against a limit, leaving out the intervals that excluding()
 * adds up.
 */
#include "remote/RemoteRequestBudget.h"

#include "support/CancellationError.h"

namespace velmarin {

// A null clock falls back to the system clock.
RemoteRequestBudget::RemoteRequestBudget(std::shared_ptr<const Clock> clock, std::chrono::nanoseconds limit,
                                         std::stop_token stop)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()), limit_(limit), stop_(std::move(stop)),
      started_(clock_->now()) {}

std::chrono::nanoseconds RemoteRequestBudget::spent() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->now() - started_) - excluded_;
}

void RemoteRequestBudget::check() const {
    // Time equal to the limit still passes.
    if (stop_.stop_requested() || spent() > limit_) throw CancellationError();
}

}  // namespace velmarin
