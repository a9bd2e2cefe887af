/*
 * Sorts failures into those caused by avahi-daemon or a firewall and all others, and holds the
 * texts shown for them. Discovery problems arrive as Avahi codes and go through isDenied() and
 * isDaemonDown(); connection problems arrive as exceptions and go through refusedConnection(). The
 * functions keep no state.
 */
#include "remote/LocalNetworkPermission.h"

#include <cerrno>
#include <system_error>

#include <avahi-common/error.h>

namespace velmarin::LocalNetworkPermission {

const std::string_view helperHint =
    "Other computers can't find this computer automatically: avahi-daemon is not running or does not let "
    "Velmarin announce itself. Start it (systemctl start avahi-daemon) and check that the firewall lets service "
    "discovery through (UDP port 5353), then turn Accept jobs off and on. Other computers can still add this "
    "computer by its address.";

const std::string_view daemonDownHelperHint =
    "Other computers can't find this computer automatically: avahi-daemon is not running. Start it (systemctl "
    "start avahi-daemon): this computer announces itself again as soon as it runs. Other computers can still add "
    "this computer by its address.";

const std::string_view daemonDownControllerHint =
    "Velmarin can't find other Velmarins automatically: avahi-daemon is not running. Start it (systemctl start "
    "avahi-daemon): finding them resumes as soon as it runs. Computers added by their address keep working.";

const std::string_view controllerHint =
    "Velmarin can't find other Velmarins automatically: avahi-daemon is not running or does not let Velmarin "
    "browse. Start it (systemctl start avahi-daemon) and check that the firewall lets service discovery through "
    "(UDP port 5353), then Scan Now. Computers added by their address keep working.";

const std::string_view connectHint =
    "Linux is refusing Velmarin's connections to the local network, although it still finds the other "
    "Velmarins. Check that the firewall lets Velmarin connect to the other computers' port (47871 unless "
    "changed), then Scan Now.";

bool isDenied(int discoveryCode) noexcept {
    switch (discoveryCode) {
    case AVAHI_ERR_NO_DAEMON:
    case AVAHI_ERR_DISCONNECTED:
    case AVAHI_ERR_ACCESS_DENIED:
    case AVAHI_ERR_NOT_PERMITTED: return true;
    default: return false;
    }
}

// Every code accepted here is also accepted by isDenied(), so a caller that wants the narrower
// hint has to ask this first.
bool isDaemonDown(int discoveryCode) noexcept {
    return discoveryCode == AVAHI_ERR_NO_DAEMON || discoveryCode == AVAHI_ERR_DISCONNECTED;
}

namespace {

// Comparing with std::errc matches by meaning, so EPERM and EACCES are recognised in the system
// category as well as the generic one.
bool isFirewallRefusal(const std::error_code& code) {
    return code == std::errc::operation_not_permitted || code == std::errc::permission_denied;
}

}  // namespace

bool refusedConnection(const std::exception_ptr& error) noexcept {
    std::exception_ptr current = error;
    // Five rounds cover the error itself and four beneath it, which also bounds the work on a long
    // chain. A null pointer, at the start or at the end of the chain, gives false.
    for (int depth = 0; depth < 5 && current; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const std::system_error& systemError) {
            return isFirewallRefusal(systemError.code());
        } catch (const std::nested_exception& nested) {
            current = nested.nested_ptr();
        } catch (...) {
            return false;
        }
    }
    return false;
}

std::string refusal(std::string_view target) {
    return "Linux refused the connection to " + std::string(target) + " (firewall)";
}

}  // namespace velmarin::LocalNetworkPermission
