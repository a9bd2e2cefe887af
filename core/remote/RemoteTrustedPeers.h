#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/Clock.h"
#include "support/Logger.h"

namespace velmarin {

// The peers that proved the shared secret, each trusted for `trustFor` after
// its last proof. A peer is its address (remoteHostAddress; not its /64,
// which on a LAN is every host on it): the other computer sends nothing else
// that names it, and trust only spares a peer the waits that others' wrong
// secrets cause, never its own secret check, so a host that takes over a
// trusted address gains no access.
//
// With a file the list outlives restarts of serving and of the app. The file
// holds address groups and times only, nothing derived from the secret;
// it is replaced in one step, readable by its owner alone, rewritten for a
// peer at most once per `rewriteAfter`, and one that can't be read (also for
// want of permission) is moved aside (and logged) instead of being replaced.
// At most `maximumPeers` are kept: the one whose last proof is oldest goes
// first, every proof counting at once, written or not. Any thread.
class RemoteTrustedPeers {
public:
    static constexpr std::chrono::hours trustFor{24};
    static constexpr std::chrono::minutes rewriteAfter{10};
    static constexpr std::size_t maximumPeers = 256;
    static constexpr std::uintmax_t maximumFileBytes = 65536;

    // Kept in memory only.
    explicit RemoteTrustedPeers(std::shared_ptr<const Clock> clock);
    // Kept in `file`, read now.
    RemoteTrustedPeers(std::shared_ptr<const Clock> clock, std::filesystem::path file,
                       Logger logger = Logger("remote-server"));

    // Whether `address`'s group proved the secret within `trustFor`.
    bool trusted(const std::string& address) const;
    // `address`'s group proved the secret now.
    void proved(const std::string& address);
    // Forgets every peer (the secret changed).
    void clear();
    std::size_t count() const;

private:
    void load();
    // Proofs dated ahead of `now` (the clock was set back) become proofs made
    // now, in the file too: trust lasts a day from now, not from that date.
    void settleLocked(Clock::TimePoint now) const;
    void saveLocked() const;

    std::shared_ptr<const Clock> clock_;
    std::optional<std::filesystem::path> file_;
    Logger logger_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Clock::TimePoint> peers_;   // by address: the last proof
    mutable std::map<std::string, Clock::TimePoint> inFile_;  // by address: the proof last written
};

}  // namespace velmarin
