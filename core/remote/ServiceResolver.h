#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "remote/DiscoveryError.h"
#include "remote/DnsServiceDiscovery.h"
#include "support/Clock.h"

namespace velmarin {

struct ResolvedHost {
    std::string host;
    std::uint16_t port = 0;  // host byte order
    bool operator==(const ResolvedHost&) const = default;
};

// An address given directly rather than a discovered service.
struct HostAndPort {
    std::string host;
    std::uint16_t port = 0;
};

using NetworkEndpoint = std::variant<DnsServiceName, HostAndPort>;

// Where a resolve's reply, its time-out and its waiting caller meet: the first
// outcome recorded is final, and the caller gets exactly that one.
class ResolveBox {
public:
    using Outcome = std::variant<ResolvedHost, DiscoveryError>;

    // Records the outcome unless one is already recorded. Any thread.
    void record(const Outcome& outcome);
    // The first outcome, returned at once when already recorded; otherwise
    // waits for one, recording `unresolvable` when `timeout` passes first on
    // `sleeper`. Throws the recorded DiscoveryError.
    ResolvedHost value(Sleeper::Duration timeout, Sleeper& sleeper);

private:
    std::mutex mutex_;
    std::condition_variable decided_;
    std::optional<Outcome> result_;
};

// Turns a discovered service into an address and port within a time limit.
namespace ServiceResolver {

// Blocks until a reply or the time-out. Throws DiscoveryError: unresolvable
// for an endpoint that is not a service or when no reply came in time;
// lookup with the daemon's code when the lookup failed. The host is the
// service's address when the daemon found one (a ".local" name needs a name
// service that knows multicast DNS), a link-local IPv6 one with "%" and its
// interface's name, else its host name without one final ".". A stop of
// `stop` ends the wait with CancellationError.
ResolvedHost resolve(DnsServiceDiscovery& discovery, const NetworkEndpoint& endpoint, Sleeper::Duration timeout,
                     Sleeper& sleeper, std::stop_token stop = {});

// What a reply of the daemon comes to.
ResolveBox::Outcome outcome(const DnsResolveReply& reply);

}  // namespace ServiceResolver

}  // namespace velmarin
