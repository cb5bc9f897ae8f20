/*
 * Keeps items in a map keyed by service, account and keychain together. Each of the four backend
 * operations counts itself first, then checks the names, then the forced failures, and only then
 * touches the map, so refused calls are counted too and change nothing.
 */
#include "platform/secrets/testing/InMemorySecretBackend.h"

namespace platform {

std::int32_t InMemorySecretBackend::find(const SecretItemQuery& query, std::optional<std::vector<std::uint8_t>>& data) {
    ++finds;
    if (!query.namesAreValid()) return SecretStatus::invalidParameter;
    if (failWith) return *failWith;
    if (failFindsWith) return *failFindsWith;
    const auto found = items_.find(keyOf(query));
    if (found == items_.end()) return SecretStatus::itemNotFound;
    // An item without a value overwrites the caller's data with nullopt and still succeeds; the
    // failures above leave it untouched.
    data = found->second.data;
    return SecretStatus::success;
}

std::int32_t InMemorySecretBackend::update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) {
    ++updates;
    if (!query.namesAreValid()) return SecretStatus::invalidParameter;
    if (failWith) return *failWith;
    const auto found = items_.find(keyOf(query));
    if (found == items_.end()) return SecretStatus::itemNotFound;
    // Only the bytes change, so the identity shows that the item was not replaced.
    found->second.data = data;
    return SecretStatus::success;
}

std::int32_t InMemorySecretBackend::add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) {
    ++adds;
    if (!query.namesAreValid()) return SecretStatus::invalidParameter;
    if (failWith) return *failWith;
    // Adding under an existing key replaces that item and takes a fresh identity: two adds in a
    // new backend leave identity 2.
    items_[keyOf(query)] = Item{data, nextIdentity_++};
    return SecretStatus::success;
}

std::int32_t InMemorySecretBackend::remove(const SecretItemQuery& query) {
    ++removes;
    if (!query.namesAreValid()) return SecretStatus::invalidParameter;
    if (failWith) return *failWith;
    return items_.erase(keyOf(query)) > 0 ? SecretStatus::success : SecretStatus::itemNotFound;
}

void InMemorySecretBackend::putEmptyItem(const SecretItemQuery& query) {
    // Bypasses the counters, the name check and failWith.
    items_[keyOf(query)] = Item{std::nullopt, nextIdentity_++};
}

const InMemorySecretBackend::Item* InMemorySecretBackend::item(const SecretItemQuery& query) const {
    const auto found = items_.find(keyOf(query));
    // The pointer holds until the item is removed, since map nodes do not move.
    return found == items_.end() ? nullptr : &found->second;
}

} // namespace platform
