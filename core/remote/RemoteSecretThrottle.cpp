/*
 * Turns wrong secrets into waiting times, from a count per peer group, marks on address blocks and
 * one shared level that drains with time. retryAfter gives the verdict without changing anything;
 * the outcome then comes back through failed, succeeded or, for a request told to wait, refused.
 * Helpers ending in Locked expect mutex_ to be held and take the caller's clock reading, so one
 * decision rests on one instant. Logging and the observer run after the mutex is released.
 */
#include "remote/RemoteSecretThrottle.h"

#include <algorithm>
#include <utility>

#include "remote/RemoteAddressGroup.h"

namespace velmarin {
namespace {

using Nanoseconds = std::chrono::nanoseconds;

}  // namespace

RemoteSecretThrottle::RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger)
    : RemoteSecretThrottle(std::move(clock), std::move(logger), Limits{}) {}

RemoteSecretThrottle::RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger, Limits limits,
                                           std::shared_ptr<RemoteTrustedPeers> trusted)
    : clock_(std::move(clock)), logger_(std::move(logger)), limits_(limits),
      records_(limits.maximumAddresses, forgetAfter + Nanoseconds(1)),
      blocks_(limits.maximumNetworks, forgetAfter + Nanoseconds(1)), trusted_(std::move(trusted)) {
    // The clock parameter was moved from in the initializer list, so the member is used from here
    // on.
    if (!trusted_) trusted_ = std::make_shared<RemoteTrustedPeers>(clock_);
    sharedAt_ = clock_->now();
}

void RemoteSecretThrottle::onGuessing(std::function<void(bool)> observer) {
    std::scoped_lock lock(mutex_);
    onGuessing_ = std::move(observer);
}

bool RemoteSecretThrottle::guessing() const {
    std::scoped_lock lock(mutex_);
    // Turns false by the passing of time alone. The observer may hear of it later, since
    // guessingLocked runs only when a secret fails or succeeds.
    return fullAt_ && clock_->now() - *fullAt_ < guessingQuiet;
}

bool RemoteSecretThrottle::guessingLocked(Clock::TimePoint now, std::optional<bool>& changed) {
    // With the default limits this is 60 - 10 = 50, so a level of 49 or more counts as full. The
    // level drains continuously and is soon a fraction below 50 after reaching it; the margin of
    // one still counts that as full.
    const double full = static_cast<double>(limits_.sharedFailures - limits_.keptForNewPeers);
    if (sharedLevelLocked(now) >= full - 1) fullAt_ = now;
    // A clock set back to before fullAt_ ends the hold instead of stretching it.
    const bool held = fullAt_ && now - *fullAt_ < guessingQuiet && now >= *fullAt_;
    // guessing_ is the state last reported, so changed is filled only on a switch and a long burst
    // yields one message.
    if (held != guessing_) {
        guessing_ = held;
        changed = held;
    }
    return held;
}

// Must be called without mutex_, which it locks itself and which is not recursive.
void RemoteSecretThrottle::tell(std::optional<bool> changed) {
    if (!changed) return;
    if (*changed) {
        logger_.warning("Wrong shared secrets from many addresses fill this computer's limit. " +
                        std::string(guessingText));
    } else {
        logger_.notice("Wrong shared secrets have stopped arriving; every computer is served again.");
    }
    // The observer is copied under the lock and called outside it, so it may call back into this
    // object, for instance guessing(), without a deadlock.
    std::function<void(bool)> observer;
    {
        std::scoped_lock lock(mutex_);
        observer = onGuessing_;
    }
    if (observer) observer(*changed);
}

