/*
 * Keeps keychain items in a map in memory and serves them through a set of callbacks that report
 * keychain status codes. The callbacks and the object's own methods work on one shared store, and
 * each takes its mutex for the whole operation. A status set through failWith makes the callbacks
 * fail before they touch the items, while direct inspection still works.
 */
#include "support/InMemoryKeychain.h"

namespace velmarin {

InMemoryKeychain::InMemoryKeychain() : store_(std::make_shared<Store>()) {}

KeychainBackend InMemoryKeychain::backend() const {
    // The lambdas capture this local pointer by value rather than `this`, so a backend stays
    // usable after the keychain object is destroyed.
    auto store = store_;
    KeychainBackend backend;
    backend.copyMatching = [store](const KeychainQuery& query) {
        std::scoped_lock lock(store->mutex);
        using Result = std::pair<std::int32_t, std::optional<std::string>>;
        if (store->failure != KeychainStatus::success) return Result{store->failure, std::nullopt};
        const auto found = store->items.find({query.service, query.account});
        if (found == store->items.end()) return Result{KeychainStatus::itemNotFound, std::nullopt};
        // A query without returnData still succeeds for an existing item, but carries no data.
        return Result{KeychainStatus::success, query.returnData ? std::optional(found->second.data) : std::nullopt};
    };
    backend.update = [store](const KeychainQuery& query, const std::string& data) {
        std::scoped_lock lock(store->mutex);
        if (store->failure != KeychainStatus::success) return store->failure;
        const auto found = store->items.find({query.service, query.account});
        if (found == store->items.end()) return KeychainStatus::itemNotFound;
        // Replaces the data alone; the item's other fields stay as added.
        found->second.data = data;
        return KeychainStatus::success;
    };
    backend.add = [store](const KeychainItem& item) {
        std::scoped_lock lock(store->mutex);
        if (store->failure != KeychainStatus::success) return store->failure;
        // try_emplace leaves an existing entry untouched, so a second add for the same service and
        // account yields duplicateItem and the first data survives.
        const auto [at, inserted] = store->items.try_emplace({item.service, item.account}, item);
        return inserted ? KeychainStatus::success : KeychainStatus::duplicateItem;
    };
    backend.remove = [store](const KeychainQuery& query) {
        std::scoped_lock lock(store->mutex);
        if (store->failure != KeychainStatus::success) return store->failure;
        return store->items.erase({query.service, query.account}) ? KeychainStatus::success
                                                                  : KeychainStatus::itemNotFound;
    };
    return backend;
}

void InMemoryKeychain::failWith(std::int32_t status) {
    std::scoped_lock lock(store_->mutex);
    // Also affects backends already handed out, and lasts until success is set again.
    store_->failure = status;
}

std::optional<KeychainItem> InMemoryKeychain::item(const std::string& service, const std::string& account) const {
    std::scoped_lock lock(store_->mutex);
    const auto found = store_->items.find({service, account});
    if (found == store_->items.end()) return std::nullopt;
    // Returns a copy, which stays valid once the lock is released.
    return found->second;
}

std::size_t InMemoryKeychain::count() const {
    std::scoped_lock lock(store_->mutex);
    return store_->items.size();
}

}  // namespace velmarin
