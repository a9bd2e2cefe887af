/*
 * Maps each error case to a fixed sentence for the user, which the constructor hands to the base
 * class as what() while keeping the case for comparison.
 */
#include "remote/RemoteTrustError.h"

namespace velmarin {

// text() has to be static: it runs for the base class, before `case_` is initialised.
RemoteTrustError::RemoteTrustError(Case errorCase) : std::runtime_error(text(errorCase)), case_(errorCase) {}

std::string RemoteTrustError::text(Case errorCase) {
    switch (errorCase) {
    case Case::invalidIdentity:
        return "This computer's network identity could not be loaded. Check keyring access and try again.";
    case Case::unpaired: return "Pair this computer before sending credentials or jobs.";
    case Case::certificateChanged:
        return "This computer's network identity has changed. Verify its pairing code on that computer and pair it "
               "again.";
    case Case::invalidPairingCode: return "Copy the full pairing code from the other computer's Settings › Network.";
    case Case::protocolMismatch: return "Update Velmarin on the other computer before pairing it.";
    }
    // Reached only by a value outside the enumerators; having no `default` lets compilers warn
    // when a new case lacks its text.
    return {};
}

}  // namespace velmarin
