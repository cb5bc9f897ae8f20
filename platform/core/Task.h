#pragma once

#include "platform/core/BackgroundWork.h"
#include "platform/core/Cancellation.h"
#include "platform/core/MainLoop.h"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Tasks on the main loop: coroutines that run on the main thread between their suspension points,
// hand heavy jobs to the background work and may be cancelled from any thread.
//
//   platform::Task<int> answer() {
//       co_await platform::checkCancellation();
//       co_return co_await platform::runInBackground([](std::stop_token) { return 42; });
//   }
//   auto handle = platform::startTask({&loop, &work}, answer());
//
// A Task is lazy: nothing runs until it is awaited (it then runs inside the awaiting task and
// shares its cancellation) or started with startTask (a task of its own, begun on the loop).
// Cancellation is cooperative: it sets the task's flag, runs its cancellation handlers on the
// cancelling thread and stops the background job the task is waiting for from starting; work
// already running finishes and its outcome is delivered.
//
// Write coroutines as free functions or static members that take their arguments by value: a
// member coroutine reaches its object through `this` at every resumption, and a lambda coroutine's
// captures die with the lambda object.
//
// g++ 12 destroys twice an aggregate or a lambda with captures that is made as a temporary inside
// a co_await expression (`co_await run([name] {...})`, `co_await f(Record{text})`, and also an
// aggregate made with parentheses, `co_await f(Record(text))`): name it first (`auto job = [name]
// {...}; co_await run(std::move(job));`). Temporaries made by a constructor of a class that has
// one (`name + "-normal"`, `std::string(...)`) are not affected. The coroutine check of the test
// run refuses the braced and lambda forms; it cannot tell an aggregate made with parentheses from
// a constructor call, so that form is the writer's to avoid.
namespace platform {

// What a task needs of the program: the main loop it runs on and the background work it hands
// jobs to.
struct TaskEnvironment {
    MainLoop* loop = nullptr;
    BackgroundWork* work = nullptr;
};

// A one-shot continuation whose every copy went away before it was resumed: its task gets this
// error in place of a value, so that nothing waits for ever.
struct ContinuationDroppedError : std::logic_error {
    ContinuationDroppedError() : std::logic_error("The work ended without giving an answer.") {}
};

// The cancel flag and the cancellation handlers of one task. Safe from any thread.
class TaskCancellation {
public:
    using HandlerId = std::uint64_t;

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Sets the flag and runs every handler once, on the calling thread. Later calls do nothing.
    void cancel();
    // Adds a handler; when the task is already cancelled it runs at once, here, and 0 is returned.
    // A handler may still run after it was removed (a cancel may be under way on another thread),
    // so it must own what it uses, and it may only post to the main loop or request stops.
    HandlerId addHandler(std::function<void()> handler);
    void removeHandler(HandlerId id);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::map<HandlerId, std::function<void()>> handlers_;
    HandlerId nextId_ = 1;
};

// Shared by a started task and every task it awaits.
struct TaskContext {
    TaskEnvironment environment;
    std::shared_ptr<TaskCancellation> cancellation = std::make_shared<TaskCancellation>();
};

template <class T = void> class Task;

namespace detail {

// What every task's promise holds: its context, the task awaiting it and, for a started task,
// what to tell when it ends.
struct PromiseBase {
    std::shared_ptr<TaskContext> context;
    std::coroutine_handle<> continuation;
    std::function<void()> ended; // a started task's end, told on the main loop
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
            PromiseBase& promise = handle.promise();
            if (promise.continuation) return promise.continuation;
            if (promise.ended) {
                auto ended = std::move(promise.ended);
                ended(); // never destroys this frame here: the owner lets go on a later turn
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U> void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

// Reads the awaiting task's context without suspending it.
struct ContextAwaiter {
    std::shared_ptr<TaskContext> context;
    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> handle) noexcept {
        context = handle.promise().context;
        return false;
    }
    std::shared_ptr<TaskContext> await_resume() noexcept { return std::move(context); }
};

} // namespace detail

// A coroutine that yields a T (or nothing) or throws. Awaiting it runs it inside the awaiting task.
template <class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) noexcept : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool isValid() const { return bool(handle_); }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) noexcept {
            handle.promise().context = awaiting.promise().context;
            handle.promise().continuation = awaiting;
            return handle;
        }
        T await_resume() { return handle.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

    // For startTask: the frame, begun by its owner.
    Handle handle() const { return handle_; }

private:
    Handle handle_;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// The awaiting task's context: environment and cancellation.
inline detail::ContextAwaiter currentTaskContext() { return {}; }

// Whether the awaiting task was cancelled.
inline Task<bool> isTaskCancelled() {
    auto context = co_await currentTaskContext();
    co_return context->cancellation->isCancelled();
}

// Throws CancellationError when the awaiting task was cancelled.
inline Task<void> checkCancellation() {
    auto context = co_await currentTaskContext();
    if (context->cancellation->isCancelled()) throw CancellationError();
}

// ---- One-shot continuations ------------------------------------------------------------------

namespace detail {
template <class T> struct ContinuationSlot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::mutex mutex;
    bool resumed = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::coroutine_handle<> handle;
    MainLoop* loop = nullptr;

    // Posts the task's resumption; true when this was the first answer.
    bool answer(std::optional<Stored> result, std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            if (resumed) return false;
            resumed = true;
            value = std::move(result);
            error = failure;
        }
        loop->post([handle = handle] { handle.resume(); });
        return true;
    }
};

