/*
 * Picks computers for a job and reads typed addresses. choose is the head of the list candidates
 * builds, so the two can't disagree on the best one. parseAddress strips the text down to host and
 * port, then treats bracketed and plain hosts apart because a colon means different things in
 * them.
 */
#include "remote/RemoteSelection.h"

#include "remote/RemoteJobManifest.h"
#include "remote/RemoteProtocol.h"
#include "support/Text.h"

#include <algorithm>

namespace velmarin::RemoteSelection {
namespace {

// Digits with at most one leading plus: "+80" and "0080" both give 80, while an empty text or a
// lone "+" gives none. Zero is accepted.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested at each digit, so value never exceeds 655359 before the return and can't overflow
        // on a long input.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string withoutEvery(std::string text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

}  // namespace

std::vector<RemoteInstance> candidates(const RemoteJobManifest& manifest, const std::vector<RemoteInstance>& among) {
    std::vector<RemoteInstance> kept;
    for (const RemoteInstance& instance : among) {
        if (!instance.refusal(manifest)) kept.push_back(instance);
    }
    struct Keyed {
        std::int64_t score;
        std::string name;  // canonical form
        // Points into kept, which must not change until ordered is built.
        const RemoteInstance* instance;
    };
    // The score and the normalized name are worked out once per instance, not at each comparison.
    std::vector<Keyed> keyed;
    keyed.reserve(kept.size());
    for (const RemoteInstance& instance : kept)
        keyed.push_back({instance.powerScore(), text::toNFC(instance.name), &instance});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.name < b.name;  // UTF-8 byte order is code point order
    });
    std::vector<RemoteInstance> ordered;
    ordered.reserve(keyed.size());
    for (const Keyed& entry : keyed) ordered.push_back(*entry.instance);
    return ordered;
}

std::optional<RemoteInstance> choose(const RemoteJobManifest& manifest, const std::vector<RemoteInstance>& among) {
    auto found = candidates(manifest, among);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::optional<Address> parseAddress(std::string_view input) {
    // Stored and shown later: text that is not UTF-8 is no address.
    if (!text::isValidUtf8(input)) return std::nullopt;
    std::string cleaned = withoutEvery(text::trimmed(input), "https://");
    const auto first = cleaned.find_first_not_of('/');
    // Nothing but slashes, or nothing at all, is no address. Past this point cleaned has at least
    // one character, so front() is valid.
    if (first == std::string::npos) return std::nullopt;
    cleaned = cleaned.substr(first, cleaned.find_last_not_of('/') - first + 1);

    // Colons inside the brackets belong to the host, so the port is looked for only after the
    // closing one: "[::1]:5000" gives "[::1]" and 5000, and "[::1]x" is refused.
    if (cleaned.front() == '[') {
        const auto close = cleaned.find(']');
        if (close == std::string::npos) return std::nullopt;
        Address address{cleaned.substr(0, close + 1), remoteDefaultPort};
        const std::string_view rest = std::string_view(cleaned).substr(close + 1);
        if (rest.empty()) return address;
        if (rest.front() != ':') return std::nullopt;
        const auto port = portNumber(rest.substr(1));
        if (!port) return std::nullopt;
        address.port = *port;
        return address;
    }

    const auto colon = cleaned.find(':');
    if (colon == std::string::npos) return Address{cleaned, remoteDefaultPort};
    // A second colon outside brackets leaves it unclear where the port starts, so "::1" is
    // refused.
    if (cleaned.find(':', colon + 1) != std::string::npos) return std::nullopt;
    const std::string host = cleaned.substr(0, colon);
    const auto port = portNumber(std::string_view(cleaned).substr(colon + 1));
    // Both sides of the colon must be there: ":5000" and "host:" are refused, without falling back
    // to the default port.
    if (host.empty() || !port) return std::nullopt;
    return Address{host, *port};
}

void sortForDisplay(std::vector<RemoteInstance>& instances) {
    std::stable_sort(instances.begin(), instances.end(), [](const RemoteInstance& a, const RemoteInstance& b) {
        return text::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
}

}  // namespace velmarin::RemoteSelection
