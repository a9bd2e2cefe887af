#pragma once

#include <string>
#include <string_view>

namespace velmarin {

// The part of a peer's address that one peer can be assumed to hold whole:
// an IPv4 address as it stands, an IPv6 address by its /64 network
// ("2001:db8:1:2::/64"), since one host is commonly given a whole /64 and can
// use any address in it. A link-local address ("fe80::1%eth0") is its own
// group with its interface: every link has the same fe80::/64, shared by
// every host on it. Text that is no address is returned unchanged. Pure; any
// thread.
std::string remoteAddressGroup(std::string_view address);

// The address block one network commonly holds, for limits that many
// addresses of one network must share: IPv4 by its /24 ("192.0.2.0/24"),
// IPv6 by its /56 ("2001:db8:1:200::/56"), a link-local address by its link
// ("fe80::/64%eth0"), where any host can take as many addresses as it likes.
// Text that is no address is returned unchanged. Pure; any thread.
std::string remoteAddressBlock(std::string_view address);

// One address as one spelling: IPv4 (also when mapped into IPv6) as it
// stands, IPv6 in its canonical form, a link-local one with its interface.
// Text that is no address is returned unchanged. Pure; any thread.
std::string remoteHostAddress(std::string_view address);

}  // namespace velmarin
