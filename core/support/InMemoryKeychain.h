#pragma once

#include "support/KeychainSecrets.h"

#include <map>
#include <memory>
#include <mutex>

namespace velmarin {

// A keychain held in memory, for tests: behaves like the real one, and can be
// made to answer every operation with a failure status (a locked keychain).
class InMemoryKeychain {
public:
    InMemoryKeychain();

    // Operations on the shared store; copies of the backend see the same items.
    KeychainBackend backend() const;

    // 0 restores normal service.
    void failWith(std::int32_t status);

    std::optional<KeychainItem> item(const std::string& service, const std::string& account) const;
    std::size_t count() const;

private:
    struct Store {
        mutable std::mutex mutex;
        std::map<std::pair<std::string, std::string>, KeychainItem> items;
        std::int32_t failure = KeychainStatus::success;
    };
    std::shared_ptr<Store> store_;
};

}  // namespace velmarin