std::chrono::nanoseconds RemoteSecretThrottle::delayLocked(const std::string& group, Clock::TimePoint now) const {
    const auto* found = records_.find(group, now.time_since_epoch());
    if (found == nullptr || found->value.failures < limits_.freeFailures) return {};
    if (now - found->value.last > forgetAfter) return {};
    // With the defaults, 10 failures give 1 s, 11 give 2 s, 15 give 32 s, and more stay at 32 s.
    // The cap of 16 keeps the shift in range however high the count climbs. Time already passed is
    // taken off: 12 failures, the last 1 s ago, leave 3 s.
    const int doublings = std::min(found->value.failures - limits_.freeFailures, 16);
    const auto step = std::min<Nanoseconds>(firstDelay * (1LL << doublings), longestDelay);
    const auto due = found->value.last + step;
    return due > now ? Nanoseconds(due - now) : Nanoseconds::zero();
}

// The level as drained by now: 20 measured 5 s ago, with one place freed per second, reads as 15.
// A caller that stores the result must set sharedAt_ to the same instant, or the same time would
// be drained twice.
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

bool RemoteSecretThrottle::markedLocked(const std::string& block, Clock::TimePoint now) const {
    const Nanoseconds at = now.time_since_epoch();
    // A record full of networks that failed can't tell a new one from them.
    return blocks_.contains(block, at) || blocks_.full(at);
}

std::vector<RemoteSecretThrottle::Retry>::const_iterator RemoteSecretThrottle::retryOfLocked(
    const std::string& host, Clock::TimePoint now) const {
    // A place lapses by the same boundary that refused uses to erase it, so a lapsed entry still
    // in the list is never found here.
    return std::find_if(retries_.begin(), retries_.end(),
                        [&](const Retry& retry) { return retry.host == host && now <= retry.due + retryHeldFor; });
}

std::vector<RemoteSecretThrottle::Retry>::iterator RemoteSecretThrottle::retryOfLocked(const std::string& host,
                                                                                       Clock::TimePoint now) {
    // as_const picks the const overload, which does the search; without it this function would
    // call itself forever. The offset then turns the result into a mutable iterator.
    const auto found = std::as_const(*this).retryOfLocked(host, now);
    return retries_.begin() + (found - retries_.cbegin());
}

