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

RemoteSecretThrottle::RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger, Limits limits,
                                           std::shared_ptr<RemoteTrustedPeers> trusted)
    : clock_(std::move(clock)), logger_(std::move(logger)), limits_(limits), trusted_(std::move(trusted)) {
    if (!trusted_) trusted_ = std::make_shared<RemoteTrustedPeers>(clock_);
    sharedAt_ = clock_->now();
}

void RemoteSecretThrottle::onGuessing(std::function<void(bool)> observer) {
    std::scoped_lock lock(mutex_);
    onGuessing_ = std::move(observer);
}

bool RemoteSecretThrottle::guessing() const {
    std::scoped_lock lock(mutex_);
    return fullAt_ && clock_->now() - *fullAt_ < guessingQuiet;
}

bool RemoteSecretThrottle::guessingLocked(Clock::TimePoint now, std::optional<bool>& changed) {
    const double full = static_cast<double>(limits_.sharedFailures - limits_.keptForNewPeers);
    if (sharedLevelLocked(now) >= full - 1) fullAt_ = now;
    const bool held = fullAt_ && now - *fullAt_ < guessingQuiet && now >= *fullAt_;
    if (held != guessing_) {
        guessing_ = held;
        changed = held;
    }
    return held;
}

void RemoteSecretThrottle::tell(std::optional<bool> changed) {
    if (!changed) return;
    if (*changed) {
        logger_.warning("Wrong shared secrets from many addresses fill this computer's limit. " +
                        std::string(guessingText));
    } else {
        logger_.notice("Wrong shared secrets have stopped arriving; every computer is served again.");
    }
    std::function<void(bool)> observer;
    {
        std::scoped_lock lock(mutex_);
        observer = onGuessing_;
    }
    if (observer) observer(*changed);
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
    const bool trusted = trusted_->trusted(address);
    std::scoped_lock lock(mutex_);
    const auto now = clock_->now();
    Nanoseconds wait = delayLocked(group, now);
    if (!trusted) {
        // Networks that sent wrong secrets leave the last places to those that did not.
        const auto block = blocks_.find(remoteAddressBlock(address));
        const bool failedBefore = block != blocks_.end() && now - block->second <= forgetAfter;
        const int room = failedBefore ? limits_.sharedFailures - limits_.keptForNewPeers : limits_.sharedFailures;
        const double over = sharedLevelLocked(now) - static_cast<double>(room - 1);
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
    std::optional<bool> changed;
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
        markBlockLocked(address, now);
        guessingLocked(now, changed);
    }
    if (line) logger_.notice(*line);
    tell(changed);
}

void RemoteSecretThrottle::refused(const std::string& address) {
    std::scoped_lock lock(mutex_);
    const auto now = clock_->now();
    forgetStaleLocked(now);
    markBlockLocked(address, now);
}

void RemoteSecretThrottle::markBlockLocked(const std::string& address, Clock::TimePoint now) {
    std::string block = remoteAddressBlock(address);
    if (!blocks_.contains(block)) {
        while (!blocks_.empty() && blocks_.size() >= limits_.maximumAddresses) {
            evictStalest(blocks_, [](const auto& entry) { return entry.second; });
        }
    }
    blocks_[std::move(block)] = now;
}

void RemoteSecretThrottle::succeeded(const std::string& address) {
    const std::string group = remoteAddressGroup(address);
    std::optional<bool> changed;
    {
        std::scoped_lock lock(mutex_);
        records_.erase(group);
        guessingLocked(clock_->now(), changed);
    }
    trusted_->proved(address);
    tell(changed);
}

void RemoteSecretThrottle::forgetStaleLocked(Clock::TimePoint now) {
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.last > forgetAfter; });
    std::erase_if(blocks_, [&](const auto& entry) { return now - entry.second > forgetAfter; });
}

std::optional<std::string> RemoteSecretThrottle::logLineLocked(const std::string& address, int failures,
                                                               Clock::TimePoint now) {
    // Any minute, not only whole ones from the first line: a burst at the end
    // of one and the start of the next would pass twice the lines.
    while (!logged_.empty() && (now - logged_.front() >= std::chrono::minutes(1) || now < logged_.front())) {
        logged_.pop_front();
    }
    if (logged_.size() >= static_cast<std::size_t>(std::max(limits_.loggedPerMinute, 0))) {
        ++leftOut_;
        return std::nullopt;
    }
    logged_.push_back(now);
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
