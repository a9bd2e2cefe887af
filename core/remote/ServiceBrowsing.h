#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "remote/DiscoveredService.h"

namespace velmarin {

// What the pool of other computers needs of service discovery: a browser it
// starts and stops, that reports every complete list of services on the main
// thread and says when browsing is refused or fails, and two ways to turn a
// service's endpoint into a host and a port.
class ServiceBrowsing {
public:
    using HostAndPort = std::pair<std::string, std::uint16_t>;

    virtual ~ServiceBrowsing() = default;

    // Main thread. Starting a running browser does nothing.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Browsing was refused by the system.
    virtual bool isDenied() const = 0;
    // The refusal is the discovery daemon not running; browsing resumes by
    // itself once it runs.
    virtual bool isDaemonDown() const = 0;
    // The text of the last failure, until browsing works again.
    virtual std::optional<std::string> lastError() const = 0;
    // Receives every new complete list, on the main thread.
    virtual void setOnChange(std::function<void(const std::vector<DiscoveredService>&)> onChange) = 0;

    // Blocking, any thread; fail with an exception (cancellation when `stop`
    // is stopped). The discovery resolver first, then a connection.
    virtual HostAndPort resolve(const DnsServiceName& endpoint, std::chrono::seconds timeout, std::stop_token stop) = 0;
    virtual HostAndPort resolveByConnecting(const DnsServiceName& endpoint, std::chrono::seconds timeout,
                                            std::stop_token stop) = 0;
};

}  // namespace velmarin
