#pragma once

#include "platform/secrets/SecretBackend.h"

#include <map>
#include <tuple>

namespace platform {

// A deterministic secret backend: items live in memory; `failWith` makes every operation on a
// valid query answer that status, `failFindsWith` reads alone (while writes still land); the
// counters tell which operations were called.
class InMemorySecretBackend : public SecretBackend {
public:
    struct Item {
        std::optional<std::vector<std::uint8_t>> data;
        int identity = 0; // stays the same while the item is updated in place
    };

    std::int32_t find(const SecretItemQuery& query, std::optional<std::vector<std::uint8_t>>& data) override;
    std::int32_t update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override;
    std::int32_t add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override;
    std::int32_t remove(const SecretItemQuery& query) override;

    // Puts an item that holds no value (as a foreign program might leave one).
    void putEmptyItem(const SecretItemQuery& query);
    const Item* item(const SecretItemQuery& query) const;
    int calls() const { return finds + updates + adds + removes; }

    std::optional<std::int32_t> failWith;
    std::optional<std::int32_t> failFindsWith;
    int finds = 0, updates = 0, adds = 0, removes = 0;

private:
    using Key = std::tuple<std::string, std::string, std::string>;
    static Key keyOf(const SecretItemQuery& query) { return {query.service, query.account, query.keychain}; }

    std::map<Key, Item> items_;
    int nextIdentity_ = 1;
};

} // namespace platform
