/*
 * Keeps a sorted list of discovered services and a set of status flags in step with a running
 * browse operation. Reports from discovery are posted to the main queue and reach applyResults or
 * applyState only while the token in current_ is alive. Both write their fields through assign,
 * which notifies observers after each changed field, so an observer can run between two writes of
 * one report.
 */
#include "remote/ServiceBrowser.h"

#include <algorithm>

#include <arpa/inet.h>

#include "remote/AvahiServiceDiscovery.h"
#include "remote/LocalNetworkPermission.h"
#include "remote/ServiceAdvertiser.h"
#include "support/MainQueue.h"

namespace velmarin {

ServiceBrowser::ServiceBrowser(DnsServiceDiscovery& discovery, std::shared_ptr<MainQueue> mainQueue)
    : discovery_(discovery), mainQueue_(std::move(mainQueue)) {}

ServiceBrowser::~ServiceBrowser() {
    // The token goes first, so reports already queued find nothing to call.
    current_.reset();
    browser_.reset();
}

void ServiceBrowser::setOnChange(std::function<void(const std::vector<DiscoveredService>&)> onChange) {
    onChange_ = std::move(onChange);
}

Subscription ServiceBrowser::subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

template <class T>
void ServiceBrowser::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    observers_.notify();
}

void ServiceBrowser::start() {
    if (browser_) return;
    // Each start makes a new token, so a report queued by an earlier browser is dropped even when
    // a new one is running. The callbacks capture the queue and the weak token but not this, which
    // may be gone when they run.
    current_ = std::make_shared<ServiceBrowser*>(this);
    std::weak_ptr<ServiceBrowser*> weak = current_;
    auto queue = mainQueue_;
    auto started = discovery_.browse(
        ServiceAdvertiser::serviceType,
        [weak, queue](const std::vector<DnsBrowseResult>& results) {
            queue->post([weak, results] {
                if (auto self = weak.lock()) (*self)->applyResults(results);
            });
        },
        [weak, queue](DnsBrowseState state, int error) {
            queue->post([weak, state, error] {
                if (auto self = weak.lock()) (*self)->applyState(state, error);
            });
        });
    ++starts_;
    if (started.operation) {
        browser_ = std::move(started.operation);
    } else {
        // A browser that could not even be made counts as one that failed.
        browser_ = std::make_unique<DnsServiceOperation>();
        applyState(DnsBrowseState::failed, started.error);
    }
}

// The emptied list reaches observers but not onChange_, which is called for result reports alone.
void ServiceBrowser::stop() {
    current_.reset();
    browser_.reset();
    assign(isBrowsing_, false);
    assign(isDenied_, false);
    assign(isDaemonDown_, false);
    assign(services_, {});
}

void ServiceBrowser::applyResults(const std::vector<DnsBrowseResult>& results) {
    std::vector<DiscoveredService> list;
    list.reserve(results.size());
    for (const auto& result : results) {
        DiscoveredService service;
        service.name = result.service.name;
        if (result.txt) service.txt = ServiceAdvertiser::parseTXT(*result.txt);
        service.endpoint = result.service;
        list.push_back(std::move(service));
    }
    // Names are UTF-8, whose byte order is code-point order.
    std::stable_sort(list.begin(), list.end(),
                     [](const DiscoveredService& a, const DiscoveredService& b) { return a.name < b.name; });
    assign(services_, list);
    // Passes the local list, not services_, which an observer notified by the line above may have
    // changed, for example by calling stop().
    if (onChange_) onChange_(list);
}

void ServiceBrowser::applyState(DnsBrowseState state, int error) {
    switch (state) {
    case DnsBrowseState::ready:
        assign(isDenied_, false);
        assign(isDaemonDown_, false);
        assign(lastError_, std::optional<std::string>());
        // Set last, so an observer that is told browsing began finds the error and its flags
        // already cleared.
        assign(isBrowsing_, true);
        break;
    case DnsBrowseState::waiting:
    case DnsBrowseState::failed:
        assign(isDenied_, LocalNetworkPermission::isDenied(error));
        assign(isDaemonDown_, LocalNetworkPermission::isDaemonDown(error));
        assign(lastError_, std::optional<std::string>("Service discovery failed: " + avahiErrorText(error) + "."));
        // Waiting leaves isBrowsing_ as it was: a browser that was ready stays browsing while it
        // waits, and one that never was ready stays not browsing.
        if (state == DnsBrowseState::failed) assign(isBrowsing_, false);
        break;
    case DnsBrowseState::cancelled: assign(isBrowsing_, false); break;
    case DnsBrowseState::setup: break;
    }
}

std::string ServiceBrowser::hostString(std::string_view host) {
    const std::string text(host);
    const auto percent = text.find('%');
    // Tested without the suffix, because inet_pton does not accept one. With no "%" in the text,
    // percent is npos and substr takes it all.
    const std::string address = text.substr(0, percent);
    // 16 bytes hold an IPv6 address, the larger of the two; the parsed bytes are not used, just
    // whether parsing worked.
    unsigned char buffer[16];
    if (inet_pton(AF_INET, address.c_str(), buffer) == 1) return address;
    if (inet_pton(AF_INET6, address.c_str(), buffer) == 1) {
        std::string escaped;
        // Runs over the full text, so the suffix stays: "%eth0" at the end becomes "%25eth0"
        // before the closing bracket.
        for (const char c : text) {
            if (c == '%') {
                escaped += "%25";
            } else {
                escaped.push_back(c);
            }
        }
        return "[" + escaped + "]";
    }
    return text;
}

}  // namespace velmarin
