#pragma once

#include <cstddef>
#include <thread>
#include <utility>

// Every thread the program starts goes through startThread, so that each one has its own
// alternate signal stack: a fatal-signal handler then still runs after a stack overflow on it.
namespace platform {

// Size of each thread's alternate signal stack, before the system's own minimum for a signal
// frame is added. The crash handler needs far less; the rest is headroom.
inline constexpr std::size_t signalStackSize = 64 * 1024;

// Gives the calling thread an alternate signal stack for as long as the object lives, unless it
// has one already (which is then left alone). The memory sits above a guard page, so an
// overflow of the signal stack itself faults instead of writing over other memory.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();

    // Whether this object installed the calling thread's alternate stack.
    bool installed() const noexcept { return memory_ != nullptr; }

    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
};

// Starts a thread that runs body() with an alternate signal stack, removed and freed when the
// body returns.
template <class Body> std::thread startThread(Body body) {
    return std::thread([body = std::move(body)]() mutable {
        const ThreadSignalStack signalStack;
        body();
    });
}

} // namespace platform
