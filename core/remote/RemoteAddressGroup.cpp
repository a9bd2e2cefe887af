#include "remote/RemoteAddressGroup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace velmarin {

std::string remoteAddressGroup(std::string_view address) {
    // inet_pton needs a terminated string; a zone ("fe80::1%eth0") is no part of the group.
    const std::string text(address.substr(0, address.find('%')));
    in6_addr six{};
    if (text.find(':') == std::string::npos || ::inet_pton(AF_INET6, text.c_str(), &six) != 1) {
        return std::string(address);
    }
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        char four[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, six.s6_addr + 12, four, sizeof four);
        return four;
    }
    std::memset(six.s6_addr + 8, 0, 8);
    char prefix[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &six, prefix, sizeof prefix);
    return std::string(prefix) + "/64";
}

}  // namespace velmarin
