#pragma once

#include <memory>

#include "remote/DnsServiceDiscovery.h"
#include "remote/ServiceBrowser.h"
#include "remote/ServiceBrowsing.h"
#include "support/Clock.h"

namespace velmarin {

class MainQueue;

// The pool's service discovery over the daemon: browsing through a
// ServiceBrowser (main thread), resolving through the daemon's resolver.
// Threads: main thread only, except the resolves.
class DiscoveryBrowsing final : public ServiceBrowsing {
public:
    // `sleeper` times resolves out.
    DiscoveryBrowsing(std::shared_ptr<DnsServiceDiscovery> discovery, std::shared_ptr<MainQueue> mainQueue,
                      std::shared_ptr<Sleeper> sleeper);

    void start() override { browser_.start(); }
    void stop() override { browser_.stop(); }
    bool isDenied() const override { return browser_.isDenied(); }
    bool isDaemonDown() const override { return browser_.isDaemonDown(); }
    std::optional<std::string> lastError() const override { return browser_.lastError(); }
    void setOnChange(std::function<void(const std::vector<DiscoveredService>&)> onChange) override {
        browser_.setOnChange(std::move(onChange));
    }

    // The daemon's answer, the host as it can stand in a URL.
    HostAndPort resolve(const DnsServiceName& endpoint, std::chrono::seconds timeout, std::stop_token stop) override;
    // Resolves again and then proves the answer by opening a TCP connection
    // to it within what is left of the time; throws std::system_error when
    // nothing answers there.
    HostAndPort resolveByConnecting(const DnsServiceName& endpoint, std::chrono::seconds timeout,
                                    std::stop_token stop) override;

    const ServiceBrowser& browser() const { return browser_; }

private:
    std::shared_ptr<DnsServiceDiscovery> discovery_;
    std::shared_ptr<Sleeper> sleeper_;
    ServiceBrowser browser_;
};

}  // namespace velmarin
