/*
 * Joins browsing and resolving over one shared discovery object. Both resolves ask ServiceResolver
 * for a host and port and return the host in URL form; the connecting one first opens a TCP
 * connection to the raw host, trying its addresses in turn until one accepts. A stop request ends
 * that attempt with CancellationError, other failures with std::system_error.
 */
#include "remote/DiscoveryBrowsing.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "remote/ServiceResolver.h"
#include "support/CancellationError.h"
#include "support/FileDescriptor.h"

namespace velmarin {

namespace {

// How often a connection attempt looks at its stop token.
constexpr int stopCheckMilliseconds = 100;

// Opens and closes one TCP connection to host:port within `timeout`.
void probe(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout, std::stop_token stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always a number in text form, so no service name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
        throw std::system_error(std::make_error_code(std::errc::host_unreachable), gai_strerror(error));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    // Stays the reported reason unless an address gives a more definite error; a later address
    // that merely times out does not replace it.
    std::error_code last = std::make_error_code(std::errc::timed_out);
    for (const addrinfo* address = found; address; address = address->ai_next) {
        FileDescriptor socketFd(
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol));
        if (socketFd.get() < 0) continue;
        if (::connect(socketFd.get(), address->ai_addr, address->ai_addrlen) == 0) return;
        // A non-blocking connect normally reports EINPROGRESS and finishes later; any other error
        // is final for this address.
        if (errno != EINPROGRESS) {
            last = std::error_code(errno, std::generic_category());
            continue;
        }
        // Waits in short slices to notice a stop request: 250 ms becomes polls of 100, 100 and 50.
        for (auto left = timeout.count(); left > 0; left -= stopCheckMilliseconds) {
            if (stop.stop_requested()) throw CancellationError();
            pollfd waiting{socketFd.get(), POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, stopCheckMilliseconds)));
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            // A refused connection also wakes the poll, so only SO_ERROR tells success from
            // failure.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(socketFd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) return;
            last = std::error_code(error, std::generic_category());
            break;
        }
    }
    // A stop that came during the last wait is still reported as a cancellation, not as an
    // unreachable host.
    if (stop.stop_requested()) throw CancellationError();
    throw std::system_error(last, "No answer from " + host + ":" + service);
}

}  // namespace

// The browser takes a reference to the discovery object, so discovery_ must be declared before
// browser_: it is then set first and released last.
DiscoveryBrowsing::DiscoveryBrowsing(std::shared_ptr<DnsServiceDiscovery> discovery,
                                     std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<Sleeper> sleeper)
    : discovery_(std::move(discovery)), sleeper_(std::move(sleeper)), browser_(*discovery_, std::move(mainQueue)) {}

ServiceBrowsing::HostAndPort DiscoveryBrowsing::resolve(const DnsServiceName& endpoint, std::chrono::seconds timeout,
                                                        std::stop_token stop) {
    const ResolvedHost resolved = ServiceResolver::resolve(*discovery_, endpoint, timeout, *sleeper_, stop);
    return {ServiceBrowser::hostString(resolved.host), resolved.port};
}

ServiceBrowsing::HostAndPort DiscoveryBrowsing::resolveByConnecting(const DnsServiceName& endpoint,
                                                                    std::chrono::seconds timeout,
                                                                    std::stop_token stop) {
    const ResolvedHost resolved = ServiceResolver::resolve(*discovery_, endpoint, timeout, *sleeper_, stop);
    // Uses the host as resolved, because the form made for URLs is not meant for getaddrinfo.
    probe(resolved.host, resolved.port, timeout, stop);
    return {ServiceBrowser::hostString(resolved.host), resolved.port};
}

}  // namespace velmarin
