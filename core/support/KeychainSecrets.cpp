/*
 * Turns keychain status codes into outcomes a caller can act on: read folds every result into a
 * SecretRead, while write throws a KeychainSecretError for a status it can't resolve. Values are
 * trimmed on the way in and on the way out, so a blank secret counts as no secret in both
 * directions. Nothing is cached here; each call goes to the backend given at construction.
 */
#include "support/KeychainSecrets.h"

#include "support/Text.h"

namespace velmarin {

std::optional<std::int32_t> SecretRead::unavailableStatus() const noexcept {
    if (case_ == Case::unavailable) return status_;
    return std::nullopt;
}

std::optional<std::string> SecretRead::text() const {
    if (case_ == Case::value && !text_.empty()) return text_;
    return std::nullopt;
}

// The refusal is tested first, so a locked keychain (-25308) is reported as unavailable and not as
// a secret that was never set.
std::string SecretRead::required() const {
    if (const auto status = unavailableStatus()) throw KeychainSecretError::unavailable(*status);
    if (auto present = text()) return *present;
    throw KeychainSecretError::missing();
}

KeychainSecretError KeychainSecretError::unavailable(std::int32_t status) {
    return KeychainSecretError(
        Case::unavailable, status,
        "The keyring could not be accessed (" + std::to_string(status) + "). Unlock your login keyring and try again.");
}

KeychainSecretError KeychainSecretError::missing() {
    return KeychainSecretError(Case::missing, 0,
                               "Set a shared secret in Settings › Network before connecting or accepting jobs.");
}

KeychainQuery KeychainSecrets::baseQuery(const std::string& account) const { return KeychainQuery{service_, account}; }

void KeychainSecrets::write(const std::optional<std::string>& value, const std::string& account) const {
    const KeychainQuery query = baseQuery(account);
    const std::string trimmed = value ? text::trimmed(*value) : std::string();
    std::int32_t status = KeychainStatus::success;
    if (!trimmed.empty()) {
        // Adds only after itemNotFound (-25300). The retry after a duplicate is the last attempt:
        // if the item has vanished again by then, that itemNotFound is thrown as unavailable.
        status = backend_.update(query, trimmed);
        if (status == KeychainStatus::itemNotFound) {
            status = backend_.add(KeychainItem{service_, account, trimmed, KeychainAccessibility::afterFirstUnlock});
            // Someone created it between our update and add: replace theirs once.
            if (status == KeychainStatus::duplicateItem) status = backend_.update(query, trimmed);
        }
    } else {
        status = backend_.remove(query);
        // Nothing to delete is already the wanted end state, so clearing a secret twice succeeds.
        if (status == KeychainStatus::itemNotFound) status = KeychainStatus::success;
    }
    if (status != KeychainStatus::success) throw KeychainSecretError::unavailable(status);
}

SecretRead KeychainSecrets::read(const std::string& account) const noexcept {
    try {
        KeychainQuery query = baseQuery(account);
        query.returnData = true;
        query.matchLimitOne = true;
        const auto [status, bytes] = backend_.copyMatching(query);
        if (status == KeychainStatus::itemNotFound) return SecretRead::missing();
        if (status != KeychainStatus::success) return SecretRead::unavailable(status);
        // Success without usable bytes becomes unavailable with decode (-26275), not missing,
        // because an item does exist.
        if (!bytes || !text::isValidUtf8(*bytes)) return SecretRead::unavailable(KeychainStatus::decode);
        std::string trimmed = text::trimmed(*bytes);
        if (trimmed.empty()) return SecretRead::missing();
        return SecretRead::value(std::move(trimmed));
    } catch (...) {
        // A backend that throws (out of memory, a broken bus) is a keychain that failed.
        return SecretRead::unavailable(KeychainStatus::notAvailable);
    }
}

}  // namespace velmarin