std::optional<std::chrono::nanoseconds> RemoteSecretThrottle::retryAfter(const std::string& address) const {
    const std::string group = remoteAddressGroup(address);
    // Asked before locking, so mutex_ is not held while another object is called.
    const bool trusted = trusted_->trusted(address);
    std::scoped_lock lock(mutex_);
    const auto now = clock_->now();
    Nanoseconds wait = delayLocked(group, now);
    const auto retry = retryOfLocked(remoteHostAddress(address), now);
    // A trusted peer skips both budget branches and waits only for its own failures.
    if (!trusted && retry != retries_.end()) {
        // Its place is kept: counted in the budget already.
        if (retry->due > now) wait = std::max<Nanoseconds>(wait, retry->due - now);
    } else if (!trusted) {
        // Networks that sent wrong secrets leave the last places to those that did not.
        const bool failedBefore = markedLocked(remoteAddressBlock(address), now);
        const int room = failedBefore ? limits_.sharedFailures - limits_.keptForNewPeers : limits_.sharedFailures;
        // With the defaults an unmarked block is checked up to a level of 59 and a marked one up
        // to 49. At 61.5 an unmarked block is 2.5 places over and waits 2.5 s, the time those
        // places take to drain.
        const double over = sharedLevelLocked(now) - static_cast<double>(room - 1);
        if (over > 0) {
            const auto refill = std::chrono::duration_cast<Nanoseconds>(
                std::chrono::duration<double, std::nano>(over * static_cast<double>(limits_.sharedRefill.count())));
            // The longer of the two waits counts, not their sum, since both run from now.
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
        const auto retry = retryOfLocked(remoteHostAddress(address), now);
        if (retry != retries_.end() && retry->due <= now) {
            retries_.erase(retry);  // its place was counted when it was kept
        } else {
            // Also taken by a peer whose kept place is not due yet: that place stays, and this
            // failure is counted on its own.
            sharedLevel_ = sharedLevelLocked(now) + 1;
            sharedAt_ = now;
        }
        // A full table forgets the peer whose last failure is oldest.
        const Nanoseconds at = now.time_since_epoch();
        if (!records_.contains(group, at) && records_.full(at)) records_.forgetStalest();
        // Stands in the log line if no record could be noted for the group.
        int failures = 1;
        if (auto* record = records_.note(group, at)) {
            // The ceiling keeps the count from overflowing; the delay stopped growing long before.
            record->value.failures = failures = std::min(record->value.failures + 1, 1'000'000);
            record->value.last = now;
        }
        line = logLineLocked(address, failures, now);
        markBlockLocked(address, now);
        guessingLocked(now, changed);
    }
    if (line) logger_.notice(*line);
    tell(changed);
}

void RemoteSecretThrottle::refused(const std::string& address, std::chrono::nanoseconds wait) {
    // Trusted peers never wait for room, so they need no kept place.
    if (trusted_->trusted(address)) return;
    const std::string host = remoteHostAddress(address);
    std::string block = remoteAddressBlock(address);
    std::scoped_lock lock(mutex_);
    const auto now = clock_->now();
    // Lapsed places go first, or they would count against the limit below and block new ones.
    std::erase_if(retries_, [&](const Retry& retry) { return now > retry.due + retryHeldFor; });
    // Only a wait for room, of a network that failed nothing, of an address
    // and a network without a kept place yet; the place it waits for is
    // counted as taken, so others that come meanwhile wait longer.
    if (retries_.size() >= static_cast<std::size_t>(std::max(limits_.keptForNewPeers, 0)) ||
        delayLocked(remoteAddressGroup(address), now) > Nanoseconds::zero() || markedLocked(block, now) ||
        std::any_of(retries_.begin(), retries_.end(),
                    [&](const Retry& retry) { return retry.host == host || retry.block == block; }))
        return;
    // With the defaults, a newcomer at level 60 is told 1 s. Counting its place raises the level
    // to 61, so the next newcomer at that moment is told 2 s. When the first one's due try fails,
    // failed does not count it again.
    sharedLevel_ = sharedLevelLocked(now) + 1;
    sharedAt_ = now;
    retries_.push_back({host, std::move(block), now + std::max(wait, Nanoseconds::zero())});
}

void RemoteSecretThrottle::markBlockLocked(const std::string& address, Clock::TimePoint now) {
    blocks_.note(remoteAddressBlock(address), now.time_since_epoch());
}

void RemoteSecretThrottle::succeeded(const std::string& address) {
    const std::string group = remoteAddressGroup(address);
    std::optional<bool> changed;
    {
        std::scoped_lock lock(mutex_);
        const auto now = clock_->now();
        // Only the peer's own count is cleared. The shared level and the mark on its block stay
        // until time removes them.
        records_.forget(group);
        const auto retry = retryOfLocked(remoteHostAddress(address), now);
        if (retry != retries_.end() && retry->due <= now) retries_.erase(retry);
        // Checked here too, so the end of guessing can be noticed on a right secret and not just
        // on the next wrong one.
        guessingLocked(now, changed);
    }
    trusted_->proved(address);
    tell(changed);
}

std::optional<std::string> RemoteSecretThrottle::logLineLocked(const std::string& address, int failures,
                                                               Clock::TimePoint now) {
    // Any minute, not only whole ones from the first line: a burst at the end
    // of one and the start of the next would pass twice the lines.
    while (!logged_.empty() && (now - logged_.front() >= std::chrono::minutes(1) || now < logged_.front())) {
        logged_.pop_front();
    }
    if (logged_.size() >= static_cast<std::size_t>(std::max(limits_.loggedPerMinute, 0))) {
        // Counted instead of logged; the next line that goes out reports the number and resets it.
        ++leftOut_;
        return std::nullopt;
    }
    logged_.push_back(now);
    std::string line = "A request from " + address + " had a wrong or missing shared secret (" +
                       std::to_string(failures) + " in a row)";
    // The same threshold as in delayLocked, so the line says this exactly when a delay begins to
    // apply.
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