template <class T> struct ContinuationToken {
    std::shared_ptr<ContinuationSlot<T>> slot;
    ~ContinuationToken() { slot->answer(std::nullopt, std::make_exception_ptr(ContinuationDroppedError())); }
};
} // namespace detail

// Resumes a suspended task exactly once, from any thread; the task then continues on the main
// loop, never inside the resuming call. Later answers are ignored (and return false). Copies
// share one continuation; when the last copy goes unanswered the task gets ContinuationDroppedError.
template <class T> class Continuation {
public:
    template <class U = T>
    requires(!std::is_void_v<U>) bool resume(std::type_identity_t<U> value) const {
        return token_->slot->answer(std::optional<U>(std::move(value)), nullptr);
    }
    template <class U = T>
    requires std::is_void_v<U>
    bool resume() const { return token_->slot->answer(std::monostate{}, nullptr); }
    bool resume(std::exception_ptr error) const { return token_->slot->answer(std::nullopt, error); }
    template <class E> bool resumeThrowing(E error) const { return resume(std::make_exception_ptr(std::move(error))); }

    explicit Continuation(std::shared_ptr<detail::ContinuationToken<T>> token) : token_(std::move(token)) {}

private:
    std::shared_ptr<detail::ContinuationToken<T>> token_;
};

namespace detail {
template <class T, class Register> struct ContinuationAwaiter {
    Register registration;
    std::shared_ptr<ContinuationSlot<T>> slot = std::make_shared<ContinuationSlot<T>>();

    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> handle) {
        slot->handle = handle;
        slot->loop = handle.promise().context->environment.loop;
        auto token = std::make_shared<ContinuationToken<T>>();
        token->slot = slot;
        // Held through the call: a registration that throws answers with its error (the task then
        // goes on on the loop like any other answer) instead of unwinding into the suspended task.
        const Continuation<T> held(std::move(token));
        try {
            registration(held);
        } catch (...) {
            held.resume(std::current_exception());
        }
    }
    T await_resume() {
        if (slot->error) std::rethrow_exception(slot->error);
        if constexpr (!std::is_void_v<T>) return std::move(*slot->value);
    }
};
} // namespace detail

// Suspends the awaiting task and calls registration(continuation) at once, on the main thread,
// before anything else runs; the task goes on when the continuation is resumed.
template <class T, class Register> auto withContinuation(Register registration) {
    return detail::ContinuationAwaiter<T, Register>{std::move(registration)};
}

// ---- Cancellation handlers ------------------------------------------------------------------

// Awaits operation with onCancel installed on the awaiting task: it runs (on the cancelling thread,
// or at once when the task is already cancelled) if the task is cancelled before operation ends.
template <class T> Task<T> withCancellationHandler(Task<T> operation, std::function<void()> onCancel) {
    auto context = co_await currentTaskContext();
    const auto cancellation = context->cancellation;
    const TaskCancellation::HandlerId id = cancellation->addHandler(std::move(onCancel));
    struct Remove {
        std::shared_ptr<TaskCancellation> cancellation;
        TaskCancellation::HandlerId id;
        ~Remove() { cancellation->removeHandler(id); }
    } remove{cancellation, id};
    co_return co_await std::move(operation);
}

// ---- Background work ------------------------------------------------------------------------

namespace detail {
template <class Work>
using WorkResult = std::remove_cvref_t<decltype(BackgroundWork::call(std::declval<Work&>(), std::stop_token{}))>;
} // namespace detail

