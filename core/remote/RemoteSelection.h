#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote/RemoteInstance.h"

namespace velmarin {

struct RemoteJobManifest;

// Which other computers may take a job and in which order they are tried, the
// order in which they are listed, and the reading of an address the user
// typed. Pure functions.
namespace RemoteSelection {

struct Address {
    std::string host;  // a bracketed IPv6 host keeps its brackets
    std::uint16_t port = 0;

    bool operator==(const Address&) const = default;
};

// The instances without a refusal for the job, best first: higher power score
// first, then by name in plain character order (canonical form, case
// counts); ties keep their given order.
std::vector<RemoteInstance> candidates(const RemoteJobManifest& manifest, const std::vector<RemoteInstance>& among);
std::optional<RemoteInstance> choose(const RemoteJobManifest& manifest, const std::vector<RemoteInstance>& among);

// "host", "host:port", "[v6]" or "[v6]:port", with white space around, any
// "https://" and slashes at either end ignored; the port defaults to 47871.
// None when the text is not such an address (or not UTF-8).
std::optional<Address> parseAddress(std::string_view text);

// Sorts by name, locale-aware and case-insensitive; equal names keep their order.
void sortForDisplay(std::vector<RemoteInstance>& instances);

}  // namespace RemoteSelection
}  // namespace velmarin
