#pragma once

#include "support/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace velmarin {

// Another computer this one trusts: its instance UUID and the SHA-256 fingerprint
// of its TLS certificate, carried from that computer by a pairing code the user
// copies over.
struct RemotePairing {
    static constexpr std::string_view codePrefix = "VELMARIN2:";

    Uuid instanceID;
    std::string fingerprint;  // 64 lowercase hex digits

    RemotePairing(Uuid instanceID, std::string fingerprint)
        : instanceID(instanceID), fingerprint(std::move(fingerprint)) {}

    // Reads "VELMARIN2:" + UUID (either case) + ":" + 64 lowercase hex digits,
    // white space around it ignored. Throws RemoteTrustError::invalidPairingCode.
    static RemotePairing fromCode(std::string_view code);

    // "VELMARIN2:", the UUID in upper case, ":" and the fingerprint as stored.
    std::string code() const;

    // {"fingerprint", "instanceID"}.
    nlohmann::json toJson() const;
    // Throws RecordDecodingError.
    static RemotePairing fromJson(const nlohmann::json& object);

    bool operator==(const RemotePairing&) const = default;
};

}  // namespace velmarin
