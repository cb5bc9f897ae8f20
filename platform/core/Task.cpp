/*
 * Keeps a cancel and a handler being added from missing each other: the flag is set and the
 * handler map touched under one mutex, and handlers run after it is released.
 */
#include "platform/core/Task.h"

namespace platform {

void TaskCancellation::cancel() {
    std::map<HandlerId, std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        handlers.swap(handlers_);
    }
    // Run unlocked, so a handler that calls removeHandler does not deadlock.
    for (auto& [id, handler] : handlers) handler();
}

TaskCancellation::HandlerId TaskCancellation::addHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_acquire)) {
            const HandlerId id = nextId_++;
            handlers_.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void TaskCancellation::removeHandler(HandlerId id) {
    if (id == 0) return;
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

} // namespace platform
