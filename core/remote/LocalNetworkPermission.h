#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velmarin {

// Tells apart the failures that mean "discovery or the local network is not
// available to us here" from ordinary network trouble, and says what to do.
// On Linux that is a stopped avahi-daemon, a daemon that refuses us, or a
// firewall refusing our connections.
namespace LocalNetworkPermission {

// A discovery error code that means the daemon is not there or refuses us.
bool isDenied(int discoveryCode) noexcept;
// One of those that means the daemon is not running (or just went away): our
// announcing and browsing carry on by themselves once it runs again.
bool isDaemonDown(int discoveryCode) noexcept;

// True when the error, or one of the four errors nested beneath it, is a
// connection that this computer's firewall refused (EPERM or EACCES from the
// system). The first error that carries a system error code decides.
bool refusedConnection(const std::exception_ptr& error) noexcept;

// "Linux refused the connection to <target> (firewall)".
std::string refusal(std::string_view target);

// Shown by the serving side when its announcement can't be made.
extern const std::string_view helperHint;
// Shown by the serving side while avahi-daemon is not running.
extern const std::string_view daemonDownHelperHint;
// Shown by the pool while browsing is unavailable.
extern const std::string_view controllerHint;
// Shown by the pool while avahi-daemon is not running.
extern const std::string_view daemonDownControllerHint;
// Shown by the pool while a computer it found was last refused by the firewall.
extern const std::string_view connectHint;

}  // namespace LocalNetworkPermission

}  // namespace velmarin
