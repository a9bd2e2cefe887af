#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "remote/DnsServiceDiscovery.h"

namespace velmarin {

// Announces this computer's worker service on the local network for as long as
// it lives (or until stop()). Created, updated, subscribed and stopped from the
// main thread; results arrive on the discovery thread.
class ServiceAdvertiser {
public:
    using Txt = std::map<std::string, std::string>;

    // The latest word from the daemon about the registration.
    struct Registration {
        enum class Case { pending, registered, failed };
        Case state = Case::pending;
        std::string name;  // registered: the name the service stands under
        int code = 0;      // failed: the daemon's error code

        static Registration pending() { return {}; }
        static Registration registered(std::string name) { return {Case::registered, std::move(name), 0}; }
        static Registration failed(int code) { return {Case::failed, {}, code}; }
        bool operator==(const Registration&) const = default;
    };

    static constexpr const char* serviceType = "_velmarin._tcp";

    // Registers `name` on `port` with the given TXT values. Throws
    // DiscoveryError::registration when the daemon refuses at once. A daemon
    // that can't be reached is no exception: the advertiser starts with that
    // `failed` result and announces nothing. A name taken on the network is
    // not an error either: the service is announced under another name, which
    // a later `registered` result carries.
    ServiceAdvertiser(DnsServiceDiscovery& discovery, std::string name, std::uint16_t port, const Txt& txt);
    // Withdraws the announcement, as stop() does.
    ~ServiceAdvertiser();
    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    const std::string& name() const { return name_; }
    std::uint16_t port() const { return port_; }
    Registration registration() const;

    // Makes `handler` the one subscriber. A result already known reaches it at
    // once on this thread; later ones on the discovery thread, where it must
    // not call back into this advertiser (hop to the main thread first).
    void onRegistration(std::function<void(const Registration&)> handler);

    // Replaces the announced TXT record; nothing once stopped.
    void update(const Txt& txt);
    // Withdraws the announcement; no result arrives after it returns.
    // Idempotent. Never from the handler.
    void stop();

    // The TXT record of `txt`: entries in key order, each a length byte and
    // "key=value" cut to 255 bytes.
    static std::vector<std::uint8_t> txtRecord(const Txt& txt);
    // Reads a TXT record; a zero length byte or an entry that runs past the end
    // ends the reading, a later duplicate key wins.
    static Txt parseTXT(const std::vector<std::uint8_t>& record);

private:
    void received(const DnsRegistrationReply& reply);

    // Shared with the discovery thread; the registration is ended before this
    // goes, so no reply can reach a destroyed advertiser.
    struct State {
        std::mutex mutex;
        Registration registration;
        std::function<void(const Registration&)> handler;
    };

    std::string name_;
    std::uint16_t port_;
    std::shared_ptr<State> state_;
    std::mutex referenceMutex_;  // the registration is never used from two threads at once
    std::unique_ptr<DnsServiceRegistration> reference_;
};

}  // namespace velmarin
