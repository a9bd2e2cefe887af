/*
 * Reduces a peer's address to a text that can serve as a key: the single host, the network one
 * host holds, or the wider block. All three functions first try to read IPv6, then treat IPv4
 * mapped into IPv6 as plain IPv4 and link-local addresses by their interface. They share no state.
 */
#include "remote/RemoteAddressGroup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

namespace velmarin {
namespace {

struct Parsed {
    in6_addr six{};
    std::string zone;  // with its "%", or empty
};

// inet_pton needs a terminated string; a zone ("fe80::1%eth0") is parsed apart.
std::optional<Parsed> parseSix(std::string_view address) {
    const auto percent = address.find('%');
    const std::string text(address.substr(0, percent));
    Parsed parsed;
    if (text.find(':') == std::string::npos || ::inet_pton(AF_INET6, text.c_str(), &parsed.six) != 1) {
        return std::nullopt;
    }
    if (percent != std::string_view::npos) parsed.zone = std::string(address.substr(percent));
    return parsed;
}

std::string textOf(const in6_addr& six) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &six, text, sizeof text);
    return text;
}

std::string mappedFour(const in6_addr& six) {
    char four[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, six.s6_addr + 12, four, sizeof four);
    return four;
}

}  // namespace

std::string remoteAddressGroup(std::string_view address) {
    auto parsed = parseSix(address);
    if (!parsed) return std::string(address);
    if (IN6_IS_ADDR_V4MAPPED(&parsed->six)) return mappedFour(parsed->six);
    if (IN6_IS_ADDR_LINKLOCAL(&parsed->six)) return textOf(parsed->six) + parsed->zone;
    // Clears the host half, so 2001:db8:1:2::abcd becomes "2001:db8:1:2::/64".
    std::memset(parsed->six.s6_addr + 8, 0, 8);
    return textOf(parsed->six) + "/64";
}

std::string remoteAddressBlock(std::string_view address) {
    in_addr four{};
    auto parsed = parseSix(address);
    if (!parsed) {
        // Plain IPv4 must be parsed here, unlike in the other two functions, because its last byte
        // is cleared below.
        if (::inet_pton(AF_INET, std::string(address).c_str(), &four) != 1) return std::string(address);
    } else if (IN6_IS_ADDR_V4MAPPED(&parsed->six)) {
        std::memcpy(&four, parsed->six.s6_addr + 12, sizeof four);
    } else if (IN6_IS_ADDR_LINKLOCAL(&parsed->six)) {
        return "fe80::/64" + parsed->zone;
    } else {
        // 56 bits are 7 bytes, so the other 9 are cleared: 2001:db8:1:2ff::1 becomes
        // "2001:db8:1:200::/56".
        std::memset(parsed->six.s6_addr + 7, 0, 9);
        return textOf(parsed->six) + "/56";
    }
    reinterpret_cast<unsigned char*>(&four)[3] = 0;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &four, text, sizeof text);
    return std::string(text) + "/24";
}

std::string remoteHostAddress(std::string_view address) {
    const auto parsed = parseSix(address);
    if (!parsed) return std::string(address);
    if (IN6_IS_ADDR_V4MAPPED(&parsed->six)) return mappedFour(parsed->six);
    // A zone means something only on a link-local address.
    return textOf(parsed->six) + (IN6_IS_ADDR_LINKLOCAL(&parsed->six) ? parsed->zone : std::string());
}

}  // namespace velmarin
