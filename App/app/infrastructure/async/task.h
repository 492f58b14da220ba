#pragma once
// The UI's one asynchronous primitive: Task<T>, an eagerly started C++20 coroutine whose
// result lives in a shared state, awaited with co_await.
//
// - A coroutine returning Task<T> runs at once up to its first suspension; its frame frees
//   itself when it finishes, so a Task handle may be dropped at any time ("not waited for").
// - co_await on a Task never resumes inline: the continuation is posted to the Qt main thread
//   (queued), also when the task has already finished.
// - Promise<T> completes a task from a callback (a channel reply, a timer, a store write).
// - A task whose producer is gone unfinished (its coroutine frame was destroyed, or every copy
//   of its Promise was dropped unresolved) is abandoned: the coroutines suspended on it are
//   destroyed there and then (their locals' destructors run, their code after the await never
//   does), which abandons their own tasks in turn; its then() callbacks are dropped unrun.
// - detach() marks a task whose outcome nobody waits for; an escaped exception then goes to
//   the uncaught-error handler ("pelorin.platform").
// - whenAnyTimeout() answers the task's value, or nothing when `ms` pass first.
//
// Threads and ownership: main thread only. The shared state is reference counted between the
// coroutine frame, its Task handles, its Promise copies and the awaiting coroutines. A
// suspended coroutine is owned by the task it waits for: resumed when that task finishes,
// destroyed when it is abandoned, so no frame outlives every way of finishing it.
#include <QMetaObject>
#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin::app {

// Reports an exception that escaped a detached task (set by GlobalErrorHandlers).
void reportUncaughtAsyncError(std::exception_ptr error);

namespace detail {

inline void postToMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// One waiter of a task: a coroutine suspended on it, or a then() callback.
struct Continuation {
    std::coroutine_handle<> frame;
    std::function<void()> callback;
};

struct TaskStateBase {
    std::exception_ptr error;
    bool done = false;
    bool detached = false;
    bool abandoned = false;
    std::vector<Continuation> continuations;

    void finish() {
        done = true;
        if (error && detached && continuations.empty()) reportUncaughtAsyncError(error);
        auto conts = std::move(continuations);
        for (auto& c : conts) {
            if (c.frame) postToMain([h = c.frame] { h.resume(); });
            else postToMain(std::move(c.callback));
        }
    }
    // Nothing can finish this task any more: its waiting coroutines go, its callbacks are dropped.
    void abandon() {
        if (done || abandoned) return;
        abandoned = true;
        auto conts = std::move(continuations);
        for (auto& c : conts)
            if (c.frame) c.frame.destroy();
    }
    void addContinuation(Continuation c) {
        if (abandoned) {
            if (c.frame) c.frame.destroy();
            return;
        }
        if (!done) return continuations.push_back(std::move(c));
        if (c.frame) postToMain([h = c.frame] { h.resume(); });
        else postToMain(std::move(c.callback));
    }
};

template <class T>
struct TaskState : TaskStateBase {
    std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

// Shared by every copy of one Promise: the last copy to go abandons the task it left unresolved.
template <class T>
struct PromiseProducer {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
    PromiseProducer() = default;
    PromiseProducer(const PromiseProducer&) = delete;
    PromiseProducer& operator=(const PromiseProducer&) = delete;
    ~PromiseProducer() { state->abandon(); }
};

}  // namespace detail

template <class T = void>
class Task;

template <class T>
class Promise {
public:
    Task<T> task() const;
    void resolve(T value) const {
        auto& state = *producer_->state;
        if (state.done) return;
        state.value.emplace(std::move(value));
        state.finish();
    }
    bool done() const { return producer_->state->done; }

private:
    std::shared_ptr<detail::PromiseProducer<T>> producer_ = std::make_shared<detail::PromiseProducer<T>>();
};

template <>
class Promise<void> {
public:
    Task<void> task() const;
    void resolve() const {
        if (producer_->state->done) return;
        producer_->state->finish();
    }
    bool done() const { return producer_->state->done; }

private:
    std::shared_ptr<detail::PromiseProducer<void>> producer_ = std::make_shared<detail::PromiseProducer<void>>();
};

template <class T>
class TaskBase {
public:
    bool done() const { return state_ && state_->done; }
    // Nobody waits for this task: an exception that escapes it is reported as uncaught.
    void detach() const {
        if (!state_) return;
        state_->detached = true;
        if (state_->done && state_->error && state_->continuations.empty()) reportUncaughtAsyncError(state_->error);
    }
    // Runs `fn` on the main thread (queued) when the task is done.
    // Dropped unrun when the task is abandoned.
    void then(std::function<void()> fn) const { state_->addContinuation({{}, std::move(fn)}); }

