#include "platform/secrets/SecretBackend.h"

#include <libsecret/secret.h>


namespace platform {
namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "example.vantry.SecretStore",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"keychain", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// The keychain status for a failure of the Secret Service or of the bus that leads to it. Error
// messages are not logged: they may quote what was asked for.
std::int32_t statusOf(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED: return SecretStatus::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT: return SecretStatus::itemNotFound;
        default: return SecretStatus::internalError;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED: return SecretStatus::authorizationFailed;
        default: return SecretStatus::notAvailable;
        }
    }
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_CANCELLED) return SecretStatus::authorizationFailed;
        return SecretStatus::notAvailable;
    }
    return SecretStatus::internalError;
}

struct Attributes {
    GHashTable* table;
    explicit Attributes(const SecretItemQuery& query)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free)) {
        g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(query.service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(query.account.c_str()));
        g_hash_table_insert(table, const_cast<char*>("keychain"), g_strdup(query.keychain.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

SecretValue* valueOf(const std::vector<std::uint8_t>& data) {
    return secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                            "application/octet-stream");
}

// Never asks the user to unlock anything: a locked collection or item answers
// interactionNotAllowed at once, so no call can wait on a prompt.
class SecretServiceBackend final : public SecretBackend {
public:
    std::int32_t find(const SecretItemQuery& query, std::optional<std::vector<std::uint8_t>>& data) override {
        SecretItem* item = nullptr;
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
        if (const auto status = search(query, flags, item); status != SecretStatus::success) return status;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
            data.emplace(bytes, bytes + length);
            secret_value_unref(value);
        }
        g_object_unref(item);
        return SecretStatus::success;
    }

    std::int32_t update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override {
        SecretItem* item = nullptr;
        if (const auto status = search(query, SECRET_SEARCH_ALL, item); status != SecretStatus::success)
            return status;
        ErrorHolder failure;
        SecretValue* value = valueOf(data);
        const gboolean changed = secret_item_set_secret_sync(item, value, nullptr, &failure.error);
        secret_value_unref(value);
        g_object_unref(item);
        if (changed) return SecretStatus::success;
        return failure.error ? statusOf(failure.error) : SecretStatus::internalError;
    }

    std::int32_t add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override {
        ErrorHolder failure;
        SecretService* service = connect(failure);
        if (!service) return statusOf(failure.error);
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &failure.error);
        g_object_unref(service);
        if (failure.error) return statusOf(failure.error);
        if (!collection) return SecretStatus::notAvailable; // no default collection to keep it in
        std::int32_t status = SecretStatus::success;
        if (secret_collection_get_locked(collection)) {
            status = SecretStatus::interactionNotAllowed;
        } else {
            const Attributes attributes(query);
            const std::string label = query.service + " (" + query.account + ")";
            SecretValue* value = valueOf(data);
            SecretItem* item = secret_item_create_sync(collection, schema(), attributes.table, label.c_str(),
                                                       value, SECRET_ITEM_CREATE_NONE, nullptr, &failure.error);
            secret_value_unref(value);
            if (item) g_object_unref(item);
            else status = failure.error ? statusOf(failure.error) : SecretStatus::internalError;
        }
        g_object_unref(collection);
        return status;
    }

    std::int32_t remove(const SecretItemQuery& query) override {
        SecretItem* item = nullptr;
        if (const auto status = search(query, SECRET_SEARCH_ALL, item); status != SecretStatus::success)
            return status;
        ErrorHolder failure;
        const gboolean removed = secret_item_delete_sync(item, nullptr, &failure.error);
        g_object_unref(item);
        if (removed) return SecretStatus::success;
        return failure.error ? statusOf(failure.error) : SecretStatus::internalError;
    }

private:
    static SecretService* connect(ErrorHolder& failure) {
        return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error);
    }

    // The first item matching `query`, unlocked; itemNotFound when there is none.
    static std::int32_t search(const SecretItemQuery& query, SecretSearchFlags flags, SecretItem*& found) {
        ErrorHolder failure;
        SecretService* service = connect(failure);
        if (!service) return statusOf(failure.error);
        const Attributes attributes(query);
        GList* items = secret_service_search_sync(service, schema(), attributes.table, flags, nullptr,
                                                  &failure.error);
        g_object_unref(service);
        if (failure.error) return statusOf(failure.error);
        if (!items) return SecretStatus::itemNotFound;
        auto* item = static_cast<SecretItem*>(items->data);
        const bool locked = secret_item_get_locked(item);
        if (!locked) found = static_cast<SecretItem*>(g_object_ref(item));
        g_list_free_full(items, g_object_unref);
        return locked ? SecretStatus::interactionNotAllowed : SecretStatus::success;
    }
};

} // namespace

std::shared_ptr<SecretBackend> secretServiceBackend() {
    static const auto backend = std::make_shared<SecretServiceBackend>();
    return backend;
}

} // namespace platform
