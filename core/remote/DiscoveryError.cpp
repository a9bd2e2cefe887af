/*
 * Builds each failure through a named factory that pairs its case with a fixed user text; a daemon
 * code is also put into the text, so lookup(-26) ends in "(dns-sd error -26)."
 */
#include "remote/DiscoveryError.h"

namespace velmarin {

DiscoveryError::DiscoveryError(Case errorCase, int code, const std::string& text)
    : std::runtime_error(text), case_(errorCase), code_(code) {}

DiscoveryError DiscoveryError::registration(int code) {
    return DiscoveryError(
        Case::registration, code,
        "Couldn't announce this Velmarin on the network (dns-sd error " + std::to_string(code) + ").");
}

DiscoveryError DiscoveryError::lookup(int code) {
    return DiscoveryError(
        Case::lookup, code,
        "Couldn't find that Velmarin's address on the network (dns-sd error " + std::to_string(code) + ").");
}

DiscoveryError DiscoveryError::unresolvable() {
    // Code 0 keeps all errors of this case equal.
    return DiscoveryError(Case::unresolvable, 0, "That Velmarin could not be reached.");
}

}  // namespace velmarin
