/*
 * Decides whether a failed attempt is repeated and how long to wait first. withRetry catches
 * whatever the operation throws and passes it to delayAfter, which unwraps a server hint, asks
 * isRetryable and returns a wait, or none when the loop must rethrow. An exception_ptr shows its
 * type only when thrown, so these functions rethrow it and sort it by catch clause.
 */
#include "speech/models/RetryPolicy.h"

#include "speech/models/ModelDownloadError.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/HttpClient.h"
#include "support/PointDecimal.h"

#include <algorithm>
#include <cmath>

namespace velmarin::RetryPolicy {

// The text is made from the member, not the parameter, which has been moved from by then. This
// relies on underlying_ being declared before text_.
RetryAfterHint::RetryAfterHint(std::exception_ptr underlying, double retryAfter)
    : underlying_(std::move(underlying)), retryAfter_(retryAfter), text_(errorText(underlying_, "retry later")) {}

bool isRetryable(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        using Kind = HttpError::Kind;
        const Kind kind = e.kind();
        return kind == Kind::timedOut || kind == Kind::dnsFailed || kind == Kind::cannotConnect ||
               kind == Kind::connectionLost || kind == Kind::secureConnectionFailed;
    } catch (const ModelDownloadError& e) {
        switch (e.kind()) {
        case ModelDownloadError::Kind::rateLimited:
        case ModelDownloadError::Kind::stalled:
        case ModelDownloadError::Kind::invalidArtifact: return true;
        case ModelDownloadError::Kind::downloadFailed:
            try {
                // Without an underlying error nothing is thrown, and control falls through to the
                // false below.
                if (e.underlying()) std::rethrow_exception(e.underlying());
            } catch (const HttpStatusError& status) {
                // A 503 is tried again, a 404 is not.
                return status.status() >= 500 && status.status() <= 599;
            } catch (const HttpError&) {
                // Recurses one level at most: the call ends in the HttpError clause above.
                return isRetryable(e.underlying());
            } catch (...) {}
            return false;
        default: return false;
        }
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr& error) noexcept {
    // Chains are finite: an error can only hold errors made before it.
    for (std::exception_ptr current = error; current;) {
        if (velmarin::isCancellation(current)) return true;
        std::exception_ptr next;
        try {
            std::rethrow_exception(current);
        } catch (const ModelDownloadError& e) {
            next = e.underlying();
        } catch (const RetryAfterHint& e) {
            next = e.underlying();
        } catch (const std::nested_exception& e) {
            // A null nested pointer ends the walk, as does an error of any other type, which
            // leaves `next` empty.
            next = e.nested_ptr();
        } catch (...) {}
        current = next;
    }
    return false;
}

namespace detail {

std::optional<std::chrono::nanoseconds> delayAfter(std::exception_ptr& error, int attempt, int maxAttempts,
                                                   double minBackoff, std::string_view label, const Logger& logger) {
    double hint = 0;
    try {
        std::rethrow_exception(error);
    } catch (const RetryAfterHint& wrapped) {
        hint = wrapped.retryAfter();
        // Must come before the retry test, which has no clause for a hint and would refuse it. The
        // caller's pointer changes too, so it rethrows the real error even when no attempt is
        // left.
        error = wrapped.underlying();
    } catch (...) {}
    if (attempt >= maxAttempts || !isRetryable(error)) return std::nullopt;
    // With minBackoff 1, attempt 3 backs off 4 s. A hint of 10 raises that to 10 s, a hint of 120
    // to 30 s, and a hint of 2 changes nothing.
    const double backoff = minBackoff * std::pow(2.0, attempt - 1);
    const double cappedHint = std::min(std::isnan(hint) ? 0.0 : hint, 30.0);
    const double delay = std::max(backoff, cappedHint);
    // Most descriptions are sentences already.
    std::string description = errorText(error, "unknown error");
    if (!description.ends_with('.')) description += '.';
    logger.warning("Download attempt " + std::to_string(attempt) + " for " + std::string(label) +
                   " failed: " + description + " Retrying in " + fixedDecimal(delay, 1) + "s" +
                   (backoff < cappedHint ? " (server Retry-After)" : "") + ".");
    // Whole nanoseconds toward zero; callers keep the back-off small.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(delay, 9.0e9) * 1e9));
}

}  // namespace detail
}  // namespace velmarin::RetryPolicy
