/*
 * Drives a running pointer monitor with synthetic X input and checks which events its callback
 * receives, and that it can be destroyed while input keeps streaming in. Input goes out through
 * the fixture's connection or through connections that helper threads open, while the test pumps
 * the event loop until the expected state shows up. The first callback appends to a plain vector
 * that the test body reads without a lock, so it depends on callbacks running on the test's own
 * thread.
 */
#include "Frameworks/Graphics/GlobalPointerMonitor.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/SyntheticInput.h"
#include "support/XSessionTest.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace pelorin::gfx {
namespace {

using Kind = GlobalPointerMonitor::Kind;

class GlobalPointerMonitorTest : public test::XSessionTest {};

TEST_F(GlobalPointerMonitorTest, ReportsMovesDragsAndPressesAnywhereOnTheMainThread) {
    std::vector<GlobalPointerMonitor::Event> events;
    auto monitor = GlobalPointerMonitor::start([&](const GlobalPointerMonitor::Event& e) { events.push_back(e); });
    ASSERT_TRUE(monitor) << monitor.error().description;
    test::pumpFor(100);

    ASSERT_TRUE(movePointer(*conn, {300, 200}));
    ASSERT_TRUE(test::pumpUntil([&] {
        return !events.empty() && events.back().kind == Kind::moved && events.back().rootPixel == Point{300, 200};
    }));

    events.clear();
    ASSERT_TRUE(pressButton(*conn, 3));
    ASSERT_TRUE(movePointer(*conn, {320, 220}));
    ASSERT_TRUE(releaseButton(*conn, 3));
    conn->sync();
    // Waiting for the buttonUp to be last lets the press, the drag and the release all arrive
    // before any is checked. The loop below accepts the drag at any position, so extra motion
    // events do no harm.
    ASSERT_TRUE(test::pumpUntil([&] { return events.size() >= 3 && events.back().kind == Kind::buttonUp; }));
    EXPECT_EQ(events.front().kind, Kind::buttonDown);
    EXPECT_EQ(events.front().button, 3);
    bool dragged = false;
    for (const auto& e : events) dragged = dragged || e.kind == Kind::dragged;
    EXPECT_TRUE(dragged) << "a move with a button held is a drag";

    // Wheel steps are no clicks.
    events.clear();
    ASSERT_TRUE(click(*conn, 4));
    // The absence of an event can't be awaited by a condition, so a fixed 150 ms gives a wrong one
    // time to show.
    test::pumpFor(150);
    EXPECT_TRUE(events.empty());

    // Once the monitor is gone nothing more arrives.
    monitor.value().reset();
    ASSERT_TRUE(movePointer(*conn, {10, 10}));
    test::pumpFor(150);
    EXPECT_TRUE(events.empty());
}

// Moves that never pause keep the monitor's thread reading events; its end still comes at once
// and does not wait for the moves to stop.
TEST_F(GlobalPointerMonitorTest, EndsWhileThePointerKeepsMoving) {
    auto monitor = GlobalPointerMonitor::start([](const GlobalPointerMonitor::Event&) {});
    ASSERT_TRUE(monitor) << monitor.error().description;
    // Threads that move the pointer until stopped; stopped and joined however the test leaves.
    struct Movers {
        std::atomic<bool> moving{true};
        std::atomic<int> moves{0};
        std::vector<std::thread> threads;
        ~Movers() { stop(); }
        void stop() {
            // The flag must fall before the joins, or the movers would loop on. Clearing the
            // vector makes the destructor's second call harmless.
            moving = false;
            for (auto& t : threads) t.join();
            threads.clear();
        }
    } movers;
    for (int m = 0; m < 6; ++m) {
        movers.threads.emplace_back([&movers] {
            auto c = XConnection::open();
            if (!c) return;
            for (int i = 0; movers.moving; ++i) {
                if (movePointer(**c, {double(100 + i % 200), 150})) ++movers.moves;
            }
        });
    }
    ASSERT_TRUE(test::pumpUntil([&] { return movers.moves > 1000; }, test::kMinuteMs)) << "the pointer did not move";
    std::atomic<bool> ended{false};
    // The reset runs on a thread of its own, so a blocked one becomes a timeout below. Stopping
    // the movers before joining lets a monitor that waits for quiet finish, and the test then
    // fails instead of hanging.
    std::thread ender([&] {
        monitor.value().reset();
        ended = true;
    });
    const bool endedWhileMoving = test::pumpUntil([&] { return ended.load(); }, test::kMinuteMs);
    movers.stop();
    ender.join();
    EXPECT_TRUE(endedWhileMoving) << "the monitor's end waited for the pointer to stop moving";
}

}  // namespace
}  // namespace pelorin::gfx
