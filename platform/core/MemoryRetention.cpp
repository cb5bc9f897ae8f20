#include "platform/core/MemoryRetention.h"

#include <atomic>
#include <mutex>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

// The function and the lock that keeps asks on other threads off it while it changes.
std::mutex giveBackMutex;
std::function<void()>& giveBackFunction() {
    static std::function<void()> giveBack;
    return giveBack;
}

std::atomic<bool> giveBackWaiting{false};

} // namespace

bool retainFreedMemory() {
#if defined(__GLIBC__)
    const int bytes = static_cast<int>(kRetainedBytes);
    // Setting either threshold also ends glibc's own adjustment of both.
    const bool trim = mallopt(M_TRIM_THRESHOLD, bytes) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, bytes) == 1;
    const bool arenas = mallopt(M_ARENA_MAX, kArenas) == 1;
    return trim && mmap && arenas;
#else
    return false;
#endif
}

bool giveBackFreedMemory() {
#if defined(__GLIBC__)
    return malloc_trim(0) == 1;
#else
    return false;
#endif
}

void setFreedMemoryGiveBack(std::function<void()> giveBack) {
    std::function<void()> old;
    {
        const std::lock_guard lock(giveBackMutex);
        old = std::exchange(giveBackFunction(), std::move(giveBack));
        giveBackWaiting.store(false);
    }
}

void askToGiveBackFreedMemory() {
    const std::lock_guard lock(giveBackMutex);
    const std::function<void()>& giveBack = giveBackFunction();
    if (!giveBack || giveBackWaiting.exchange(true)) return;
    giveBack();
}

void freedMemoryGiveBackStarted() { giveBackWaiting.store(false); }

} // namespace platform
