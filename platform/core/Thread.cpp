/*
 * Gives the calling thread an alternate signal stack and takes it away again. A failed step leaves
 * memory_ null, so the destructor then does nothing. The object must die on the thread that built
 * it, since sigaltstack acts on the caller alone.
 */
#include "platform/core/Thread.h"

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

ThreadSignalStack::ThreadSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;

    const long page = sysconf(_SC_PAGESIZE);
    const long minimum = sysconf(_SC_MINSIGSTKSZ);
    const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t usable = signalStackSize + (minimum > 0 ? static_cast<std::size_t>(minimum) : MINSIGSTKSZ);
    // Rounds up to whole pages: with 4096-byte pages, 67584 bytes become 69632.
    usable = (usable + pageSize - 1) / pageSize * pageSize;

    const std::size_t mapped = usable + pageSize;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    if (mprotect(memory, pageSize, PROT_NONE) != 0) { // stacks grow down: the guard goes below
        munmap(memory, mapped);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + pageSize;
    stack.ss_size = usable;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, mapped);
        return;
    }
    memory_ = memory;
    mapped_ = mapped;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (!memory_) return;
    // The stack is switched off before its memory is unmapped; otherwise a later signal could be
    // delivered onto unmapped pages.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Only fails while a handler runs on the stack; the memory must then stay.
    if (sigaltstack(&off, nullptr) == 0) munmap(memory_, mapped_);
}

} // namespace platform
