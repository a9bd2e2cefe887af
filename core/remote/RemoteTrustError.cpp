#include "remote/RemoteTrustError.h"

namespace velmarin {

RemoteTrustError::RemoteTrustError(Case errorCase) : std::runtime_error(text(errorCase)), case_(errorCase) {}

std::string RemoteTrustError::text(Case errorCase) {
    switch (errorCase) {
    case Case::invalidIdentity:
        return "This Mac's network identity could not be loaded. Check Keychain access and try again.";
    case Case::unpaired: return "Pair this Mac before sending credentials or jobs.";
    case Case::certificateChanged:
        return "This Mac's network identity has changed. Verify its pairing code on that Mac and pair it again.";
    case Case::invalidPairingCode: return "Copy the full pairing code from the other Mac's Settings › Network.";
    case Case::protocolMismatch: return "Update Velmarin on the other Mac before pairing it.";
    }
    return {};
}

}  // namespace velmarin
