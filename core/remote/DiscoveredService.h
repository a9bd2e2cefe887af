#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "remote/DnsServiceDiscovery.h"
#include "support/Uuid.h"

namespace velmarin {

// One computer found by browsing, with what its TXT record says of it.
struct DiscoveredService {
    std::string name;                        // also its identity in lists
    std::map<std::string, std::string> txt;  // empty when it announced no TXT record
    DnsServiceName endpoint;                 // for resolving; not compared

    const std::string& id() const { return name; }
    // "id" as a UUID in either letter case.
    std::optional<Uuid> instanceID() const;
    // "v".
    std::optional<std::string> appVersion() const;
    // "p": an optional sign, then decimal digits only, within 64 bits.
    std::optional<std::int64_t> protocolVersion() const;

    friend bool operator==(const DiscoveredService& a, const DiscoveredService& b) {
        return a.name == b.name && a.txt == b.txt;
    }
};

// A TXT number: an optional sign, then decimal digits only, within 64 bits.
std::optional<std::int64_t> txtInteger(std::string_view text);

}  // namespace velmarin
