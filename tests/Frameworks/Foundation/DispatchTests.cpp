/*
 * Checks which thread runs queued work, in what order, and what becomes of it when a queue, timer,
 * work item or application goes away. Work for the main queue runs while the test pumps the event
 * loop, so those tests post first and then pump until a condition holds. Work on a serial queue
 * runs on a thread of its own, and an empty sync there serves as a barrier: once it returns, what
 * was queued before it has finished. Blocks capture the test's locals by reference, so a test must
 * see its work done, cancelled or dropped before those locals go. Cases that destroy applications
 * run in a child process.
 */
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/Dispatch.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace pelorin::foundation;
using namespace std::chrono_literals;
using pelorin::test::pumpFor;
using pelorin::test::pumpUntil;
using pelorin::test::pumpUntilThenWaitOut;

TEST(MainQueue, RunsInFifoOrderAndQueuesEvenOnTheMainThread) {
    ASSERT_TRUE(MainQueue::isMainThread());
    // No lock is needed: the blocks run on this same thread while it pumps.
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) MainQueue::async([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());  // never inline
    ASSERT_TRUE(pumpUntilThenWaitOut([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainQueue, WorkFromABackgroundThreadRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    // Atomic because the flag exists for the failing case, in which a block would run on some
    // other thread.
    std::atomic<bool> allOnMain{true};
    std::thread t([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        for (int i = 0; i < 50; ++i) {
            MainQueue::async([&, i] {
                if (!MainQueue::isMainThread()) allOnMain = false;
                order.push_back(i);
            });
        }
    });
    // Joined before any pumping, so all 50 blocks are queued by a thread that has already ended
    // when the first of them runs.
    t.join();
    ASSERT_TRUE(pumpUntilThenWaitOut([&] { return order.size() == 50; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainQueue, AsyncAfterWaitsAtLeastTheDelay) {
    auto start = std::chrono::steady_clock::now();
    // The epoch value stands for "has not run yet" and is what the wait below compares with.
    std::chrono::steady_clock::time_point ran{};
    // The posting thread ends long before the 60 ms are up, so the delay cannot depend on that
    // thread staying alive. `start` is taken before the post, so the measured time includes the
    // full delay.
    std::thread t([&] { MainQueue::asyncAfter(60ms, [&] { ran = std::chrono::steady_clock::now(); }); });
    t.join();
    ASSERT_TRUE(pumpUntilThenWaitOut([&] { return ran != std::chrono::steady_clock::time_point{}; }));
    EXPECT_GE(ran - start, 60ms);
}

// The defaults describe a program that never ran. `ended` must be checked first, for `normal` and
// `code` say something about the program's own end only when it was not killed at the cap.
struct ProgramEnd {
    bool ended = false;
    bool normal = false;
    int code = -1;
    std::string output;
};

// The main queue's teardown cases run in a program of their own, for they destroy applications.
ProgramEnd runTeardownProgram(const QString& mode, int capMs) {
    QProcess program;
    // Both streams land in `output`, so a failed check prints what the program wrote to stderr as
    // well.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + "/main_queue_teardown", {mode});
    ProgramEnd end;
    if (!program.waitForStarted(pelorin::test::waitCapMs(pelorin::test::kMinuteMs))) {
        end.output = "the program did not start";
        return end;
    }
    end.ended = program.waitForFinished(pelorin::test::waitCapMs(capMs));
    if (!end.ended) {
        program.kill();
        // The kill takes effect a moment later; waiting without a limit makes sure the process is
        // gone before its status is read and the QProcess is destroyed.
        program.waitForFinished(-1);
    }
    end.normal = program.exitStatus() == QProcess::NormalExit;
    end.code = program.exitCode();
    end.output = program.readAll().toStdString();
    return end;
}

// Threads post while applications go, round after round: no post reaches an application being
// freed, and every post runs or is dropped with the application it was queued to.
TEST(MainQueue, PostsWhileTheApplicationGoesNeverReachIt) {
    const ProgramEnd end = runTeardownProgram("5000", 5 * pelorin::test::kMinuteMs);
    ASSERT_TRUE(end.ended) << "the rounds did not end\n" << end.output;
    EXPECT_TRUE(end.normal) << "ended by a signal\n" << end.output;
    EXPECT_EQ(end.code, 0) << "4: posts were lost\n" << end.output;
}

// The program's own shape: one application quits and goes while workers post, and they go on
// posting after it. Each run races once, so a few runs.
TEST(MainQueue, WorkersPostingWhileTheApplicationQuitsNeverReachIt) {
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ProgramEnd end = runTeardownProgram("quit", pelorin::test::kMinuteMs);
        // An ASSERT, so a run that hangs ends the test there, and the cap is not waited out again
        // for the runs left.
        ASSERT_TRUE(end.ended) << "the application did not quit\n" << end.output;
        EXPECT_TRUE(end.normal) << "ended by a signal\n" << end.output;
        EXPECT_EQ(end.code, 0) << end.output;
    }
}

// Work posted while the process exits, after its statics are gone (a worker still ending), finds
// the queue whole, and the work kept before is not torn down under it.
TEST(MainQueue, APostWhileTheProcessExitsFindsTheQueueWhole) {
    const ProgramEnd end = runTeardownProgram("exit", pelorin::test::kMinuteMs);
    ASSERT_TRUE(end.ended) << "the program did not end\n" << end.output;
    EXPECT_TRUE(end.normal) << "ended by a signal\n" << end.output;
    EXPECT_EQ(end.code, 0) << "3: the kept work was destroyed as the process exited\n" << end.output;
}

TEST(SerialQueue, RunsInFifoOrderOnOneThread) {
    SerialQueue q("com.pelorin.test.fifo");
    EXPECT_EQ(q.label(), "com.pelorin.test.fifo");
    EXPECT_FALSE(q.isCurrent());
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<bool> allCurrent{true};
    for (int i = 0; i < 200; ++i) {
        q.async([&, i] {
            if (!q.isCurrent()) allCurrent = false;
            threads.insert(std::this_thread::get_id());
            order.push_back(i);
        });
    }
    // Queued behind the 200 blocks, this returns after the last of them, so `order` and `threads`
    // can be read here without a lock.
    q.sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_TRUE(allCurrent);
}

// The digits tell the order: the async block sets 1, then sync makes it 1 * 10 + 2 = 12. Had sync
// overtaken the sleeping block, the value would go to 2 and then to 1.
TEST(SerialQueue, SyncRunsOnTheQueueAndWaits) {
    SerialQueue q("com.pelorin.test.sync");
    std::atomic<int> value{0};
    q.async([&] {
        std::this_thread::sleep_for(20ms);
        value = 1;
    });
    bool wasCurrent = false;
    q.sync([&] {
        wasCurrent = q.isCurrent();
        value = value * 10 + 2;
    });
    EXPECT_TRUE(wasCurrent);
    EXPECT_EQ(value, 12);
}

TEST(SerialQueue, AsyncAfterOrdersByDeadline) {
    std::mutex m;
    std::vector<int> order;
    // The lock is needed because the queue's thread appends while the main thread polls the size.
    auto push = [&](int v) {
        std::lock_guard lock(m);
        order.push_back(v);
    };
    SerialQueue q("com.pelorin.test.after");  // gone first: it drops the delayed work still due
    // Posted in the reverse of their due times: a queue that kept posting order would give 3, 2, 1
    // rather than 1, 2, 3.
    q.asyncAfter(60ms, [&] { push(3); });
    q.asyncAfter(20ms, [&] { push(2); });
    q.async([&] { push(1); });
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::lock_guard lock(m);
            return order.size() == 3;
        },
        pelorin::test::kMinuteMs))
        << "all three ran";
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, DestructorDrainsQueuedWorkDropsFutureWorkAndJoins) {
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    std::thread::id worker;
    {
        SerialQueue q("com.pelorin.test.drain");
        q.async([&] { worker = std::this_thread::get_id(); });
        for (int i = 0; i < 20; ++i) {
            // Twenty blocks of 2 ms make at least 40 ms of work, so much of it is normally still
            // waiting when the scope closes and the destructor has to finish it.
            q.async([&] {
                std::this_thread::sleep_for(2ms);
                ++ran;
            });
        }
        // Due so late that it cannot run by itself during the test; a destructor that waited for
        // it would hold the test up for ten seconds.
        q.asyncAfter(10s, [&] { delayedRan = true; });
    }
    // The destructor returned: every queued item ran and the worker is gone.
    EXPECT_EQ(ran.load(), 20);
    EXPECT_FALSE(delayedRan);
    // A plain variable written on the queue's thread; it can be read here since that thread was
    // joined. An id other than the default one shows that the first block ran.
    EXPECT_NE(worker, std::thread::id{});
}

TEST(SerialQueue, CanBeDestroyedFromItsOwnWork) {
    auto q = std::make_shared<SerialQueue>("com.pelorin.test.self");
    std::atomic<bool> done{false};
    // `q` is moved into the block, which becomes the only owner, so the call goes through a
    // pointer taken beforehand.
    auto* raw = q.get();
    raw->async([q = std::move(q), &done]() mutable {
        q.reset();  // last owner released on the queue's own thread: detaches, no deadlock
        done = true;
    });
    ASSERT_TRUE(pumpUntilThenWaitOut([&] { return done.load(); }));
}

TEST(GlobalQueue, RunsWorkOffTheMainThread) {
    std::atomic<int> count{0};
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 32; ++i) {
        // i % 4 goes through the priority values 0 to 3, giving each of them 8 of the 32 blocks.
        auto prio = static_cast<GlobalQueue::Priority>(i % 4);
        GlobalQueue::async(prio, [&] {
            if (MainQueue::isMainThread()) offMain = false;
            ++count;
        });
    }
    ASSERT_TRUE(pumpUntilThenWaitOut([&] { return count.load() == 32; }));
    EXPECT_TRUE(offMain);
}

TEST(DispatchTimer, RepeatsOnTheMainQueueUntilCancelledFromItsOwnHandler) {
    DispatchTimer timer;
    int fires = 0;
    bool onMain = true;
    timer.setHandler([&] {
        onMain = onMain && MainQueue::isMainThread();
        // Cancelling from inside the third fire must hold at once, with no fourth fire already on
        // its way.
        if (++fires == 3) timer.cancel();
    });
    timer.start(0ms, 10ms);
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(pumpUntil([&] { return fires >= 3; }));
    // Eight intervals of 10 ms: a timer that went on would push the count past 3.
    pumpFor(80);
    EXPECT_EQ(fires, 3);
    EXPECT_TRUE(timer.isCancelled());
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(onMain);
}

TEST(DispatchTimer, OneShotFiresOnce) {
    DispatchTimer timer;
    int fires = 0;
    // An interval of 0 means no repeat; the 50 ms of pumping afterwards would show a second fire.
    timer.start(5ms, 0ms, [&] { ++fires; });
    ASSERT_TRUE(pumpUntil([&] { return fires == 1; }));
    pumpFor(50);
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer.isRunning());
}

