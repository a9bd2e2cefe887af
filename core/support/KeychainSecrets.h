#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velmarin {

// Status codes of keychain operations; the numbers follow the original
// platform's so that messages and logs read the same everywhere.
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t decode = -26275;                 // bytes absent or not UTF-8
inline constexpr std::int32_t notAvailable = -25291;           // no keychain service answers
inline constexpr std::int32_t interactionNotAllowed = -25308;  // locked, and we never prompt
}  // namespace KeychainStatus

enum class KeychainAccessibility { afterFirstUnlock };

// One generic-password item is found by service and account.
struct KeychainQuery {
    std::string service;
    std::string account;
    bool returnData = false;     // reads ask for the item's bytes
    bool matchLimitOne = false;  // and for one item only

    bool operator==(const KeychainQuery&) const = default;
};

struct KeychainItem {
    std::string service;
    std::string account;
    std::string data;
    std::optional<KeychainAccessibility> accessible;

    bool operator==(const KeychainItem&) const = default;
};

// The four keychain operations, so that the logic above them runs against any
// store. Each is safe to call from any thread and blocks.
struct KeychainBackend {
    // (status, the item's bytes when found)
    std::function<std::pair<std::int32_t, std::optional<std::string>>(const KeychainQuery&)> copyMatching;
    // Replaces the bytes of an existing item; itemNotFound when there is none.
    std::function<std::int32_t(const KeychainQuery&, const std::string& data)> update;
    // duplicateItem when the item exists already.
    std::function<std::int32_t(const KeychainItem&)> add;
    // itemNotFound when there is nothing to delete.
    std::function<std::int32_t(const KeychainQuery&)> remove;

    // The desktop's Secret Service (libsecret). Never falls back to a file: when
    // no Secret Service answers every operation reports notAvailable.
    static KeychainBackend live();
};

// The outcome of reading a secret: a value, no value, or a keychain that
// refused or failed (so a locked keychain is not mistaken for a missing key).
class SecretRead {
public:
    enum class Case { unavailable, value, missing };

    static SecretRead unavailable(std::int32_t status) { return SecretRead(Case::unavailable, status, {}); }
    static SecretRead value(std::string text) { return SecretRead(Case::value, 0, std::move(text)); }
    static SecretRead missing() { return SecretRead(Case::missing, 0, {}); }

    Case readCase() const noexcept { return case_; }
    bool isUnavailable() const noexcept { return case_ == Case::unavailable; }
    bool isMissing() const noexcept { return case_ == Case::missing; }
    std::optional<std::int32_t> unavailableStatus() const noexcept;

    // The stored text when it is not empty; absent for every other outcome.
    std::optional<std::string> text() const;
    // The non-empty text, or throws KeychainSecretError (unavailable or missing).
    std::string required() const;

    bool operator==(const SecretRead&) const = default;

private:
    SecretRead(Case readCase, std::int32_t status, std::string text)
        : case_(readCase), status_(status), text_(std::move(text)) {}
    Case case_;
    std::int32_t status_;
    std::string text_;
};

class KeychainSecretError : public std::runtime_error {
public:
    enum class Case { unavailable, missing };

    static KeychainSecretError unavailable(std::int32_t status);
    static KeychainSecretError missing();

    Case errorCase() const noexcept { return case_; }
    std::int32_t status() const noexcept { return status_; }

    friend bool operator==(const KeychainSecretError& a, const KeychainSecretError& b) noexcept {
        return a.case_ == b.case_ && a.status_ == b.status_;
    }

private:
    KeychainSecretError(Case errorCase, std::int32_t status, const std::string& text)
        : std::runtime_error(text), case_(errorCase), status_(status) {}
    Case case_;
    std::int32_t status_;
};

// Every secret of the application: one generic-password item per account, all
// under one service name.
// Threads: any thread.
class KeychainSecrets {
public:
    KeychainSecrets(std::string service, KeychainBackend backend)
        : service_(std::move(service)), backend_(std::move(backend)) {}

    const std::string& service() const noexcept { return service_; }

    // Stores the trimmed value, replacing an existing item; an absent or blank
    // value deletes the item. Throws KeychainSecretError::unavailable.
    void write(const std::optional<std::string>& value, const std::string& account) const;

    // Never throws.
    SecretRead read(const std::string& account) const noexcept;

private:
    KeychainQuery baseQuery(const std::string& account) const;

    std::string service_;
    KeychainBackend backend_;
};

}  // namespace velmarin
