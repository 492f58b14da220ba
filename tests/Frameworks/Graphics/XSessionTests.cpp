// The process's X set-up: threads that each open and close connections of their own, using
// extensions whose libraries keep one record for every connection of the process (XTest and
// XInput both register with the generic-event one; XInput keeps one of its own), leave those
// records and the heap whole. Without the set-up's held connection a thread closing its last
// such connection frees the record while the other writes into it, and the process dies.
#include "Frameworks/Graphics/XConnection.h"
#include "Frameworks/Graphics/XSession.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <thread>

namespace pelorin::gfx {
namespace {

constexpr int kRounds = 500;  // every unguarded run of a few hundred rounds dies here
enum Exit { whole = 0, noConnection = 3 };

void churnWithXTest() {
    for (int i = 0; i < kRounds; ++i) {
        auto c = XConnection::open();
        if (!c) std::_Exit(noConnection);
        int event = 0, error = 0, major = 0, minor = 0;
        XTestQueryExtension(c.value()->raw(), &event, &error, &major, &minor);
    }
}

void churnWithXInput() {
    for (int i = 0; i < kRounds; ++i) {
        auto c = XConnection::open();
        if (!c) std::_Exit(noConnection);
        int major = 2, minor = 0;
        XIQueryVersion(c.value()->raw(), &major, &minor);
    }
}

// In a child of its own: a torn heap ends that child, never this program.
void churnOnTwoThreads() {
    initializeXThreads();
    std::thread a(churnWithXTest), b(churnWithXInput);
    a.join();
    b.join();
    std::_Exit(whole);
}

TEST(XSession, ThreadsOpeningAndClosingConnectionsWithSharedExtensionRecordsLeaveTheHeapWhole) {
    REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(churnOnTwoThreads(), ::testing::ExitedWithCode(whole), "")
        << "two threads with connections of their own tore the heap (exit code " << noConnection
        << ": no connection could be opened)";
}

}  // namespace
}  // namespace pelorin::gfx
