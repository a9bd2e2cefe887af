/*
 * Drives withRetry with scripted failures and a sleeper that records waits, so back-off is checked
 * without real delays. An operation throws the listed errors in turn, and the tests compare the
 * attempts, waits, warnings and final error it leads to. The last test asks the two classifiers
 * directly which errors may be retried and which mean cancellation. A server hint travels as a
 * wrapper around the real error, and the loop has to look inside it.
 */
#include "speech/models/RetryPolicy.h"

#include "SpeechLogCapture.h"
#include "speech/models/ModelDownloadError.h"
#include "support/CancellationError.h"
#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmarin {
namespace {

using namespace std::chrono_literals;
using RetryPolicy::RetryAfterHint;

// Takes the error by its concrete type, since make_exception_ptr stores the static type of its
// argument. Through a reference to a base class the derived part would be lost.
std::exception_ptr pointer(const auto& error) { return std::make_exception_ptr(error); }

std::exception_ptr rateLimit() {
    return pointer(ModelDownloadError::rateLimited(429, "Rate limited while downloading a (HTTP 429)"));
}

// Wraps an error together with the wait the server asked for, in seconds. The inner error stays
// reachable as an exception_ptr.
std::exception_ptr hint(std::exception_ptr error, double seconds) {
    return pointer(RetryAfterHint(std::move(error), seconds));
}

// Runs withRetry over an operation that fails with the given errors in turn
// and then succeeds with the attempt number.
struct RetryRun {
    // Null when the operation succeeded in the end.
    std::exception_ptr thrown;
    int result = 0;
    int attempts = 0;
    std::vector<Sleeper::Duration> waits;
    std::vector<std::string> warnings;
};

// With the defaults there are up to four attempts and the back-off starts at one second. An empty
// list of failures succeeds on the first attempt.
RetryRun retried(std::vector<std::exception_ptr> failures, int maxAttempts = 4, double minBackoff = 1) {
    testing::SpeechLogCapture log;
    RecordingSleeper sleeper;
    const Logger logger = speechLogger("DownloadUtils");
    RetryRun out;
    ::testing::internal::CaptureStderr();
    try {
        out.result = RetryPolicy::withRetry(
            "models/a.bin", maxAttempts, minBackoff, logger, sleeper, {}, [&](int attempt) {
                ++out.attempts;
                // Attempts count from 1 and go up by one without gaps.
                EXPECT_EQ(attempt, out.attempts);
                // Attempt n takes failure n - 1. With three failures, attempt 4 is past the list
                // and returns 4.
                if (static_cast<std::size_t>(attempt) <= failures.size())
                    std::rethrow_exception(failures[static_cast<std::size_t>(attempt) - 1]);
                return attempt;
            });
    } catch (...) {
        // Kept rather than passed on, so that a test can look at the waits and warnings of a
        // failed run as well.
        out.thrown = std::current_exception();
    }
    ::testing::internal::GetCapturedStderr();
    out.waits = sleeper.sleeps();
    out.warnings = log.messages(LogLevel::warning);
    return out;
}

// Tells whether the stored error is a ModelDownloadError by throwing it again, as an exception_ptr
// gives no other access to its type. The pointer must not be null, so callers check that first.
bool isDownloadError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(RetryPolicy, BacksOffExponentiallyAndReturnsTheFirstSuccess) {
    const RetryRun result = retried({rateLimit(),
                                     pointer(HttpError(HttpError::Kind::timedOut, "The request timed out.")),
                                     pointer(ModelDownloadError::stalled("models/a.bin", 120))});
    EXPECT_FALSE(result.thrown);
    EXPECT_EQ(result.result, 4);
    // The wait doubles from the minimum of one second: 1, 2, 4. The three failures are of
    // different kinds, so the doubling goes by attempt and not by type of error.
    EXPECT_EQ(result.waits, (std::vector<Sleeper::Duration>{1s, 2s, 4s}));
    ASSERT_EQ(result.warnings.size(), 3u);
    EXPECT_EQ(result.warnings[0],
              "Download attempt 1 for models/a.bin failed: Hugging Face rate limit encountered: Rate "
              "limited while downloading a (HTTP 429). Retrying in 1.0s.");
    EXPECT_EQ(result.warnings[1],
              "Download attempt 2 for models/a.bin failed: The request timed out. Retrying in 2.0s.");
}

// The wait is the larger of the back-off and the hint, with the hint limited to 30 s. On attempt 1
// the back-off is 1 s, so 3.25 s wins. On attempt 2 it is 2 s, so 0.5 s loses.
TEST(RetryPolicy, ServerHintLengthensTheWaitUpToThirtySeconds) {
    const struct {
        const char* name;
        std::vector<std::exception_ptr> failures;
        Sleeper::Duration lastWait;
        // Whether the warning credits the server. A hint equal to the back-off changes nothing and
        // gets no note.
        bool note;
    } cases[] = {
        {"hint of 45 s on attempt 1", {hint(rateLimit(), 45)}, 30s, true},
        {"hint of 0.5 s on attempt 2", {rateLimit(), hint(rateLimit(), 0.5)}, 2s, false},
        {"hint equal to the back-off", {rateLimit(), hint(rateLimit(), 2)}, 2s, false},
        {"hint of 3.25 s on attempt 1", {hint(rateLimit(), 3.25)}, 3250ms, true},
    };
    for (const auto& c : cases) {
        const RetryRun result = retried(c.failures);
        ASSERT_FALSE(result.thrown) << c.name;
        ASSERT_FALSE(result.waits.empty()) << c.name;
        // The last wait belongs to the failure with the hint. Earlier ones come from plain rate
        // limits that only move the attempt number on.
        EXPECT_EQ(result.waits.back(), c.lastWait) << c.name;
        EXPECT_EQ(result.warnings.back().find("(server Retry-After)") != std::string::npos, c.note)
            << result.warnings.back();
    }
    // The warning shows the limited wait of 30 s, not the 45 s the server asked for, and still
    // names the server as its source.
    EXPECT_NE(retried({hint(rateLimit(), 45)}).warnings[0].find("Retrying in 30.0s (server Retry-After)."),
              std::string::npos);
}

// Two reasons to stop: no attempts left, or an error that another try can't mend. A hint doesn't
// rescue a final error, because the error inside the wrapper decides.
TEST(RetryPolicy, GivesUpAtOnceOnTheLastAttemptOrAFinalError) {
    const struct {
        const char* name;
        std::vector<std::exception_ptr> failures;
        int maxAttempts;
        int attempts;
    } cases[] = {
        {"one attempt only", {hint(rateLimit(), 5)}, 1, 1},
        {"retryable error on the last attempt", {rateLimit(), rateLimit()}, 2, 2},
        {"hint around a final error", {hint(pointer(ModelDownloadError::modelNotFound("a.bin")), 5)}, 4, 1},
        {"markup page", {pointer(ModelDownloadError::htmlErrorResponse("a", "<html>"))}, 4, 1},
    };
    for (const auto& c : cases) {
        const RetryRun result = retried(c.failures, c.maxAttempts);
        ASSERT_TRUE(result.thrown) << c.name;
        EXPECT_EQ(result.attempts, c.attempts) << c.name;
        // Waits and warnings lie between attempts, so there is one fewer of each. The failure that
        // ends the loop is thrown without either.
        EXPECT_EQ(result.waits.size(), static_cast<std::size_t>(c.attempts - 1)) << c.name;
        EXPECT_EQ(result.warnings.size(), static_cast<std::size_t>(c.attempts - 1)) << c.name;
        // Never the wrapper.
        EXPECT_TRUE(isDownloadError(result.thrown)) << c.name;
    }
}

TEST(RetryPolicy, StopDuringAWaitEndsTheLoop) {
    testing::SpeechLogCapture log;
    RecordingSleeper sleeper;
    std::stop_source stop;
    // Requests the stop from inside the first wait, which makes the timing exact without a second
    // thread.
    sleeper.onSleep([&](Sleeper::Duration) { stop.request_stop(); });
    int attempts = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(RetryPolicy::withRetry("a", 4, 1, speechLogger("DownloadUtils"), sleeper, stop.get_token(),
                                        [&](int) -> int {
                                            // The operation fails each time, so an ignored stop
                                            // would show as four attempts. The caller must get
                                            // CancellationError, not the rate limit that led to
                                            // the wait.
                                            ++attempts;
                                            std::rethrow_exception(rateLimit());
                                        }),
                 CancellationError);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(attempts, 1);
}

TEST(RetryPolicy, TransientErrorsAreRetryable) {
    using Kind = HttpError::Kind;
    // No row is both retryable and a cancellation. For downloadFailed the cause decides: status
    // 503 may be retried, 404 and 600 may not, and a cancellation is found even two levels down.
    // The bare hint is not retryable in itself, so it has to be unwrapped before the question is
    // asked.
    const struct {
        const char* name;
        std::exception_ptr error;
        bool retryable;
        bool cancellation;
    } cases[] = {
        {"timed out", pointer(HttpError(Kind::timedOut, "t")), true, false},
        {"host not found", pointer(HttpError(Kind::dnsFailed, "t")), true, false},
        {"cannot connect", pointer(HttpError(Kind::cannotConnect, "t")), true, false},
        {"connection lost", pointer(HttpError(Kind::connectionLost, "t")), true, false},
        {"secure connection failed", pointer(HttpError(Kind::secureConnectionFailed, "t")), true, false},
        {"bad address", pointer(HttpError(Kind::invalidRequest, "t")), false, false},
        {"transfer cancelled", pointer(HttpCancelled()), false, true},
        {"task cancelled", pointer(CancellationError()), false, true},
        {"rate limited", rateLimit(), true, false},
        {"stalled", pointer(ModelDownloadError::stalled("a", 1)), true, false},
        {"invalid artifact", pointer(ModelDownloadError::invalidArtifact("a", "empty file")), true, false},
        {"HTTP 503", pointer(ModelDownloadError::downloadFailed("a", pointer(HttpStatusError(503)))), true, false},
        {"HTTP 404", pointer(ModelDownloadError::downloadFailed("a", pointer(HttpStatusError(404)))), false, false},
        {"HTTP 600", pointer(ModelDownloadError::downloadFailed("a", pointer(HttpStatusError(600)))), false, false},
        {"model not found", pointer(ModelDownloadError::modelNotFound("a")), false, false},
        {"offline", pointer(ModelDownloadError::networkDisabled("download(a)")), false, false},
        {"missing offline", pointer(ModelDownloadError::modelMissing("r", {})), false, false},
        {"invalid response", pointer(ModelDownloadError::invalidResponse()), false, false},
        {"bare hint", hint(rateLimit(), 1), false, false},
        {"file system", pointer(std::runtime_error("disk full")), false, false},
        {"cancellation two levels down",
         pointer(ModelDownloadError::downloadFailed(
             "a", pointer(ModelDownloadError::downloadFailed("b", pointer(HttpCancelled()))))),
         false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RetryPolicy::isRetryable(c.error), c.retryable) << c.name;
        EXPECT_EQ(RetryPolicy::isCancellation(c.error), c.cancellation) << c.name;
    }
}

}  // namespace
}  // namespace velmarin
