// The replaced global operator new and delete behind AllocationCounter.
#include "tests/support/AllocationCounter.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace test_support {

namespace {

// Per thread, with constant initialisation only: reading them never allocates.
thread_local int activeCounters = 0;
// Running totals for the thread, never reset. A counter remembers where they stood when it began
// and subtracts, which is what lets counters nest: if an inner one begins at 2 and one more
// allocation follows, it reports 1 while an outer one begun at 0 reports 3.
thread_local std::int64_t allocations = 0;
thread_local std::int64_t allocatedBytes = 0;
// Set while the listener runs, so an allocation it makes returns early from counted() instead of
// calling the listener again without end.
thread_local bool inListener = false;

// Shared by all threads, unlike the totals, hence atomic. Relaxed order is enough because the
// pointer is the only thing handed over.
std::atomic<AllocationCounter::Listener> listener{nullptr};

// Called only after memory was obtained, so failed allocations leave the totals alone.
void counted(std::size_t size) {
    if (activeCounters == 0 || inListener) return;
    ++allocations;
    allocatedBytes += static_cast<std::int64_t>(size);
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // listener in between.
    if (const AllocationCounter::Listener call = listener.load(std::memory_order_relaxed)) {
        inListener = true;
        call(size);
        inListener = false;
    }
}

void* allocate(std::size_t size) {
    // malloc(0) may return null, which the callers would take for failure; one byte gives operator
    // new the non-null pointer it must return. The size counted stays 0.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory) counted(size);
    return memory;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // malloc already aligns this far.
    if (align <= alignof(std::max_align_t)) return allocate(size);
    // aligned_alloc wants a size that is a whole number of alignments.
    const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
    // Adding align - 1 to a huge size wraps round to a small number, and without this test too
    // small a block would be handed out. Normally size 100 with alignment 64 gives 128.
    if (rounded < size) return nullptr;
    void* memory = std::aligned_alloc(align, rounded);
    // Counts the size asked for, not the rounded one: 100 in that example.
    if (memory) counted(size);
    return memory;
}

void* allocateOrThrow(std::size_t size) {
    if (void* memory = allocate(size)) return memory;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    if (void* memory = allocateAligned(size, alignment)) return memory;
    throw std::bad_alloc();
}

} // namespace

// The live count and the totals are thread-local, so a counter must be destroyed and read on the
// thread that made it.
AllocationCounter::AllocationCounter() : startCount_(allocations), startBytes_(allocatedBytes) { ++activeCounters; }

AllocationCounter::~AllocationCounter() { --activeCounters; }

std::int64_t AllocationCounter::count() const { return allocations - startCount_; }

std::int64_t AllocationCounter::bytes() const { return allocatedBytes - startBytes_; }

void AllocationCounter::setListener(Listener call) { listener.store(call, std::memory_order_relaxed); }

void AllocationCounter::printBacktrace(std::size_t size) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "allocation of %zu bytes at:\n", size);
    // The text goes out through write() from a stack buffer, without stdio's buffering. Even a
    // 20-digit size fits in the 64 bytes, so length is never more than the line holds.
    if (length > 0 && write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0) return;
    void* frames[48];
    const int depth = backtrace(frames, 48);
    backtrace_symbols_fd(frames, depth, STDERR_FILENO);
}

} // namespace test_support

// ---- The replaced global forms ----

void* operator new(std::size_t size) { return test_support::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return test_support::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return test_support::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return test_support::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return test_support::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return test_support::allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return test_support::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return test_support::allocateAligned(size, alignment);
}

// Every form ends in free, which takes memory from both malloc and aligned_alloc, so the size and
// alignment arguments can be ignored.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
