#pragma once

// Counts the heap allocations the current thread makes while a counter is alive.
//
// Linking the tumbletoe_allocation_counter library replaces the program's global operator new and
// operator delete (every form: plain, sized, aligned, nothrow and the array ones). They forward to
// malloc, aligned_alloc and free, and count each allocation made on a thread that has a live
// counter. Counters nest; each sees the allocations made since it began. Other threads, and
// allocations made by malloc directly, are not counted.
#include <cstddef>
#include <cstdint>

namespace test_support {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations (and the bytes they asked for) on this thread since this counter began.
    std::int64_t count() const;
    std::int64_t bytes() const;

    // Called on every counted allocation, with the size asked for, while set (null: none). The
    // listener's own allocations are neither counted nor reported. Main use: a backtrace of the
    // allocation that should not have happened.
    using Listener = void (*)(std::size_t size);
    static void setListener(Listener listener);
    // A listener that writes the allocation's size and a raw backtrace to standard error (resolve
    // the addresses with addr2line -Cfe <test binary>, or link with -rdynamic for names).
    static void printBacktrace(std::size_t size);

private:
    std::int64_t startCount_;
    std::int64_t startBytes_;
};

} // namespace test_support
