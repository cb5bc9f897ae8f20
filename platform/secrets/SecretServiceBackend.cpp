#include "platform/secrets/SecretBackend.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// How long a call cancelled at the deadline may take to report back before it is given up on.
constexpr gint64 cancelGraceMicroseconds = 250'000;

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
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Owned = std::unique_ptr<T, ObjectUnref>;

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// The keychain status for a failure of the Secret Service or of the bus that leads to it. Error
// messages are not logged: they may quote what was asked for.
std::int32_t statusOf(const GError* error) {
    if (!error) return SecretStatus::internalError;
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

// Whose turn it is on the operations' context: taken by one operation at a time, waited for no
// longer than a bound. (A std::timed_mutex would do, but its timed wait is a call ThreadSanitizer
// does not follow, so under the sanitizer every turn given back would read as the unlock of a mutex
// nobody locked.)
class Turns {
public:
    bool take(std::chrono::microseconds bound) {
        std::unique_lock lock(mutex_);
        if (!given_.wait_for(lock, bound, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }
    void giveBack() {
        {
            const std::lock_guard lock(mutex_);
            taken_ = false;
        }
        given_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable given_;
    bool taken_ = false;
};

// One operation against the Secret Service: its calls run asynchronously on a main context of
// this file's own, which only the operation in progress iterates, so they neither need nor
// disturb the caller's event loop and the caller may be the main thread. At the deadline the
// call in flight is cancelled; GDBus reports a cancelled call at once, so nothing is left
// pending. Should a cancelled call still not report back, it is given up on: its completion
// then only frees its own record, the next time an operation iterates the context.
class Operation {
public:
    explicit Operation(std::chrono::microseconds bound) : deadline_(g_get_monotonic_time() + bound.count()) {
        // Operations take turns on the one context; the wait for a turn counts against the bound.
        locked_ = turns().take(bound);
        if (!locked_) {
            expired_ = true;
            return;
        }
        g_main_context_push_thread_default(context());
        cancellable_ = g_cancellable_new();
    }
    ~Operation() {
        if (!locked_) return;
        g_object_unref(cancellable_);
        g_main_context_pop_thread_default(context());
        turns().giveBack();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // Starts one call through `start(callback, data)` and waits for its result; null when the
    // deadline passed before it answered.
    template <typename Start> Owned<GAsyncResult> call(Start&& start) {
        if (expired_) return nullptr;
        auto* pending = new Pending;
        start(&Pending::finished, pending);
        GMainContext* loop = context();
        while (!pending->result) {
            const gint64 now = g_get_monotonic_time();
            if (!expired_ && now >= deadline_) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
            const gint64 until = expired_ ? deadline_ + cancelGraceMicroseconds : deadline_;
            if (expired_ && now >= until) {
                pending->abandoned = true;
                return nullptr;
            }
            // Wakes the loop at the deadline if nothing else does.
            GSource* alarm = g_timeout_source_new(static_cast<guint>((until - now + 999) / 1000));
            g_source_set_callback(
                alarm, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(alarm, loop);
            g_main_context_iteration(loop, TRUE);
            g_source_destroy(alarm);
            g_source_unref(alarm);
        }
        Owned<GAsyncResult> result(pending->result);
        delete pending;
        return result;
    }

    // The status for a call that failed with `error`: a call cancelled by the deadline means the
    // service is not there to answer.
    std::int32_t statusOf(const GError* error) const {
        if (expired_ && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return SecretStatus::notAvailable;
        return platform::statusOf(error);
    }

private:
    struct Pending {
        GAsyncResult* result = nullptr;
        bool abandoned = false;

        static void finished(GObject*, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            if (pending->abandoned)
                delete pending;
            else
                pending->result = G_ASYNC_RESULT(g_object_ref(result));
        }
    };

    static GMainContext* context() {
        static GMainContext* const value = g_main_context_new();
        return value;
    }
    static Turns& turns() {
        static Turns value;
        return value;
    }

    gint64 deadline_;
    bool locked_ = false;
    bool expired_ = false;
    GCancellable* cancellable_ = nullptr;
};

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

struct Value {
    SecretValue* value;
    explicit Value(const std::vector<std::uint8_t>& data)
        : value(secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                 "application/octet-stream")) {}
    ~Value() { secret_value_unref(value); }
};

// Never asks the user to unlock anything: a locked collection or item answers
// interactionNotAllowed at once, so no call can wait on a prompt.
class SecretServiceBackend final : public SecretBackend {
public:
    explicit SecretServiceBackend(const SecretServiceOptions& options) : bound_(options.operationBound) {}

    std::int32_t find(const SecretItemQuery& query, std::optional<std::vector<std::uint8_t>>& data) override {
        if (!query.namesAreValid()) return SecretStatus::invalidParameter;
        Operation operation(bound_);
        Owned<SecretItem> item;
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
        if (const auto status = search(operation, query, flags, item); status != SecretStatus::success) return status;
        if (SecretValue* value = secret_item_get_secret(item.get())) {
            gsize length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
            data.emplace(bytes, bytes + length);
            secret_value_unref(value);
        }
        return SecretStatus::success;
    }

    std::int32_t update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override {
        if (!query.namesAreValid()) return SecretStatus::invalidParameter;
        Operation operation(bound_);
        Owned<SecretItem> item;
        if (const auto status = search(operation, query, SECRET_SEARCH_ALL, item); status != SecretStatus::success)
            return status;
        const Value value(data);
        const auto result = operation.call([&](GAsyncReadyCallback done, gpointer pending) {
            secret_item_set_secret(item.get(), value.value, operation.cancellable(), done, pending);
        });
        if (!result) return SecretStatus::notAvailable;
        ErrorHolder failure;
        if (secret_item_set_secret_finish(item.get(), result.get(), &failure.error)) return SecretStatus::success;
        return operation.statusOf(failure.error);
    }

    std::int32_t add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override {
        if (!query.namesAreValid()) return SecretStatus::invalidParameter;
        Operation operation(bound_);
        Owned<SecretService> service;
        if (const auto status = connect(operation, service); status != SecretStatus::success) return status;
        Owned<SecretCollection> collection;
        if (const auto status = defaultCollection(operation, service.get(), collection);
            status != SecretStatus::success)
            return status;
        if (secret_collection_get_locked(collection.get())) return SecretStatus::interactionNotAllowed;

        const Attributes attributes(query);
        const std::string label = query.service + " (" + query.account + ")";
        const Value value(data);
        const auto created = operation.call([&](GAsyncReadyCallback done, gpointer pending) {
            secret_item_create(collection.get(), schema(), attributes.table, label.c_str(), value.value,
                               SECRET_ITEM_CREATE_NONE, operation.cancellable(), done, pending);
        });
        if (!created) return SecretStatus::notAvailable;
        ErrorHolder failure;
        const Owned<SecretItem> item(secret_item_create_finish(created.get(), &failure.error));
        if (item) return SecretStatus::success;
        return operation.statusOf(failure.error);
    }

    std::int32_t remove(const SecretItemQuery& query) override {
        if (!query.namesAreValid()) return SecretStatus::invalidParameter;
        Operation operation(bound_);
        Owned<SecretItem> item;
        if (const auto status = search(operation, query, SECRET_SEARCH_ALL, item); status != SecretStatus::success)
            return status;
        const auto result = operation.call([&](GAsyncReadyCallback done, gpointer pending) {
            secret_item_delete(item.get(), operation.cancellable(), done, pending);
        });
        if (!result) return SecretStatus::notAvailable;
        ErrorHolder failure;
        if (secret_item_delete_finish(item.get(), result.get(), &failure.error)) return SecretStatus::success;
        return operation.statusOf(failure.error);
    }

private:
    std::chrono::microseconds bound_;

    static std::int32_t connect(Operation& operation, Owned<SecretService>& service) {
        const auto result = operation.call([&](GAsyncReadyCallback done, gpointer pending) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, operation.cancellable(), done, pending);
        });
        if (!result) return SecretStatus::notAvailable;
        ErrorHolder failure;
        service.reset(secret_service_get_finish(result.get(), &failure.error));
        return service ? SecretStatus::success : operation.statusOf(failure.error);
    }

    // The collection new items go to; notAvailable when the service has none (yet).
    static std::int32_t defaultCollection(Operation& operation, SecretService* service,
                                          Owned<SecretCollection>& collection) {
        const auto found = operation.call([&](GAsyncReadyCallback done, gpointer pending) {
            secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                        operation.cancellable(), done, pending);
        });
        if (!found) return SecretStatus::notAvailable;
        ErrorHolder failure;
        collection.reset(secret_collection_for_alias_finish(found.get(), &failure.error));
        if (failure.error) return operation.statusOf(failure.error);
        return collection ? SecretStatus::success : SecretStatus::notAvailable;
    }

    // The first item matching `query`, unlocked; itemNotFound when there is none. A service that
    // finds nothing and has no default collection either (a keyring whose login collection is
    // still to be made or opened) has nowhere an item could be kept, so it answers notAvailable,
    // as adding one there does: "no item" would have callers make anew what is only out of reach.
    static std::int32_t search(Operation& operation, const SecretItemQuery& query, SecretSearchFlags flags,
                               Owned<SecretItem>& found) {
        Owned<SecretService> service;
        if (const auto status = connect(operation, service); status != SecretStatus::success) return status;
        const Attributes attributes(query);
        const auto result = operation.call([&](GAsyncReadyCallback done, gpointer pending) {
            secret_service_search(service.get(), schema(), attributes.table, flags, operation.cancellable(), done,
                                  pending);
        });
        if (!result) return SecretStatus::notAvailable;
        ErrorHolder failure;
        GList* items = secret_service_search_finish(service.get(), result.get(), &failure.error);
        if (failure.error) return operation.statusOf(failure.error);
        if (!items) {
            Owned<SecretCollection> collection;
            const auto status = defaultCollection(operation, service.get(), collection);
            return status == SecretStatus::success ? SecretStatus::itemNotFound : status;
        }
        auto* item = static_cast<SecretItem*>(items->data);
        const bool locked = secret_item_get_locked(item);
        if (!locked) found.reset(static_cast<SecretItem*>(g_object_ref(item)));
        g_list_free_full(items, g_object_unref);
        return locked ? SecretStatus::interactionNotAllowed : SecretStatus::success;
    }
};

} // namespace

bool SecretItemQuery::namesAreValid() const {
    // With a length, g_utf8_validate refuses NUL too.
    const auto valid = [](const std::string& name) {
        return g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
    };
    return valid(service) && valid(account) && valid(keychain);
}

std::shared_ptr<SecretBackend> secretServiceBackend() {
    static const auto backend = makeSecretServiceBackend({});
    return backend;
}

std::shared_ptr<SecretBackend> makeSecretServiceBackend(const SecretServiceOptions& options) {
    return std::make_shared<SecretServiceBackend>(options);
}

} // namespace platform
