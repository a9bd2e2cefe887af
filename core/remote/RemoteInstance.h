#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "pipeline/RemoteJobKind.h"
#include "remote/DiscoveredService.h"
#include "remote/HardwareInfo.h"
#include "remote/RemoteStatus.h"
#include "support/Clock.h"
#include "support/Uuid.h"

namespace velmarin {

struct RemoteJobManifest;

// Another computer as the pool of other computers knows it: found by service
// discovery or entered by address, with what it last answered, whether it is
// paired and which kinds of job go to it. A plain value, compared field by
// field; the pool keeps its list on the main thread.
struct RemoteInstance {
    // The instance UUID's text once known; before that "manual:" and the
    // address, or "bonjour:" and the service name.
    std::string id;
    // The address text, the service name, or the name the computer gave itself.
    std::string name;
    std::optional<Uuid> instanceID;
    std::optional<std::string> serviceName;    // when found by discovery
    std::optional<DnsServiceName> endpoint;    // when found by discovery
    std::optional<std::string> manualAddress;  // "host:port", when entered by address
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::map<std::string, std::string> txt;         // announced values
    std::optional<RemoteStatus> status;             // the last status answer
    std::optional<Clock::TimePoint> lastSeen;       // when it last answered
    std::optional<Clock::TimePoint> lastPolled;     // when a poll last began; none: due at once
    std::optional<std::string> lastError;           // of the last failed poll, for people
    bool blockedByMacOS = false;                    // the system refused the last connection
    std::set<RemoteJobKind> sends;                  // the kinds this computer sends it
    std::optional<std::string> pairingFingerprint;  // the pinned certificate, once paired

    bool operator==(const RemoteInstance&) const = default;

    bool isPaired() const { return pairingFingerprint.has_value(); }
    bool isManual() const { return manualAddress.has_value(); }
    // "host:port" once both are known, else the manual address; for people
    // and logs: an IPv6 zone reads "%eth0", not the URL's "%25eth0".
    std::optional<std::string> address() const;
    // From the status, else from the TXT values "v" and "p".
    std::optional<std::string> appVersion() const;
    std::optional<std::int64_t> protocolVersion() const;
    // Has a status and no error since.
    bool isReachable() const;
    // Speaks this build's protocol.
    bool isCompatible() const;
    // Per the status, else per the TXT value "state".
    bool isBusy() const;
    std::optional<HardwareInfo> hardware() const;
    // The status hardware's power score; 0 without a status.
    std::int64_t powerScore() const;
    // "update" (it is older or speaks another protocol), "newer", or none.
    std::optional<std::string> versionNote() const;

    // None when a job of this kind may be sent to it now, else why not.
    std::optional<std::string> availability(RemoteJobKind kind) const;
    // None when it can take this very job, else why not.
    std::optional<std::string> refusal(const RemoteJobManifest& manifest) const;
};

}  // namespace velmarin
