/*
 * Reads and writes secrets in the keychain by account name, and builds language-model clients from
 * them. Reads go through readState, which reports the raw outcome, or through read, which reduces
 * it to a usable value or none. Writes are checked by acceptable first; most then go through
 * write, which turns a keychain failure into false, while saveNetworkSecret lets it reach the
 * caller. provider uses the raw outcome, so it can tell an unavailable keychain from a missing
 * key.
 */
#include "analysis/APIKeys.h"

#include "analysis/AnthropicProvider.h"
#include "analysis/LLMError.h"
#include "analysis/LLMExchange.h"
#include "analysis/OllamaProvider.h"
#include "analysis/OpenAIProvider.h"
#include "support/Text.h"

#include <cstdlib>
#include <stdexcept>

namespace velmarin {

namespace {

constexpr const char* networkSecretAccount = "network-shared-secret";
constexpr const char* sharingTokenAccount = "exchange-token";
constexpr const char* modelHubTokenAccount = "model-hub-token";

// Leading and trailing line breaks are trimmed on writing; one inside is not
// part of any key or token.
bool acceptable(const std::optional<std::string>& value) {
    // An absent value passes because it asks for deletion. Trimming comes first, so a pasted "abc"
    // with a line break at its end is accepted, while a break between "ab" and "c" is refused.
    return !value || LLMExchange::isHeaderSafe(text::trimmed(*value));
}

}  // namespace

APIKeys::Environment APIKeys::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        // The result is copied at once, because getenv returns a pointer into the environment that
        // a later change may invalidate. A variable that is set but empty gives an empty string,
        // not none.
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

APIKeys::APIKeys(KeychainBackend backend, Environment environment)
    : backend_(std::move(backend)), environment_(std::move(environment)) {}

// Items stored under one of the two names are not found under the other, so a development set-up
// does not see or overwrite the regular keys.
std::string APIKeys::service() const {
    const auto home = environment_("VELMARIN_HOME");
    return home && !home->empty() ? "com.tovik.Velmarin.api-keys.dev" : "com.tovik.Velmarin.api-keys";
}

KeychainSecrets APIKeys::secrets() const { return KeychainSecrets(service(), backend_); }

SecretRead APIKeys::readState(const std::string& account) const { return secrets().read(account); }

std::optional<std::string> APIKeys::read(const std::string& account) const {
    auto text = readState(account).text();
    // A stored value that could not go into a header is treated as absent, which covers items that
    // were not written through this class.
    if (text && !LLMExchange::isHeaderSafe(*text)) return std::nullopt;
    return text;
}

// False stands for a refused value as well as a keychain failure; a caller that needs the reason
// for the network secret uses saveNetworkSecret.
bool APIKeys::write(const std::optional<std::string>& value, const std::string& account) const {
    if (!acceptable(value)) return false;
    try {
        secrets().write(value, account);
        return true;
    } catch (const KeychainSecretError&) {
        return false;
    }
}

// The provider's raw text is the account name, here and in keyState and set. Changing that text
// would leave keys already stored out of reach.
std::optional<std::string> APIKeys::key(LLMProviderKind kind) const { return read(std::string(rawValue(kind))); }

// False does not prove that nothing is stored, since read also hides an unusable value; keyState
// gives the full outcome.
bool APIKeys::hasKey(LLMProviderKind kind) const { return key(kind).has_value(); }

SecretRead APIKeys::keyState(LLMProviderKind kind) const { return readState(std::string(rawValue(kind))); }

std::optional<std::string> APIKeys::networkSecret() const { return read(networkSecretAccount); }

SecretRead APIKeys::networkSecretState() const { return readState(networkSecretAccount); }

std::optional<std::string> APIKeys::sharingToken() const { return read(sharingTokenAccount); }

std::optional<std::string> APIKeys::modelHubToken() const { return read(modelHubTokenAccount); }

// Each target has its own account. The prefix must stay the same as in setPublishToken, or a saved
// token would not be found.
std::optional<std::string> APIKeys::publishToken(const Uuid& target) const {
    return read("publish-token-" + target.text());
}

bool APIKeys::set(const std::optional<std::string>& value, LLMProviderKind kind) const {
    return write(value, std::string(rawValue(kind)));
}

void APIKeys::saveNetworkSecret(const std::optional<std::string>& value) const {
    // Checked before the keychain is touched, so a refused value leaves the stored secret as it
    // was.
    if (!acceptable(value)) {
        throw std::invalid_argument("The shared secret can't contain line breaks.");
    }
    secrets().write(value, networkSecretAccount);
}

bool APIKeys::setNetworkSecret(const std::optional<std::string>& value) const {
    return write(value, networkSecretAccount);
}

bool APIKeys::setModelHubToken(const std::optional<std::string>& value) const {
    return write(value, modelHubTokenAccount);
}

bool APIKeys::setSharingToken(const std::optional<std::string>& value) const {
    return write(value, sharingTokenAccount);
}

bool APIKeys::setPublishToken(const std::optional<std::string>& value, const Uuid& target) const {
    return write(value, "publish-token-" + target.text());
}

std::shared_ptr<const LLMProvider> APIKeys::provider(LLMProviderKind kind, const std::optional<Url>& ollamaEndpoint,
                                                     std::shared_ptr<const HttpClient> http,
                                                     const UserDefaults& defaults) const {
    // Called only in the branches for keyed providers, so making an ollama client neither reads
    // the keychain nor fails because it is locked.
    const auto requireKey = [&]() -> std::string {
        const auto state = keyState(kind);
        // Has to come before the test for a missing key; otherwise a locked keychain would be
        // reported as a key that was never entered.
        if (const auto status = state.unavailableStatus()) throw KeychainSecretError::unavailable(*status);
        auto stored = state.text();
        if (!stored || !LLMExchange::isHeaderSafe(*stored)) throw LLMError::missingAPIKey(kind);
        return *stored;
    };
    switch (kind) {
    case LLMProviderKind::anthropic:
        return std::make_shared<AnthropicProvider>(
            requireKey(), AnthropicProvider::configuredWorkspaceID(defaults),
            baseURLs_ ? baseURLs_->anthropic : AnthropicProvider::defaultBaseURL(), std::move(http));
    case LLMProviderKind::openAI:
        return std::make_shared<OpenAIProvider>(
            requireKey(), baseURLs_ ? baseURLs_->openAI : OpenAIProvider::defaultBaseURL(), std::move(http));
    case LLMProviderKind::ollama:
        // An address passed by the caller wins over the one configured in the defaults.
        return std::make_shared<OllamaProvider>(
            ollamaEndpoint ? *ollamaEndpoint : OllamaProvider::configuredEndpoint(defaults), std::move(http));
    case LLMProviderKind::manual: break;
    }
    // Reached for manual, which has no client because the user carries the text to a chatbot by
    // hand.
    throw LLMError::byHand();
}

}  // namespace velmarin
