// The recency cache: insertion order, hits and replacement decide what is evicted.
#include "app/modelkit/RecentResourceCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tumbletoe::RecentResourceCache;
using Order = std::vector<std::string>;

// A step counts as an insert only for 'i'; the runner treats every other kind as a lookup.
struct Step {
    char kind; // 'i' insert, 'h' lookup
    std::string key;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    Order order; // afterwards
};

TEST(RecentResourceCache, KeepsTheThreeMostRecentlyUsedKeys) {
    // Orders run from least to most recently used. In the last case A, B, C and a hit on A give B,
    // C, A; D evicts B, the next hit on A gives C, D, A, and E then evicts C, leaving D, A, E.
    const std::vector<Case> cases{
        {"four inserts evict the first", {{'i', "A"}, {'i', "B"}, {'i', "C"}, {'i', "D"}}, {"B", "C", "D"}},
        {"a hit saves the key from the next eviction",
         {{'i', "A"}, {'i', "B"}, {'i', "C"}, {'h', "A"}, {'i', "D"}},
         {"C", "A", "D"}},
        {"re-inserting a key moves it and evicts nothing",
         {{'i', "A"}, {'i', "B"}, {'i', "C"}, {'i', "A"}},
         {"B", "C", "A"}},
        {"a miss changes nothing", {{'i', "A"}, {'i', "B"}, {'h', "Z"}}, {"A", "B"}},
        {"the breed in use survives two others prepared after it",
         {{'i', "A"}, {'i', "B"}, {'i', "C"}, {'h', "A"}, {'i', "D"}, {'h', "A"}, {'i', "E"}},
         {"D", "A", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty cache for three keys, so no order carries over from the
        // case before.
        RecentResourceCache<std::string, int> cache(3);
        int next = 0;
        for (const Step& step : c.steps) {
            if (step.kind == 'i')
                cache.insert(++next, step.key);
            else
                cache.find(step.key);
        }
        EXPECT_EQ(cache.order, c.order);
        // Equal sizes together with the lookups below show that no evicted key has left a value
        // behind.
        ASSERT_EQ(cache.values.size(), cache.order.size()) << "values hold exactly the keys of the order";
        for (const std::string& key : c.order) EXPECT_TRUE(cache.values.contains(key)) << key;
    }
}

TEST(RecentResourceCache, ReplacingAValueKeepsTheKeyOnceAndDropsTheOldValue) {
    RecentResourceCache<std::string, std::shared_ptr<int>> cache(3);
    auto old = std::make_shared<int>(1);
    cache.insert(old, "A");
    cache.insert(std::make_shared<int>(2), "B");
    cache.insert(std::make_shared<int>(3), "A");
    EXPECT_EQ(cache.order, (Order{"B", "A"}));
    EXPECT_EQ(*cache.values.at("A"), 3);
    // The local pointer is the one remaining owner. A count of 2 would mean that replacing A had
    // left the first value stored somewhere in the cache.
    EXPECT_EQ(old.use_count(), 1) << "the cache let go of the replaced value";
    // Eviction only drops the cache's own reference: a holder keeps its value alive.
    auto held = cache.values.at("B");
    // The order is B, A before this, so C fills the third place and D then pushes out B, the
    // oldest.
    cache.insert(std::make_shared<int>(4), "C");
    cache.insert(std::make_shared<int>(5), "D");
    EXPECT_FALSE(cache.values.contains("B"));
    EXPECT_EQ(*held, 2);
}

} // namespace
