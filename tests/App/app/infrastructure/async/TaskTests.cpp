// The UI's task primitive: continuations are queued (never inline), time-outs, exceptions of
// detached tasks reach the uncaught-error handler, and what waits on a task that nothing can
// finish any more is freed.
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/error/global_error_handlers.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace pelorin::app;
using pelorin::test::pumpUntil;

namespace {
Task<int> addOne(Task<int> t, std::vector<std::string>* trace) {
    int v = co_await t;
    trace->push_back("resumed");
    co_return v + 1;
}

Task<int> waitHolding(Task<int> t, std::shared_ptr<int> held) {
    int v = co_await t;
    co_return v + *held;
}

Task<void> failing() {
    co_await delay(1);
    throw std::runtime_error("boom");
}
}  // namespace

TEST(Task, AwaitingAFinishedTaskStillResumesLater) {
    std::vector<std::string> trace;
    auto t = addOne(Task<int>::ready(41), &trace);
    trace.push_back("after call");
    // Waited out when it gives up: the resumption writes into this test's trace.
    ASSERT_TRUE(pelorin::test::waitComes([&] { return t.done(); }, "the awaiting task's end"));
    EXPECT_EQ(t.result(), 42);
    EXPECT_EQ(trace, (std::vector<std::string>{"after call", "resumed"}));
}

TEST(Task, TimeoutAnswersNothingAndIgnoresALateValue) {
    Promise<int> never;
    auto late = whenAnyTimeout(never.task(), 20);
    ASSERT_TRUE(pumpUntil([&] { return late.done(); }));
    EXPECT_FALSE(late.result());
    never.resolve(5);
    Promise<int> soon;
    auto quick = whenAnyTimeout(soon.task(), 2000);
    soon.resolve(7);
    ASSERT_TRUE(pumpUntil([&] { return quick.done(); }));
    EXPECT_EQ(quick.result(), std::optional<int>(7));
}

TEST(Task, DetachedFailureGoesToTheUncaughtHandler) {
    int before = GlobalErrorHandlers::uncaughtCount();
    failing().detach();
    ASSERT_TRUE(pumpUntil([&] { return GlobalErrorHandlers::uncaughtCount() == before + 1; }));
}

// The last copy of an unresolved Promise goes: the coroutines waiting on its task are freed, and
// so are those waiting on theirs and the task's callbacks; a later awaiter is freed at once.
TEST(Task, WhatWaitsOnATaskNobodyCanFinishIsFreed) {
    auto inner = std::make_shared<int>(1), outer = std::make_shared<int>(2), callback = std::make_shared<int>(3);
    std::weak_ptr<int> innerHeld = inner, outerHeld = outer, callbackHeld = callback;
    std::optional<Promise<int>> never(std::in_place);
    Task<int> first = waitHolding(never->task(), std::move(inner));
    Task<int> second = waitHolding(first, std::move(outer));
    first.then([callback = std::move(callback)] { ADD_FAILURE() << "a callback of an abandoned task ran"; });
    ASSERT_FALSE(innerHeld.expired());

    never.reset();
    EXPECT_TRUE(innerHeld.expired()) << "the coroutine waiting on the dropped promise's task was kept";
    EXPECT_TRUE(outerHeld.expired()) << "the coroutine waiting on that coroutine was kept";
    EXPECT_TRUE(callbackHeld.expired()) << "the abandoned task's callback was kept";
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());

    auto late = std::make_shared<int>(4);
    std::weak_ptr<int> lateHeld = late;
    Task<int> third = waitHolding(second, std::move(late));
    EXPECT_TRUE(lateHeld.expired()) << "a coroutine awaiting an abandoned task was kept";
    EXPECT_FALSE(third.done());
}

// A resolved Promise may go before its waiters resume: they still get the value.
TEST(Task, AResolvedPromiseDroppedStillResumesItsWaiters) {
    std::optional<Promise<int>> soon(std::in_place);
    Task<int> waiting = waitHolding(soon->task(), std::make_shared<int>(1));
    soon->resolve(41);
    soon.reset();
    ASSERT_TRUE(pelorin::test::waitComes([&] { return waiting.done(); }, "the waiter's end"));
    EXPECT_EQ(waiting.result(), 42);
}
