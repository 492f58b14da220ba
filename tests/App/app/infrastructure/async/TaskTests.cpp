// The UI's task primitive: continuations are queued (never inline), time-outs, and exceptions
// of detached tasks reach the uncaught-error handler.
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/error/global_error_handlers.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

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
