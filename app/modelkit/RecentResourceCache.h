#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace tumbletoe {

// A least-recently-used cache of the few per-breed resources a pet keeps alive (the dog's
// generated geometry, the imported breed templates, later the seasonal scene): switching between a
// handful of them rebuilds nothing while memory stays bounded. A plain value; whoever holds one
// touches it from one thread (the main thread for the process-wide ones).
//
// Lookup is the user's: read values; on a hit touch(key) and use the value, on a miss build it and
// insert it. Eviction only drops the cache's own copy: a shared resource that a live rig still
// holds stays alive with it.
template <class Key, class Value> struct RecentResourceCache {
    // The most keys kept after an insertion.
    std::ptrdiff_t limit = 0;
    std::map<Key, Value> values;
    // Every cached key once, least recently used first.
    std::vector<Key> order;

    RecentResourceCache() = default;
    explicit RecentResourceCache(std::ptrdiff_t limit) : limit(limit) {}

    // Moves key to the most recent end (appends it when absent); does not look at values.
    void touch(const Key& key) {
        order.erase(std::remove(order.begin(), order.end(), key), order.end());
        order.push_back(key);
    }

    // Stores value under key (replacing an older one), touches the key and evicts the least
    // recently used keys beyond the limit. The key just stored is the most recent, so it is never
    // the one evicted (unless the limit is below 1).
    void insert(Value value, const Key& key) {
        values.insert_or_assign(key, std::move(value));
        touch(key);
        while (static_cast<std::ptrdiff_t>(order.size()) > limit) {
            values.erase(order.front());
            order.erase(order.begin());
        }
    }

    // The value under key, touched, or nullptr (nothing changes on a miss). The pointer stays valid
    // until the next insertion.
    Value* find(const Key& key) {
        auto found = values.find(key);
        if (found == values.end()) return nullptr;
        touch(key);
        return &found->second;
    }
};

} // namespace tumbletoe
