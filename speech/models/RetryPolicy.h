#pragma once

#include "speech/SpeechLog.h"
#include "support/Clock.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmarin::RetryPolicy {

// Thrown by an operation in place of `underlying` when the server said how
// long to wait. Exists only inside withRetry, which always unwraps it.
class RetryAfterHint : public std::exception {
public:
    RetryAfterHint(std::exception_ptr underlying, double retryAfter);
    const std::exception_ptr& underlying() const noexcept { return underlying_; }
    // Seconds the server asked for.
    double retryAfter() const noexcept { return retryAfter_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::exception_ptr underlying_;
    double retryAfter_;
    std::string text_;
};

// A transient failure: a network failure worth trying again, a rate limit, a
// stall, an artifact refused, an HTTP 5xx. Never a cancellation.
bool isRetryable(const std::exception_ptr& error) noexcept;
// A stopped operation, also when it is the underlying error of another.
bool isCancellation(const std::exception_ptr& error) noexcept;

namespace detail {
// After attempt `attempt` failed with `error` (unwrapped in place): the wait
// before the next attempt, or none when the error is to be thrown. Logs the
// retry warning.
std::optional<std::chrono::nanoseconds> delayAfter(std::exception_ptr& error, int attempt, int maxAttempts,
                                                   double minBackoff, std::string_view label, const Logger& logger);
}  // namespace detail

// Runs operation(attempt) for attempt = 1, 2, … up to maxAttempts (at least
// 1) and returns the first result. Between attempts it waits minBackoff ×
// 2^(attempt − 1) seconds, or the server's Retry-After hint when longer (a
// hint counts up to 30 s). A non-transient error, or any error of the last
// attempt, is thrown at once (unwrapped from a hint). A stop during a wait
// throws CancellationError.
template <class Operation>
auto withRetry(std::string_view label, int maxAttempts, double minBackoff, const Logger& logger, Sleeper& sleeper,
               std::stop_token stop, Operation&& operation) -> decltype(operation(1)) {
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr error;
        try {
            return operation(attempt);
        } catch (...) {
            error = std::current_exception();
        }
        const auto delay = detail::delayAfter(error, attempt, maxAttempts, minBackoff, label, logger);
        if (!delay) std::rethrow_exception(error);
        sleeper.sleep(*delay, stop);
    }
}

}  // namespace velmarin::RetryPolicy
