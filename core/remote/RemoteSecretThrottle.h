#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/RemoteRecentKeys.h"
#include "remote/RemoteTrustedPeers.h"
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
// one place every `sharedRefill`, so guessing from many addresses is as slow
// as from a few. The last `keptForNewPeers` places are for peers of address
// blocks (remoteAddressBlock: an IPv4 /24, an IPv6 /56, a link) that sent no
// wrong secret within `forgetAfter`; peers of other blocks wait while only
// those are left, so guessers rotating through the addresses of their
// networks can't take them. Such marks are kept for their whole time, at most
// `maximumNetworks` of them (far more than the budget lets fail in that time);
// while that many are kept, a block not among them counts as one that failed.
// A peer of an unmarked block told to wait for want of room has the place it
// waits for kept for it (one block, one address, at most `keptForNewPeers` at
// once): its next try once the wait is over is checked, within
// `retryHeldFor`, ahead of blocks never seen; only its address is marked so.
// While the budget is full, every peer waits but those that proved the
// secret within a day from the same address (RemoteTrustedPeers, which may
// outlive this object). So guessing can't shut out a computer that proved
// the secret, nor, unless it comes from many networks, one of another
// network with the right secret; a new computer on the guessers' network
// waits until the guessing stops.
//
// While guessing holds the budget full, the log says so once and
// `onGuessing` is told (true, then false once it has been quiet for
// `guessingQuiet`); `guessing()` reads the same.
//
// Failures are logged, at most `loggedPerMinute` lines in any minute; the
// next line logged says how many were left out. Any thread.
class RemoteSecretThrottle {
public:
    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds longestDelay{32};
    static constexpr std::chrono::minutes forgetAfter{15};
    static constexpr std::chrono::minutes guessingQuiet{1};
    static constexpr std::chrono::seconds retryHeldFor{30};

    struct Limits {
        int freeFailures = 10;
        std::size_t maximumAddresses = 4096;
        std::size_t maximumNetworks = 32768;
        int sharedFailures = 60;
        int keptForNewPeers = 10;
        std::chrono::nanoseconds sharedRefill = std::chrono::seconds(1);
        int loggedPerMinute = 20;
    };

    explicit RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger = Logger("remote-server"));
    // `trusted`: the peers that proved the secret; kept in memory when none.
    RemoteSecretThrottle(std::shared_ptr<const Clock> clock, Logger logger, Limits limits,
                         std::shared_ptr<RemoteTrustedPeers> trusted = nullptr);

    // The peers that proved the secret.
    const std::shared_ptr<RemoteTrustedPeers>& trustedPeers() const noexcept { return trusted_; }

    // Called outside the lock on the thread of the request that changed it.
    void onGuessing(std::function<void(bool)> observer);
    // Whether guessing has held the budget full within `guessingQuiet`.
    bool guessing() const;
    // What the person at this computer is told meanwhile.
    static constexpr std::string_view guessingText =
        "Many wrong shared secrets are arriving. Computers that connected here in the last day are still served; "
        "another computer may have to wait until they stop, and longer if its secret is wrong, so copy the secret "
        "exactly.";

    // How long `address` must wait before its secret is checked; none when
    // it may be checked now.
    std::optional<std::chrono::nanoseconds> retryAfter(const std::string& address) const;
    // The part of that wait due to the peer's own failures; zero when none.
    std::chrono::nanoseconds delay(const std::string& address) const;
    void failed(const std::string& address);
    // `address` was told to wait `wait` (retryAfter) and its secret left unchecked.
    void refused(const std::string& address, std::chrono::nanoseconds wait);
    void succeeded(const std::string& address);

private:
    struct Record {
        int failures = 0;
        Clock::TimePoint last;
    };
    // A place kept for a peer told to wait.
    struct Retry {
        std::string host;   // remoteHostAddress
        std::string block;  // remoteAddressBlock
        Clock::TimePoint due;
    };
    std::chrono::nanoseconds delayLocked(const std::string& group, Clock::TimePoint now) const;
    double sharedLevelLocked(Clock::TimePoint now) const;
    // Whether `block` counts as one that sent wrong secrets lately.
    bool markedLocked(const std::string& block, Clock::TimePoint now) const;
    // The place kept for `host`, if any and not yet lapsed.
    std::vector<Retry>::iterator retryOfLocked(const std::string& host, Clock::TimePoint now);
    std::vector<Retry>::const_iterator retryOfLocked(const std::string& host, Clock::TimePoint now) const;
    // The line to log for this failure, or none when the minute's lines are spent.
    std::optional<std::string> logLineLocked(const std::string& address, int failures, Clock::TimePoint now);
    // Notes that `address`'s block sent a wrong secret now.
    void markBlockLocked(const std::string& address, Clock::TimePoint now);
    // Whether guessing holds the budget now, noting a change in `changed`.
    bool guessingLocked(Clock::TimePoint now, std::optional<bool>& changed);
    void tell(std::optional<bool> changed);

    std::shared_ptr<const Clock> clock_;
    Logger logger_;
    Limits limits_;
    mutable std::mutex mutex_;
    RemoteRecentRecord<Record> records_;  // by peer
    // By remoteAddressBlock: when a peer of it last failed, since the epoch.
    RemoteRecentKeys blocks_;
    std::vector<Retry> retries_;  // at most keptForNewPeers
    std::shared_ptr<RemoteTrustedPeers> trusted_;
    double sharedLevel_ = 0;                  // failures in the shared budget
    Clock::TimePoint sharedAt_;               // when that level was measured
    std::deque<Clock::TimePoint> logged_;     // lines of the last minute, oldest first
    long leftOut_ = 0;                        // failures not logged since the last line
    std::optional<Clock::TimePoint> fullAt_;  // when guessing last held the budget full
    bool guessing_ = false;                   // as last told
    std::function<void(bool)> onGuessing_;
};

}  // namespace velmarin
