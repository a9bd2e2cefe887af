#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

// A service instance as discovery names it.
struct DnsServiceName {
    std::string name;
    std::string type;        // "_velmarin._tcp"
    std::string domain;      // "local" for the default domain
    int interfaceIndex = 0;  // 0: any interface
    // The address families it was found on; neither: not known, so both are asked.
    bool foundOnIPv4 = false;
    bool foundOnIPv6 = false;

    bool operator==(const DnsServiceName&) const = default;
};

// One reply about a registration.
struct DnsRegistrationReply {
    int error = 0;       // 0, or the daemon's error code
    bool added = false;  // the service now stands under `name`
    std::optional<std::string> name;
};

struct DnsBrowseResult {
    DnsServiceName service;
    std::optional<std::vector<std::uint8_t>> txt;  // the TXT record's bytes; none when not known
};

enum class DnsBrowseState { setup, ready, waiting, failed, cancelled };

// One reply of a resolve.
struct DnsResolveReply {
    int error = 0;
    std::optional<std::string> hostTarget;  // the host's name, perhaps with a final "."
    std::optional<std::string> address;     // its address, when the daemon looked it up
    std::uint16_t port = 0;                 // host byte order
    int interfaceIndex = 0;                 // where it answered; 0: not known
};

// One running operation with the discovery daemon. Destroying it ends the
// operation, and none of its callbacks runs after the destructor returns; so
// it must not be destroyed from inside one of its own callbacks.
class DnsServiceOperation {
public:
    virtual ~DnsServiceOperation() = default;
};

class DnsServiceRegistration : public DnsServiceOperation {
public:
    // Replaces the announced TXT record; a failure is not reported and the
    // previous record stays. Not from inside a callback of this registration.
    virtual void updateTxt(const std::vector<std::uint8_t>& record) = 0;
};

// The calls of DNS service discovery that announcing, browsing and resolving
// need. AvahiServiceDiscovery speaks to avahi-daemon; tests use fakes.
// Callbacks run on a thread of the implementation, one at a time per
// operation, and must not call back into that operation.
class DnsServiceDiscovery {
public:
    template <class Operation>
    struct Started {
        int error = 0;  // non-zero: nothing was started
        std::unique_ptr<Operation> operation;
    };

    virtual ~DnsServiceDiscovery() = default;

    // Announces `name` of `type` on `port` in the default domain on every
    // interface. A name taken on the network is replaced by one the daemon
    // side picks, which a later reply carries. An unreachable daemon is
    // reported through a reply, and the service is announced once it answers.
    virtual Started<DnsServiceRegistration> registerService(
        const std::string& name, const std::string& type, std::uint16_t port, const std::vector<std::uint8_t>& txt,
        std::function<void(const DnsRegistrationReply&)> onReply) = 0;

    // Browses the default domain for `type`. Every results report carries the
    // complete current set, each result with its TXT record when known.
    virtual Started<DnsServiceOperation> browse(const std::string& type,
                                                std::function<void(const std::vector<DnsBrowseResult>&)> onResults,
                                                std::function<void(DnsBrowseState, int error)> onState) = 0;

    // Looks up the host and port of one service, on each address family it
    // was found on, the address in the same family; replies until destroyed.
    // A failure is replied only once every family has failed.
    virtual Started<DnsServiceOperation> resolve(const DnsServiceName& service,
                                                 std::function<void(const DnsResolveReply&)> onReply) = 0;
};

}  // namespace velmarin
