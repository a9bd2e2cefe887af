#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/Clock.h"
#include "support/Logger.h"

namespace velmarin {

// Slows guessing of the shared secret without holding anyone's request: a
// request that must wait is answered at once with the time left (the caller
// answers 429 with Retry-After), and its secret is not checked.
//
// Per peer: the first `freeFailures` wrong secrets in a row cost nothing,
// then each further check waits one second after the last failure, twice as
// long after each later one, up to `longestDelay`. A right secret clears the
// peer. A peer is an IPv4 address or an IPv6 /64 (see remoteAddressGroup); a
// peer quiet for `forgetAfter` is forgotten, and at most `maximumAddresses`
// are kept (the stalest goes first).
//
// All peers together: failures fill a budget of `sharedFailures` that frees
// one place every `sharedRefill`; while it is full, peers whose secret has
// not matched within `trustFor` wait too, so guessing from many addresses
// is as slow as from a few. Peers that proved the secret are not held back
// by others' failures.
//
// Failures are logged, at most `loggedPerMinute` lines a minute; the next
// line logged says how many were left out. Any thread.
class RemoteSecretThrottle {
public:
    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds longestDelay{32};
    static constexpr std::chrono::minutes forgetAfter{15};
    static constexpr std::chrono::hours trustFor{24};
    static constexpr std::size_t maximumTrusted = 256;

    struct Limits {
        int freeFailures = 10;
        std::size_t maximumAddresses = 4096;
        int sharedFailures = 60;
        std::chrono::nanoseconds sharedRefill = std::chrono::seconds(1);
        int loggedPerMinute = 20;
    };

    explicit RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger = Logger("remote-server"));
    RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger, Limits limits);

    // How long `address` must wait before its secret is checked; none when
    // it may be checked now.
    std::optional<std::chrono::nanoseconds> retryAfter(const std::string& address) const;
    // The part of that wait due to the peer's own failures; zero when none.
    std::chrono::nanoseconds delay(const std::string& address) const;
    void failed(const std::string& address);
    void succeeded(const std::string& address);

private:
    struct Record {
        int failures = 0;
        Clock::TimePoint last;
    };
    std::chrono::nanoseconds delayLocked(const std::string& group, Clock::TimePoint now) const;
    double sharedLevelLocked(Clock::TimePoint now) const;
    void forgetStaleLocked(Clock::TimePoint now);
    // The line to log for this failure, or none when the minute's lines are spent.
    std::optional<std::string> logLineLocked(const std::string& address, int failures, Clock::TimePoint now);

    std::shared_ptr<const Clock> clock_;
    Logger logger_;
    Limits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, Record> records_;            // by peer
    std::map<std::string, Clock::TimePoint> trusted_;  // peers whose secret matched, and when
    double sharedLevel_ = 0;                           // failures in the shared budget
    Clock::TimePoint sharedAt_;                        // when that level was measured
    Clock::TimePoint logMinute_;                       // start of the logging minute
    int loggedThisMinute_ = 0;
    long leftOut_ = 0;  // failures not logged since the last line
};

}  // namespace velmarin
