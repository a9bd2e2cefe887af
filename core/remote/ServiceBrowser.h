#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/DiscoveredService.h"
#include "remote/DnsServiceDiscovery.h"
#include "support/Subscription.h"

namespace velmarin {

class MainQueue;

// Finds the other computers that serve jobs. Used on the main thread only:
// discovery reports are posted there, and a report of a browser that has been
// stopped since is dropped.
// Threads: main thread only.
class ServiceBrowser {
public:
    ServiceBrowser(DnsServiceDiscovery& discovery, std::shared_ptr<MainQueue> mainQueue);
    // Stops browsing.
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

    // Sorted by name.
    const std::vector<DiscoveredService>& services() const { return services_; }
    // Reached the ready state and has not failed or been stopped since.
    bool isBrowsing() const { return isBrowsing_; }
    // The text of the last waiting or failed state; cleared by the ready state.
    const std::optional<std::string>& lastError() const { return lastError_; }
    // That error means discovery is not available here (LocalNetworkPermission).
    bool isDenied() const { return isDenied_; }
    // That error is the daemon not running (LocalNetworkPermission); a browser
    // waits for it and resumes by itself.
    bool isDaemonDown() const { return isDaemonDown_; }
    // How many times start() created a browser.
    int starts() const { return starts_; }

    // Receives every results report, also one equal to the last.
    void setOnChange(std::function<void(const std::vector<DiscoveredService>&)> onChange);
    // Called after services, isBrowsing, lastError, isDenied or isDaemonDown changed value.
    Subscription subscribe(std::function<void()> observer);

    // Starts browsing unless a browser exists (running, waiting or failed).
    void start();
    // Stops browsing and empties the list; lastError stays.
    void stop();

    // The host as it can stand in a URL: an IPv4 address without its
    // interface suffix, an IPv6 address in brackets with "%" written "%25",
    // anything else unchanged.
    static std::string hostString(std::string_view host);

    // What a browser report or state does to the list and the flags; the
    // discovery thread's reports arrive here through the main queue.
    void applyResults(const std::vector<DnsBrowseResult>& results);
    void applyState(DnsBrowseState state, int error);

private:
    template <class T>
    void assign(T& field, T value);

    DnsServiceDiscovery& discovery_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::vector<DiscoveredService> services_;
    bool isBrowsing_ = false;
    std::optional<std::string> lastError_;
    bool isDenied_ = false;
    bool isDaemonDown_ = false;
    int starts_ = 0;
    std::function<void(const std::vector<DiscoveredService>&)> onChange_;
    Subscribers<> observers_;
    std::unique_ptr<DnsServiceOperation> browser_;
    // Reports hold this weakly: a stopped browser's or a gone object's are dropped.
    std::shared_ptr<ServiceBrowser*> current_;
};

}  // namespace velmarin
