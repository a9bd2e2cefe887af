#pragma once

#include <mutex>

#include "support/KeychainSecrets.h"

namespace velmarin {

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
