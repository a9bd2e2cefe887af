#pragma once

#include "analysis/LLMProvider.h"
#include "support/KeychainSecrets.h"
#include "support/Url.h"
#include "support/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmarin {

class HttpClient;
class UserDefaults;

// The application's secrets in the keychain, by account, and the factory of
// language-model clients that use them. Every call goes to the keychain; any
// thread.
// Threads: any thread.
class APIKeys {
public:
    // Looks up one environment variable.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;
    static Environment processEnvironment();

    explicit APIKeys(KeychainBackend backend = KeychainBackend::live(), Environment environment = processEnvironment());

    // "com.tovik.Velmarin.api-keys", with ".dev" added while VELMARIN_HOME is set
    // and not empty; worked out on every access.
    std::string service() const;

    std::optional<std::string> key(LLMProviderKind kind) const;
    bool hasKey(LLMProviderKind kind) const;
    // The raw outcome, so that Settings can tell a locked keychain from a missing key.
    SecretRead keyState(LLMProviderKind kind) const;
    std::optional<std::string> networkSecret() const;
    SecretRead networkSecretState() const;
    std::optional<std::string> sharingToken() const;
    // The access token for the model hub, sent only to the hub.
    std::optional<std::string> modelHubToken() const;
    std::optional<std::string> publishToken(const Uuid& target) const;

    // Writers store a present, non-blank value and delete the item for an absent
    // or blank one. A value holding a line break or NUL inside is refused: it
    // would be sent as a header.
    bool set(const std::optional<std::string>& value, LLMProviderKind kind) const;
    // Throws KeychainSecretError, or std::invalid_argument for a refused value.
    void saveNetworkSecret(const std::optional<std::string>& value) const;
    bool setNetworkSecret(const std::optional<std::string>& value) const;
    bool setSharingToken(const std::optional<std::string>& value) const;
    bool setModelHubToken(const std::optional<std::string>& value) const;
    bool setPublishToken(const std::optional<std::string>& value, const Uuid& target) const;

    // The client of a provider kind, with the stored key and the user's settings.
    // Throws LLMError::missingAPIKey when no usable key is stored, LLMError::byHand
    // for copy and paste, and KeychainSecretError::unavailable when the keychain is
    // locked or does not answer (the key may well be there).
    std::shared_ptr<const LLMProvider> provider(LLMProviderKind kind, const std::optional<Url>& ollamaEndpoint,
                                                std::shared_ptr<const HttpClient> http,
                                                const UserDefaults& defaults) const;

    // Base addresses for tests; the program always uses the services' own.
    struct BaseURLs {
        Url anthropic;
        Url openAI;
    };
    void setBaseURLsForTesting(BaseURLs urls) { baseURLs_ = std::move(urls); }

private:
    KeychainSecrets secrets() const;
    SecretRead readState(const std::string& account) const;
    std::optional<std::string> read(const std::string& account) const;
    bool write(const std::optional<std::string>& value, const std::string& account) const;

    KeychainBackend backend_;
    Environment environment_;
    std::optional<BaseURLs> baseURLs_;
};

}  // namespace velmarin
