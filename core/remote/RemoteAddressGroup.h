#pragma once

#include <string>
#include <string_view>

namespace velmarin {

// The part of a peer's address that one peer can be assumed to hold whole:
// an IPv4 address as it stands, an IPv6 address by its /64 network
// ("2001:db8:1:2::/64"), since one host is commonly given a whole /64 and can
// use any address in it. Text that is no address is returned unchanged. Pure;
// any thread.
std::string remoteAddressGroup(std::string_view address);

}  // namespace velmarin
