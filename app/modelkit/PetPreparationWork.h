#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/Task.h"
#include "platform/core/Uuid.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace tumbletoe {

// One run of preparation per key, however many callers ask for it at once: they all get the run's
// single result. A caller may give up on its own (it gets CancellationError at once); the run
// itself is cancelled only when its last caller has given up. Nothing is remembered after a run:
// remembering results is the operation's business. Main thread only, except where a comment says.
//
// Copies share one set of runs; every running task and every posted cancel request holds that
// state, so it outlives all of its running work.
template <class Value> class PetPreparationWork {
public:
    using Operation = std::function<platform::Task<Value>()>;

    PetPreparationWork() : state_(std::make_shared<State>()) {}

    // The value of the run for key: joins the running one, or starts a run of operation (a
    // caller that joins never has its own operation run). Throws the run's error, or
    // CancellationError when the awaiting task is cancelled before or while it waits, or after
    // the value came but before it went on.
    platform::Task<Value> value(std::string key, Operation operation) const {
        return valueOf(state_, std::move(key), std::move(operation));
    }

    // Whether a run for key is going (for the owner's bookkeeping and for tests).
    bool isRunning(const std::string& key) const { return state_->pending.count(key) != 0; }
    std::size_t runningCount() const { return state_->pending.size(); }
    std::size_t waiterCount(const std::string& key) const {
        auto it = state_->pending.find(key);
        return it == state_->pending.end() ? 0 : it->second.waiters.size();
    }

private:
    struct State;

    // A free coroutine over the shared state: it must not depend on this object staying put.
    static platform::Task<Value> valueOf(std::shared_ptr<State> state, std::string key, Operation operation) {
        auto context = co_await platform::currentTaskContext();
        if (context->cancellation->isCancelled()) throw platform::CancellationError();
        const platform::Uuid waiter = platform::Uuid::random();
        platform::MainLoop* loop = context->environment.loop;
        auto waiting = platform::withContinuation<Value>(
            [state, context, key, waiter, operation = std::move(operation)](platform::Continuation<Value> resume) {
                state->registerWaiter(*context, key, waiter, std::move(resume), operation);
            });
        auto waited = [](auto awaitable) -> platform::Task<Value> { co_return co_await std::move(awaitable); };
        auto handled = platform::withCancellationHandler<Value>(waited(std::move(waiting)), [loop, state, key, waiter] {
            // Any thread: touches nothing, asks the main loop to let the waiter go.
            loop->post([state, key, waiter] { state->cancel(key, waiter); });
        });
        if constexpr (std::is_void_v<Value>) {
            co_await std::move(handled);
            if (context->cancellation->isCancelled()) throw platform::CancellationError();
        } else {
            Value result = co_await std::move(handled);
            if (context->cancellation->isCancelled()) throw platform::CancellationError();
            co_return result;
        }
    }

    struct Pending {
        platform::Uuid id;
        platform::TaskHandle<void> task;
        std::map<platform::Uuid, platform::Continuation<Value>> waiters;
    };

    struct State : std::enable_shared_from_this<State> {
        std::unordered_map<std::string, Pending> pending;

        void registerWaiter(const platform::TaskContext& caller, const std::string& key, const platform::Uuid& waiter,
                            platform::Continuation<Value> resume, const Operation& operation) {
            if (caller.cancellation->isCancelled()) {
                resume.resumeThrowing(platform::CancellationError());
                return;
            }
            auto entry = pending.find(key);
            if (entry == pending.end()) {
                const platform::Uuid run = platform::Uuid::random();
                // Started before the entry is stored; it begins on a later turn of the loop, so the
                // entry is in place by then.
                platform::TaskHandle<void> task =
                    platform::startTask(caller.environment, body(this->shared_from_this(), key, run, operation));
                Pending fresh{run, std::move(task), {}};
                fresh.waiters.emplace(waiter, std::move(resume));
                pending.emplace(key, std::move(fresh));
            } else {
                entry->second.waiters.emplace(waiter, std::move(resume));
            }
        }

        static platform::Task<void> body(std::shared_ptr<State> state, std::string key, platform::Uuid run,
                                         Operation operation) {
            if (co_await platform::isTaskCancelled()) {
                state->finish(key, run, nullptr, std::make_exception_ptr(platform::CancellationError()));
                co_return;
            }
            std::exception_ptr error;
            if constexpr (std::is_void_v<Value>) {
                try {
                    co_await operation();
                } catch (...) {
                    error = std::current_exception();
                }
                state->finish(key, run, nullptr, error);
            } else {
                std::optional<Value> value;
                try {
                    value.emplace(co_await operation());
                } catch (...) {
                    error = std::current_exception();
                }
                state->finish(key, run, value ? &*value : nullptr, error);
            }
        }

        // Hands the run's result to every waiter, unless the run is stale.
        template <class V>
        void finish(const std::string& key, const platform::Uuid& run, const V* value, std::exception_ptr error) {
            auto entry = pending.find(key);
            if (entry == pending.end() || entry->second.id != run) return;
            Pending ended = std::move(entry->second);
            pending.erase(entry);
            for (auto& [id, resume] : ended.waiters) {
                if (error) {
                    resume.resume(error);
                } else if constexpr (std::is_void_v<Value>) {
                    resume.resume();
                } else {
                    resume.resume(*value);
                }
            }
        }
        void finish(const std::string& key, const platform::Uuid& run, std::nullptr_t, std::exception_ptr error) {
            finish<Value>(key, run, static_cast<const Value*>(nullptr), error);
        }

        void cancel(const std::string& key, const platform::Uuid& waiter) {
            auto entry = pending.find(key);
            if (entry == pending.end()) return;
            auto found = entry->second.waiters.find(waiter);
            if (found == entry->second.waiters.end()) return;
            platform::Continuation<Value> resume = std::move(found->second);
            entry->second.waiters.erase(found);
            if (entry->second.waiters.empty()) {
                platform::TaskHandle<void> task = std::move(entry->second.task);
                pending.erase(entry);
                task.cancel();
            }
            resume.resumeThrowing(platform::CancellationError());
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace tumbletoe
