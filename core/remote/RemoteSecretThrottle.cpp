#include "remote/RemoteSecretThrottle.h"

#include <algorithm>

#include "remote/RemoteAddressGroup.h"

namespace velmarin {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

// Stalest first when a table is full.
template <typename Map, typename Time>
void evictStalest(Map& map, Time time) {
    const auto stalest = std::min_element(map.begin(), map.end(),
                                          [&](const auto& a, const auto& b) { return time(a) < time(b); });
    if (stalest != map.end()) map.erase(stalest);
}

}  // namespace

RemoteSecretThrottle::RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger)
    : RemoteSecretThrottle(std::move(clock), std::move(logger), Limits{}) {}

RemoteSecretThrottle::RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger, Limits limits)
    : clock_(std::move(clock)), logger_(std::move(logger)), limits_(limits) {
    sharedAt_ = logMinute_ = clock_->now();
}

std::chrono::nanoseconds RemoteSecretThrottle::delayLocked(const std::string& group, Clock::TimePoint now) const {
    const auto found = records_.find(group);
    if (found == records_.end() || found->second.failures < limits_.freeFailures) return {};
    if (now - found->second.last > forgetAfter) return {};
    const int doublings = std::min(found->second.failures - limits_.freeFailures, 16);
    const auto step = std::min<Nanoseconds>(firstDelay * (1LL << doublings), longestDelay);
    const auto due = found->second.last + step;
    return due > now ? Nanoseconds(due - now) : Nanoseconds::zero();
}

double RemoteSecretThrottle::sharedLevelLocked(Clock::TimePoint now) const {
    // A clock that went back frees nothing.
    const auto elapsed = std::max<Nanoseconds>(now - sharedAt_, Nanoseconds::zero());
    const double freed = static_cast<double>(elapsed.count()) / static_cast<double>(limits_.sharedRefill.count());
    return std::max(0.0, sharedLevel_ - freed);
}

std::chrono::nanoseconds RemoteSecretThrottle::delay(const std::string& address) const {
    std::scoped_lock lock(mutex_);
    return delayLocked(remoteAddressGroup(address), clock_->now());
}

std::optional<std::chrono::nanoseconds> RemoteSecretThrottle::retryAfter(const std::string& address) const {
    const std::string group = remoteAddressGroup(address);
    std::scoped_lock lock(mutex_);
    const auto now = clock_->now();
    Nanoseconds wait = delayLocked(group, now);
    const auto trusted = trusted_.find(group);
    if (trusted == trusted_.end() || now - trusted->second > trustFor) {
        const double over = sharedLevelLocked(now) - static_cast<double>(limits_.sharedFailures - 1);
        if (over > 0) {
            const auto refill = std::chrono::duration_cast<Nanoseconds>(
                std::chrono::duration<double, std::nano>(over * static_cast<double>(limits_.sharedRefill.count())));
            wait = std::max(wait, refill);
        }
    }
    if (wait <= Nanoseconds::zero()) return std::nullopt;
    return wait;
}

void RemoteSecretThrottle::failed(const std::string& address) {
    const std::string group = remoteAddressGroup(address);
    std::optional<std::string> line;
    {
        std::scoped_lock lock(mutex_);
        const auto now = clock_->now();
        sharedLevel_ = sharedLevelLocked(now) + 1;
        sharedAt_ = now;
        forgetStaleLocked(now);
        if (!records_.contains(group)) {
            while (!records_.empty() && records_.size() >= limits_.maximumAddresses) {
                evictStalest(records_, [](const auto& entry) { return entry.second.last; });
            }
        }
        auto& record = records_[group];
        record.failures = std::min(record.failures + 1, 1'000'000);
        record.last = now;
        line = logLineLocked(address, record.failures, now);
    }
    if (line) logger_.notice(*line);
}

void RemoteSecretThrottle::succeeded(const std::string& address) {
    const std::string group = remoteAddressGroup(address);
    std::scoped_lock lock(mutex_);
    records_.erase(group);
    if (!trusted_.contains(group) && trusted_.size() >= maximumTrusted) {
        evictStalest(trusted_, [](const auto& entry) { return entry.second; });
    }
    trusted_[group] = clock_->now();
}

void RemoteSecretThrottle::forgetStaleLocked(Clock::TimePoint now) {
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.last > forgetAfter; });
}

std::optional<std::string> RemoteSecretThrottle::logLineLocked(const std::string& address, int failures,
                                                               Clock::TimePoint now) {
    if (now - logMinute_ >= std::chrono::minutes(1) || now < logMinute_) {
        logMinute_ = now;
        loggedThisMinute_ = 0;
    }
    if (loggedThisMinute_ >= limits_.loggedPerMinute) {
        ++leftOut_;
        return std::nullopt;
    }
    ++loggedThisMinute_;
    std::string line = "A request from " + address + " had a wrong or missing shared secret (" +
                       std::to_string(failures) + " in a row)";
    if (failures >= limits_.freeFailures) line += "; its next requests are slowed down";
    line += ".";
    if (leftOut_ > 0) {
        line += " " + std::to_string(leftOut_) + (leftOut_ == 1 ? " earlier failure was" : " earlier failures were") +
                " not logged.";
        leftOut_ = 0;
    }
    return line;
}

}  // namespace velmarin
