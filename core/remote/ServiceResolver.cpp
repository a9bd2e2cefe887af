/*
 * Resolves a discovered service by letting three sources race into one shared box: the daemon's
 * reply, a timer thread and a stop request. resolve() starts the lookup, then blocks in value()
 * until the first record() fixes the outcome; later ones are dropped. A stop is recorded as an
 * ordinary failure and turned into CancellationError on the way out.
 */
#include "remote/ServiceResolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>
#include <stop_token>
#include <thread>

#include "support/CancellationError.h"

namespace velmarin {

void ResolveBox::record(const Outcome& outcome) {
    {
        std::lock_guard lock(mutex_);
        if (result_) return;
        result_ = outcome;
    }
    decided_.notify_all();
}

ResolvedHost ResolveBox::value(Sleeper::Duration timeout, Sleeper& sleeper) {
    std::unique_lock lock(mutex_);
    if (!result_) {
        // The timer records through the same mutex, so it is not held while the thread starts. An
        // outcome recorded in the gap is not lost, since the wait below tests result_ before
        // sleeping.
        lock.unlock();
        std::jthread timer([this, timeout, &sleeper](std::stop_token token) {
            try {
                sleeper.sleep(timeout, token);
            } catch (const CancellationError&) {
                return;  // the outcome came first
            }
            record(DiscoveryError::unresolvable());
        });
        lock.lock();
        decided_.wait(lock, [this] { return result_.has_value(); });
        // Joining with the mutex held would deadlock if the timer were just then waiting for it in
        // record().
        lock.unlock();
        timer.request_stop();
        timer.join();
        lock.lock();
    }
    if (const auto* host = std::get_if<ResolvedHost>(&*result_)) return *host;
    throw std::get<DiscoveryError>(*result_);
}

namespace ServiceResolver {

ResolveBox::Outcome outcome(const DnsResolveReply& reply) {
    // A reply without a host target fails even when its code is 0.
    if (reply.error != 0 || !reply.hostTarget) return DiscoveryError::lookup(reply.error);
    std::string host;
    if (reply.address) {
        host = *reply.address;
        // A link-local address is reached only through the interface it answered on.
        in6_addr v6{};
        if (reply.interfaceIndex > 0 && inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LINKLOCAL(&v6)) {
            char name[IF_NAMESIZE] = {};
            const auto index = static_cast<unsigned>(reply.interfaceIndex);
            // With interface 4 named en0, fe80::1 becomes fe80::1%en0, or fe80::1%4 when the index
            // has no name.
            host += "%" + (if_indextoname(index, name) ? std::string(name) : std::to_string(index));
        }
    } else {
        host = *reply.hostTarget;
        if (!host.empty() && host.back() == '.') host.pop_back();
    }
    return ResolvedHost{host, reply.port};
}

ResolvedHost resolve(DnsServiceDiscovery& discovery, const NetworkEndpoint& endpoint, Sleeper::Duration timeout,
                     Sleeper& sleeper, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    const auto* service = std::get_if<DnsServiceName>(&endpoint);
    if (!service) throw DiscoveryError::unresolvable();
    auto box = std::make_shared<ResolveBox>();
    // The callback shares ownership of the box, so a reply can't reach a destroyed one.
    auto started = discovery.resolve(*service, [box](const DnsResolveReply& reply) { box->record(outcome(reply)); });
    if (started.error != 0 || !started.operation) throw DiscoveryError::lookup(started.error);
    // Ending the lookup waits for a reply being handled; none comes after.
    struct Release {
        std::unique_ptr<DnsServiceOperation>& operation;
        ~Release() { operation.reset(); }
    } release{started.operation};
    // A stop decides the wait; what it recorded is never returned.
    std::stop_callback onStop(stop, [box] { box->record(DiscoveryError::unresolvable()); });
    try {
        return box->value(timeout, sleeper);
    } catch (const DiscoveryError&) {
        // Needed because a stop shows up here as unresolvable; a host recorded before the stop is
        // still returned.
        if (stop.stop_requested()) throw CancellationError();
        throw;
    }
}

}  // namespace ServiceResolver

}  // namespace velmarin