    bool await_ready() const noexcept { return false; }
    // On an abandoned task the awaiting coroutine is destroyed at once.
    void await_suspend(std::coroutine_handle<> h) const {
        auto state = state_;  // this awaiter goes with the frame when it is destroyed
        state->addContinuation({h, {}});
    }

protected:
    std::shared_ptr<detail::TaskState<T>> state_;
};

template <class T>
class Task : public TaskBase<T> {
public:
    struct promise_type {
        std::shared_ptr<detail::TaskState<T>> state = std::make_shared<detail::TaskState<T>>();
        promise_type() = default;
        promise_type(const promise_type&) = delete;
        // A frame destroyed before it finished (its awaited task was abandoned).
        ~promise_type() { state->abandon(); }
        Task get_return_object() { return Task(state); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& v) {
            state->value.emplace(std::forward<U>(v));
            state->finish();
        }
        void unhandled_exception() {
            state->error = std::current_exception();
            state->finish();
        }
    };

    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) { this->state_ = std::move(s); }
    static Task ready(T value) {
        Promise<T> p;
        p.resolve(std::move(value));
        return p.task();
    }
    // The value of a finished task (rethrows its exception).
    const T& result() const {
        if (this->state_->error) std::rethrow_exception(this->state_->error);
        return *this->state_->value;
    }
    T await_resume() const {
        if (this->state_->error) std::rethrow_exception(this->state_->error);
        return *this->state_->value;
    }
};

template <>
class Task<void> : public TaskBase<void> {
public:
    struct promise_type {
        std::shared_ptr<detail::TaskState<void>> state = std::make_shared<detail::TaskState<void>>();
        promise_type() = default;
        promise_type(const promise_type&) = delete;
        // A frame destroyed before it finished (its awaited task was abandoned).
        ~promise_type() { state->abandon(); }
        Task get_return_object() { return Task(state); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() { state->finish(); }
        void unhandled_exception() {
            state->error = std::current_exception();
            state->finish();
        }
    };

    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<void>> s) { this->state_ = std::move(s); }
    static Task ready() {
        Promise<void> p;
        p.resolve();
        return p.task();
    }
    void await_resume() const {
        if (this->state_->error) std::rethrow_exception(this->state_->error);
    }
};

template <class T>
Task<T> Promise<T>::task() const { return Task<T>(producer_->state); }
inline Task<void> Promise<void>::task() const { return Task<void>(producer_->state); }

// A task that completes after `ms` on the main thread's event loop (never blocks).
inline Task<void> delay(int ms) {
    Promise<void> p;
    QTimer::singleShot(ms, QCoreApplication::instance(), [p] { p.resolve(); });
    return p.task();
}

// The task's value, or nothing when `ms` pass first; a later answer is ignored.
template <class T>
Task<std::optional<T>> whenAnyTimeout(Task<T> task, int ms) {
    Promise<std::optional<T>> p;
    QTimer::singleShot(ms, QCoreApplication::instance(), [p] { p.resolve(std::nullopt); });
    task.then([p, task] {
        try {
            p.resolve(std::optional<T>(task.result()));
        } catch (...) {
            p.resolve(std::nullopt);
        }
    });
    return p.task();
}

}  // namespace pelorin::app
