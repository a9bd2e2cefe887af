/*
 * Turns a pairing into the one-line code a user copies between computers, or into a JSON object
 * for storage, and reads both forms back. The two readers parse the UUID alike but report trouble
 * differently: a malformed code throws RemoteTrustError, a malformed record RecordDecodingError.
 */
#include "remote/RemotePairing.h"

#include "remote/RemoteTrustError.h"
#include "support/JsonFields.h"
#include "support/Text.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

// Keeps empty parts, so "a::b" gives "a", "" and "b", and a text without a colon gives itself as
// one part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> splitAtColons(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

bool isLowercaseHexFingerprint(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

RemotePairing RemotePairing::fromCode(std::string_view code) {
    // Held in a named string because the parts below point into it.
    const std::string trimmed = text::trimmed(code);
    const auto parts = splitAtColons(trimmed);
    // Splitting removes the colons, so the prefix is compared without its own: "VELMARIN2".
    constexpr std::string_view prefix = codePrefix.substr(0, codePrefix.size() - 1);
    if (parts.size() != 3 || parts[0] != prefix || !isLowercaseHexFingerprint(parts[2])) {
        throw RemoteTrustError(RemoteTrustError::Case::invalidPairingCode);
    }
    const auto instance = Uuid::parse(parts[1]);
    if (!instance) throw RemoteTrustError(RemoteTrustError::Case::invalidPairingCode);
    return RemotePairing(*instance, std::string(parts[2]));
}

std::string RemotePairing::code() const { return std::string(codePrefix) + instanceID.text() + ":" + fingerprint; }

nlohmann::json RemotePairing::toJson() const {
    return nlohmann::json{{"instanceID", instanceID.text()}, {"fingerprint", fingerprint}};
}

RemotePairing RemotePairing::fromJson(const nlohmann::json& object) {
    jsonfields::requireObject(object, "pairing");
    const std::string idText = jsonfields::requiredString(object, "instanceID");
    const auto instance = Uuid::parse(idText);
    if (!instance) throw RecordDecodingError("instanceID", "is not a UUID");
    return RemotePairing(*instance, jsonfields::requiredString(object, "fingerprint"));
}

}  // namespace velmarin
