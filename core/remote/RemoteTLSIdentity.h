#pragma once

#include "support/Clock.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// OpenSSL's key and certificate, handed to the TLS front as they are.
struct evp_pkey_st;
struct x509_st;

namespace velmarin {

class KeychainSecrets;

// The self-signed identity with which this computer serves other computers: a P-256 key
// and a certificate for it, made once and kept in the keychain. Other computers pin
// the certificate's fingerprint. Immutable; copies share the key and may be
// passed between threads.
class RemoteTLSIdentity {
public:
    // The bytes the identity is rebuilt from. Holds the private key: it goes to
    // the keychain and nowhere else.
    struct Material {
        std::string key;          // X9.63: 0x04, X, Y (32 bytes each), then the private scalar (32 bytes)
        std::string certificate;  // DER

        // {"certificate", "key"}, both standard base64.
        nlohmann::json toJson() const;
        // Throws RecordDecodingError for a missing field, one that is not base64, or no object.
        static Material fromJson(const nlohmann::json& object);

        bool operator==(const Material&) const = default;
    };

    static constexpr std::string_view keychainAccount = "network-tls-identity-v2";
    static constexpr std::string_view commonName = "Velmarin local worker";
    static constexpr std::chrono::seconds validFromBefore{300};
    static constexpr std::chrono::seconds validity{315'360'000};  // 3,650 days

    // The identity stored under the application's keychain service, made and
    // stored when there is none. Blocks on the keychain; run it off the main
    // thread. Throws what the overload below throws.
    static RemoteTLSIdentity loadOrCreate();

    // The stored identity, or a new one stored in `store` when the item is
    // missing or blank. A damaged item is never replaced: throws
    // RemoteTrustError::invalidIdentity (not base64, unusable key or
    // certificate) or RecordDecodingError (not the expected JSON), and
    // KeychainSecretError::unavailable when the keychain cannot be read or the
    // new identity cannot be stored.
    static RemoteTLSIdentity loadOrCreate(const KeychainSecrets& store);

    // A new key and a certificate valid from `now` - 300 s to `now` + 3,650
    // days. Throws std::runtime_error when the key or certificate cannot be made.
    static RemoteTLSIdentity generate(Clock::TimePoint now);

    // The SHA-256 of a certificate's DER bytes as 64 lowercase hex digits.
    static std::string fingerprint(std::string_view certificateDer);

    // This identity's certificate fingerprint.
    const std::string& fingerprint() const noexcept { return fingerprint_; }
    const Material& material() const noexcept { return material_; }

    // Owned by this identity (and its copies); valid while one of them lives.
    evp_pkey_st* privateKey() const noexcept;
    x509_st* certificate() const noexcept;

private:
    // Throws RemoteTrustError::invalidIdentity when the material is unusable.
    explicit RemoteTLSIdentity(Material material);

    struct Native;
    std::shared_ptr<const Native> native_;
    Material material_;
    std::string fingerprint_;
};

}  // namespace velmarin