TEST(DispatchTimer, OnASerialQueueAtSixtyHertzAndSafeToDestroyFromItsHandler) {
    SerialQueue q("com.pelorin.test.timer");
    std::atomic<int> fires{0};
    std::atomic<bool> onQueue{true};
    auto timer = std::make_unique<DispatchTimer>(q);
    // start() goes through this pointer, so the test does not read `timer` while the handler may
    // be resetting it on the queue's thread.
    DispatchTimer* raw = timer.get();
    // Guards the `timer` pointer, which the handler resets on the queue's thread and the give-up
    // path below reads on this one.
    std::mutex m;
    raw->setHandler([&] {
        if (!q.isCurrent()) onQueue = false;
        if (++fires == 6) {
            std::lock_guard lock(m);
            timer.reset();  // destroys the timer inside its own handler
        }
    });
    auto start = std::chrono::steady_clock::now();
    // One sixtieth of a second in nanoseconds, rounded up.
    raw->start(0ms, std::chrono::nanoseconds(16'666'667));
    const bool sixFires = pumpUntil([&] { return fires.load() >= 6; }, pelorin::test::kMinuteMs);
    if (!sixFires) {  // no fire may outlive the locals: cancel, and let one under way end
        {
            std::lock_guard lock(m);
            if (timer) timer->cancel();
        }
        q.sync([] {});
    }
    // Asserted only after the clean-up above, because a failed ASSERT returns and the locals go
    // with it.
    ASSERT_TRUE(sixFires) << "six fires";
    auto elapsed = std::chrono::steady_clock::now() - start;
    // More than three intervals, time enough for a seventh fire to show if destroying the timer
    // had not stopped it.
    std::this_thread::sleep_for(60ms);
    q.sync([] {});
    EXPECT_EQ(fires.load(), 6);
    EXPECT_TRUE(onQueue);
    // Five intervals of 16.67 ms are 83.3 ms; the bound of 80 ms leaves a little room for timer
    // rounding.
    EXPECT_GE(elapsed, 80ms);  // five intervals after the immediate first fire
}

