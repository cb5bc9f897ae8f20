#include "platform/core/MemoryRetention.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

struct GiveBack : ::testing::Test {
    int calls = 0;
    void TearDown() override { setFreedMemoryGiveBack({}); }
};

} // namespace

// Asks while one give-back waits to run join it; once it starts, the next ask queues another.
// With nothing set the asks are ignored.
TEST_F(GiveBack, AsksWhileOneWaitsJoinIt) {
    askToGiveBackFreedMemory();
    setFreedMemoryGiveBack([this] { ++calls; });
    askToGiveBackFreedMemory();
    askToGiveBackFreedMemory();
    EXPECT_EQ(calls, 1);
    freedMemoryGiveBackStarted();
    askToGiveBackFreedMemory();
    EXPECT_EQ(calls, 2);
    // A new function starts with nothing waiting.
    setFreedMemoryGiveBack([this] { calls += 10; });
    askToGiveBackFreedMemory();
    EXPECT_EQ(calls, 12);
}

// With the thresholds raised, freed blocks below the top of the heap stay with the allocator
// until they are given back.
TEST_F(GiveBack, FreedBlocksInsideTheHeapGoBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator takes the place of glibc's";
#endif
    ASSERT_TRUE(retainFreedMemory());
    std::vector<char*> blocks;
    for (int i = 0; i < 32; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(std::size_t{1} << 20)));
        std::memset(blocks.back(), 1, std::size_t{1} << 20);
    }
    char* last = static_cast<char*>(std::malloc(64)); // holds the top of the heap
    for (char* block : blocks) std::free(block);
    EXPECT_TRUE(giveBackFreedMemory());
    std::free(last);
}