// Runs work (callable with a std::stop_token or with nothing) off the main thread and gives its
// result or rethrows its error. A task already cancelled throws CancellationError before anything
// starts; cancelling the task while it waits keeps a job that has not started from running (the
// task then gets CancellationError) and only signals a running one through its stop token: what
// the job then ends with is what the task gets.
template <class Work> Task<detail::WorkResult<Work>> runInBackground(Work work) {
    using Result = detail::WorkResult<Work>;
    auto context = co_await currentTaskContext();
    if (context->cancellation->isCancelled()) throw CancellationError();
    std::stop_source stop;
    auto handled = withCancellationHandler<Result>(
        [](std::shared_ptr<TaskContext> context, Work work, std::stop_source stop) -> Task<Result> {
            auto registration = [&](Continuation<Result> continuation) {
                auto job = [work = std::move(work)](std::stop_token token) mutable -> Result {
                    throwIfStopRequested(token);
                    return BackgroundWork::call(work, token);
                };
                auto failed = [continuation](std::exception_ptr error) { continuation.resume(error); };
                if constexpr (std::is_void_v<Result>)
                    context->environment.work->run(
                        std::move(job), [continuation] { continuation.resume(); }, std::move(failed), stop);
                else
                    context->environment.work->run(
                        std::move(job), [continuation](Result value) { continuation.resume(std::move(value)); },
                        std::move(failed), stop);
            };
            co_return co_await withContinuation<Result>(std::move(registration));
        }(context, std::move(work), stop),
        [stop]() mutable { stop.request_stop(); });
    co_return co_await std::move(handled);
}

// ---- Started tasks --------------------------------------------------------------------------

namespace detail {
template <class T> struct StartedTask {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::shared_ptr<TaskContext> context;
    Task<T> body;
    bool finished = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> observers;
    std::shared_ptr<StartedTask> self; // keeps a running task alive until it has ended

    void end() {
        auto& promise = body.handle().promise();
        try {
            if constexpr (std::is_void_v<T>) {
                promise.take();
                value.emplace();
            } else {
                value.emplace(promise.take());
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        MainLoop* loop = context->environment.loop;
        for (auto waiter : std::exchange(waiters, {})) loop->post([waiter] { waiter.resume(); });
        for (auto& observer : std::exchange(observers, {})) loop->post(std::move(observer));
        // Let go on a later turn: this runs inside the body's last step.
        loop->post([keep = std::move(self)] {});
    }
};
} // namespace detail

// A started task. Copies share it; it runs to its end whether or not a handle is kept.
template <class T> class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::StartedTask<T>> state) : state_(std::move(state)) {}

    explicit operator bool() const { return bool(state_); }
    // Any thread.
    void cancel() const { state_->context->cancellation->cancel(); }
    bool isCancelled() const { return state_->context->cancellation->isCancelled(); }
    // Main thread.
    bool isFinished() const { return state_->finished; }
    // The value of a finished task, or its error thrown (main thread).
    T result() const {
        if (!state_->finished) throw std::logic_error("The task has not finished.");
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return *state_->value;
    }
    // Runs observer on the main loop once the task has ended (soon, when it already has).
    void whenFinished(std::function<void()> observer) const {
        if (state_->finished)
            state_->context->environment.loop->post(std::move(observer));
        else
            state_->observers.push_back(std::move(observer));
    }
    // Awaits the task's end from another task and gives its value (a copy for each awaiter) or
    // throws its error. Cancelling the awaiting task does not cancel this one.
    Task<T> value() const { return awaitEnd(state_); }

private:
    static Task<T> awaitEnd(std::shared_ptr<detail::StartedTask<T>> state) {
        struct Waiter {
            detail::StartedTask<T>* state;
            bool await_ready() const noexcept { return state->finished; }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            void await_resume() const noexcept {}
        };
        Waiter waiter{state.get()};
        co_await waiter;
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) co_return *state->value;
    }

    std::shared_ptr<detail::StartedTask<T>> state_;
};

// Starts body as a task of its own (own cancellation) on environment.loop: it begins on a later
// turn of the loop, never inside this call.
template <class T> TaskHandle<T> startTask(TaskEnvironment environment, Task<T> body) {
    auto state = std::make_shared<detail::StartedTask<T>>();
    state->context = std::make_shared<TaskContext>();
    state->context->environment = environment;
    state->body = std::move(body);
    auto& promise = state->body.handle().promise();
    promise.context = state->context;
    detail::StartedTask<T>* raw = state.get();
    promise.ended = [raw] { raw->end(); };
    state->self = state;
    environment.loop->post([handle = state->body.handle()] { handle.resume(); });
    return TaskHandle<T>(std::move(state));
}

} // namespace platform