TEST(DispatchTimer, CancelFromAnotherThreadStopsFiring) {
    std::atomic<int> fires{0};  // outlives the queue, which ends a fire under way
    SerialQueue q("com.pelorin.test.timer2");
    DispatchTimer timer(q);
    timer.start(0ms, 2ms, [&] { ++fires; });
    ASSERT_TRUE(pumpUntil([&] { return fires.load() >= 2; }));
    // The count is read only after cancel and then a barrier. Without the barrier, a fire already
    // under way could add one after the reading. The 30 ms that follow would hold fifteen more
    // fires.
    timer.cancel();
    q.sync([] {});  // a fire that had already started has finished
    int after = fires.load();
    std::this_thread::sleep_for(30ms);
    q.sync([] {});
    EXPECT_EQ(fires.load(), after);
}

TEST(DispatchTimer, RestartReplacesTheSchedule) {
    DispatchTimer timer;
    int fires = 0;
    timer.setHandler([&] { ++fires; });
    timer.start(200ms);
    timer.start(5ms);  // the 200 ms schedule is gone
    ASSERT_TRUE(pumpUntil([&] { return fires == 1; }));
    // Goes past the 200 ms of the first schedule, so a leftover of it would raise the count to 2.
    pumpFor(250);
    EXPECT_EQ(fires, 1);
}

