// KeychainBackend::live over the desktop's Secret Service (libsecret).
#include "support/KeychainSecrets.h"

#include <libsecret/secret.h>

#include <memory>

namespace velmarin {

namespace {

// Describes the items by their two lookup attributes; the row with a null name ends the list. With
// SECRET_SCHEMA_NONE the schema's name takes part in matching too, so changing the name or an
// attribute would hide items stored earlier. It is static because libsecret gets a pointer to it.
const SecretSchema* schema() {
    static const SecretSchema generic = {"com.tovik.Velmarin.GenericPassword",
                                         SECRET_SCHEMA_NONE,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &generic;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes a gpointer so that one deleter serves both SecretService and SecretItem.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// We never prompt: a locked item is reported, so the user can unlock the
// keychain instead of being asked for a key that is already stored.
std::int32_t statusOf(const GError* error) {
    // Error codes have a meaning only within their domain: the same number from D-Bus, for
    // instance, says something else, so anything foreign falls through to notAvailable.
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return KeychainStatus::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT: return KeychainStatus::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return KeychainStatus::duplicateItem;
        default: break;
        }
    }
    return KeychainStatus::notAvailable;
}

// The process's connection to the Secret Service, or a status.
std::pair<SecretService*, std::int32_t> service() {
    GError* raw = nullptr;
    // The caller owns the returned reference and must unref it. A null service comes with a status
    // other than success, even when libsecret set no error.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) return {nullptr, error ? statusOf(error.get()) : KeychainStatus::notAvailable};
    return {service, KeychainStatus::success};
}

// The item is set only when the status is success; callers test the status before touching it.
struct Found {
    std::int32_t status = KeychainStatus::success;
    std::unique_ptr<SecretItem, ObjectUnref> item;
};

// Looks the item up by service and account and keeps one match. All four backend operations start
// here, so they agree on what counts as missing, locked or unreachable.
Found find(const KeychainQuery& query, bool loadSecret) {
    auto [svc, status] = service();
    if (!svc) return {status, nullptr};
    std::unique_ptr<SecretService, ObjectUnref> owned(svc);
    std::unique_ptr<GHashTable, HashTableUnref> attributes(
        secret_attributes_build(schema(), "service", query.service.c_str(), "account", query.account.c_str(), nullptr));
    GError* raw = nullptr;
    // Neither choice includes the unlock flag, so a search doesn't ask the user to unlock
    // anything. The secret itself is loaded just for reads.
    const auto flags = loadSecret ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE;
    GList* items = secret_service_search_sync(svc, schema(), attributes.get(), flags, nullptr, &raw);
    ErrorPtr error(raw);
    // The error has to be tested before the list: a failed search also yields a null list, which
    // would otherwise pass for itemNotFound and lead write to add an item.
    if (error) return {statusOf(error.get()), nullptr};
    if (!items) return {KeychainStatus::itemNotFound, nullptr};
    // Takes a reference of its own, since freeing the list below drops the one the list holds.
    Found found{KeychainStatus::success,
                std::unique_ptr<SecretItem, ObjectUnref>(SECRET_ITEM(g_object_ref(items->data)))};
    g_list_free_full(items, g_object_unref);
    // A locked item is still found by its attributes, but it is let go here, so updates and
    // deletes of it are refused with -25308 just as reads are.
    if (secret_item_get_locked(found.item.get())) {
        return {KeychainStatus::interactionNotAllowed, nullptr};
    }
    return found;
}

// The size is passed explicitly, so a zero byte inside the data doesn't cut it short. libsecret
// copies the bytes, so the value doesn't depend on `data` afterwards.
std::unique_ptr<SecretValue, ValueUnref> secretValue(const std::string& data) {
    return std::unique_ptr<SecretValue, ValueUnref>(
        secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
}

}  // namespace

// The closures capture nothing: each call connects and searches again, so no item or connection is
// held between operations.
KeychainBackend KeychainBackend::live() {
    KeychainBackend backend;
    backend.copyMatching = [](const KeychainQuery& query) {
        using Result = std::pair<std::int32_t, std::optional<std::string>>;
        auto found = find(query, query.returnData);
        if (found.status != KeychainStatus::success) return Result{found.status, std::nullopt};
        if (!query.returnData) return Result{KeychainStatus::success, std::nullopt};
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(found.item.get()));
        // The item was found but its secret wasn't loaded. Success without bytes is what
        // KeychainSecrets::read turns into decode.
        if (!value) return Result{KeychainStatus::success, std::nullopt};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return Result{KeychainStatus::success, std::string(bytes, length)};
    };
    backend.update = [](const KeychainQuery& query, const std::string& data) {
        auto found = find(query, false);
        if (found.status != KeychainStatus::success) return found.status;
        GError* raw = nullptr;
        // The temporary SecretValue lives until the end of this statement, which is long enough
        // because the call is synchronous.
        secret_item_set_secret_sync(found.item.get(), secretValue(data).get(), nullptr, &raw);
        ErrorPtr error(raw);
        return error ? statusOf(error.get()) : KeychainStatus::success;
    };
    backend.add = [](const KeychainItem& item) {
        // The Secret Service would silently replace an item with the same
        // attributes; the keychain's contract is to refuse a duplicate.
        auto found = find(KeychainQuery{item.service, item.account}, false);
        if (found.status == KeychainStatus::success) return KeychainStatus::duplicateItem;
        // Storing goes ahead on itemNotFound alone; a locked match or a silent service ends here
        // with its own status.
        if (found.status != KeychainStatus::itemNotFound) return found.status;
        auto [svc, status] = service();
        if (!svc) return status;
        std::unique_ptr<SecretService, ObjectUnref> owned(svc);
        std::unique_ptr<GHashTable, HashTableUnref> attributes(secret_attributes_build(
            schema(), "service", item.service.c_str(), "account", item.account.c_str(), nullptr));
        // The label is for people browsing their keyring; lookups go by the attributes, so it can
        // change without losing items.
        const std::string label = "Velmarin: " + item.account;
        GError* raw = nullptr;
        secret_service_store_sync(svc, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  secretValue(item.data).get(), nullptr, &raw);
        ErrorPtr error(raw);
        return error ? statusOf(error.get()) : KeychainStatus::success;
    };
    backend.remove = [](const KeychainQuery& query) {
        auto found = find(query, false);
        // itemNotFound is passed on as it is; KeychainSecrets::write is what treats it as success.
        if (found.status != KeychainStatus::success) return found.status;
        GError* raw = nullptr;
        secret_item_delete_sync(found.item.get(), nullptr, &raw);
        ErrorPtr error(raw);
        return error ? statusOf(error.get()) : KeychainStatus::success;
    };
    return backend;
}

}  // namespace velmarin
