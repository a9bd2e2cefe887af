#include "remote/RemoteSecretThrottle.h"

#include <algorithm>

namespace velmarin {

RemoteSecretThrottle::RemoteSecretThrottle(std::shared_ptr<const Clock> clock, std::shared_ptr<Sleeper> sleeper,
                                           Logger logger)
    : clock_(std::move(clock)), sleeper_(std::move(sleeper)), logger_(std::move(logger)) {}

std::chrono::nanoseconds RemoteSecretThrottle::delay(const std::string& address) const {
    std::scoped_lock lock(mutex_);
    const auto found = records_.find(address);
    if (found == records_.end() || found->second.failures < freeFailures) return {};
    if (clock_->now() - found->second.last > forgetAfter) return {};
    const int doublings = std::min(found->second.failures - freeFailures, 16);
    return std::min<std::chrono::nanoseconds>(firstDelay * (1LL << doublings), longestDelay);
}

void RemoteSecretThrottle::wait(const std::string& address, std::stop_token stop) {
    const auto due = delay(address);
    if (due > std::chrono::nanoseconds::zero()) sleeper_->sleep(due, std::move(stop));
}

void RemoteSecretThrottle::failed(const std::string& address) {
    int failures = 0;
    {
        std::scoped_lock lock(mutex_);
        const auto now = clock_->now();
        forgetStaleLocked(now);
        auto& record = records_[address];
        record.failures = std::min(record.failures + 1, 1'000'000);
        record.last = now;
        failures = record.failures;
    }
    std::string message = "A request from " + address + " had a wrong or missing shared secret (" +
                          std::to_string(failures) + " in a row)";
    if (failures >= freeFailures) message += "; its next requests are slowed down";
    logger_.notice(message + ".");
}

void RemoteSecretThrottle::succeeded(const std::string& address) {
    std::scoped_lock lock(mutex_);
    records_.erase(address);
}

void RemoteSecretThrottle::forgetStaleLocked(Clock::TimePoint now) {
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.last > forgetAfter; });
    while (records_.size() >= maximumAddresses) {
        const auto stalest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
        records_.erase(stalest);
    }
}

}  // namespace velmarin
