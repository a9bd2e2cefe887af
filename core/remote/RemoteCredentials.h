#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "support/KeychainSecrets.h"
#include "support/Text.h"

namespace velmarin {

// The shared secret is all that stands between other computers and the work
// done here: one shorter than this, in user-perceived characters, serves
// nothing (a secret stored before the rule may be one).
inline constexpr std::size_t minimumSharedSecretLength = 12;
inline bool isLongEnoughSecret(std::string_view secret) {
    return text::graphemeCount(secret) >= minimumSharedSecretLength;
}

// The shared secret as last read from the keychain or saved by the user, for
// the request handlers, the network host and the client on any thread. Held
// only in memory; the keychain is where it is stored. A new value takes effect
// for the next reader.
class RemoteCredentials {
public:
    explicit RemoteCredentials(SecretRead initial) : state_(std::move(initial)) {}

    RemoteCredentials(const RemoteCredentials&) = delete;
    RemoteCredentials& operator=(const RemoteCredentials&) = delete;

    // A copy of the held value. Readers use only a non-empty value
    // (SecretRead::text); anything else authorises nothing.
    SecretRead current() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    void replace(SecretRead value) {
        std::lock_guard lock(mutex_);
        std::swap(state_, value);
        // The old value leaves with `value`, outside the lock.
    }

private:
    mutable std::mutex mutex_;
    SecretRead state_;
};

}  // namespace velmarin