TEST(WorkItem, CancelledBeforeItRunsIsDropped) {
    int ran = 0;
    WorkItem item([&] { ++ran; });
    item.scheduleOnMain(20ms);
    EXPECT_FALSE(item.isCancelled());
    item.cancel();
    EXPECT_TRUE(item.isCancelled());
    // Three times the delay, so an item that ignored the cancel would have run by now.
    pumpFor(60);
    EXPECT_EQ(ran, 0);
}

TEST(WorkItem, RunsWhenNotCancelledAndThroughCopiesPassedToQueues) {
    int ran = 0;
    WorkItem item([&] { ++ran; });
    MainQueue::async(item);
    ASSERT_TRUE(pumpUntilThenWaitOut([&] { return ran == 1; }));

    SerialQueue q("com.pelorin.test.item");
    std::atomic<int> queued{0};
    WorkItem a([&] { ++queued; });
    WorkItem b([&] { queued += 10; });
    // Keeps the queue busy for 20 ms, so `b` is cancelled while it still waits behind `a`. The
    // cancel has to reach work already handed over: the sum stays 1, where a running `b` would
    // make it 11.
    q.async([] { std::this_thread::sleep_for(20ms); });
    a.schedule(q);
    b.schedule(q);
    b.cancel();
    q.sync([] {});
    EXPECT_EQ(queued.load(), 1);
}

TEST(WorkItem, DebounceKeepsOnlyTheLast) {
    std::vector<int> ran;
    std::optional<WorkItem> pending;
    for (int i = 0; i < 5; ++i) {
        // Cancelled before it is overwritten, since `pending` is the only handle the test keeps on
        // the earlier item.
        if (pending) pending->cancel();
        pending = WorkItem([&ran, i] { ran.push_back(i); });
        pending->scheduleOnMain(30ms);
    }
    // The cancelled ones were due first: by the time the last ran, any of them would have too.
    const bool lastRan = pumpUntil([&] { return !ran.empty() && ran.back() == 4; }, pelorin::test::kMinuteMs);
    pending->cancel();  // a wait that gave up leaves nothing to run on `ran`
    ASSERT_TRUE(lastRan) << "the last scheduled item did not run";
    EXPECT_EQ(ran, (std::vector<int>{4}));
}

TEST(Clock, IsMonotonic) {
    int64_t a = Clock::monotonicNanos();
    std::this_thread::sleep_for(2ms);
    int64_t b = Clock::monotonicNanos();
    // 2 ms are 2,000,000 ns. Only a lower bound is checked, as a loaded machine may sleep much
    // longer.
    EXPECT_GE(b - a, 2'000'000);
}
