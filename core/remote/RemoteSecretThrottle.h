#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "support/Clock.h"
#include "support/Logger.h"

namespace velmarin {

// Slows guessing of the shared secret, per peer address: the first
// `freeFailures` wrong secrets in a row cost nothing, then every further
// request that needs the secret waits before its check, one second after the
// tenth failure and twice as long after each later one, up to
// `longestDelay`. A right secret clears the address; an address quiet for
// `forgetAfter` is forgotten, and at most `maximumAddresses` are kept (the
// stalest goes first). Every failure is logged. Any thread.
class RemoteSecretThrottle {
public:
    static constexpr int freeFailures = 10;
    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds longestDelay{32};
    static constexpr std::chrono::minutes forgetAfter{15};
    static constexpr std::size_t maximumAddresses = 4096;

    RemoteSecretThrottle(std::shared_ptr<const Clock> clock, std::shared_ptr<Sleeper> sleeper,
                         Logger logger = Logger("remote-server"));

    // The wait due before the next check from `address`.
    std::chrono::nanoseconds delay(const std::string& address) const;
    // Waits that long; throws CancellationError when `stop` is stopped first.
    void wait(const std::string& address, std::stop_token stop);
    void failed(const std::string& address);
    void succeeded(const std::string& address);

private:
    struct Record {
        int failures = 0;
        Clock::TimePoint last;
    };
    void forgetStaleLocked(Clock::TimePoint now);

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<Sleeper> sleeper_;
    Logger logger_;
    mutable std::mutex mutex_;
    std::map<std::string, Record> records_;
};

}  // namespace velmarin
