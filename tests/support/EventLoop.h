#pragma once
#include <functional>

namespace pelorin::test {

// A minute in milliseconds, for the caps of waits for a state that must come: minutes, far above
// what a starved machine needs, so that only a state that never comes runs into them.
constexpr int kMinuteMs = 60 * 1000;

// The cap a test waits with: `ms`, or none at all when PELORIN_TEST_CUT_WAITS is set. That
// switch makes every wait give up at once, so the give-up paths run: tests then fail, but no
// program may crash or leave work running on a test's gone objects.
int waitCapMs(int ms);
bool waitsCut();

// Runs the main event loop until `done` holds or `timeoutMs` (cut by waitCapMs) passes; returns
// `done()`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// After a wait gave up: runs the main event loop until `done` holds, however long that takes
// and whether or not waits are cut, so that work still running never touches a test's gone
// objects. A state that never comes is a stall, which the test main's watchdog names.
void waitOut(const std::function<bool()>& done);

// pumpUntil, then waitOut when it gave up: for a state that work still pending brings about on
// the test's objects (a callback posted to the main queue). Returns whether it came in time.
bool pumpUntilThenWaitOut(const std::function<bool()>& done, int timeoutMs = 5000);

// Waits for a state that must come (a listener, a launch, a reply), as pumpUntil with a
// minute's cap; when that gives up, fails the test naming `what`, then waits the state out
// (waitOut), so that the caller only goes on once it has come. False when the wait gave up.
bool waitComes(const std::function<bool()>& done, const char* what, int timeoutMs = kMinuteMs);

// Runs the main event loop for `ms` milliseconds.
void pumpFor(int ms);

// True when the private X display (and sound server) of the test command are reachable.
bool haveDisplay();
bool haveSoundServer();

}  // namespace pelorin::test

// Skip a test when the private X display or sound server of the test command is absent.
#define REQUIRE_DISPLAY()                                                                       \
    do {                                                                                        \
        if (!pelorin::test::haveDisplay()) GTEST_SKIP() << "no X display";                      \
    } while (0)
#define REQUIRE_SOUND_SERVER()                                                                  \
    do {                                                                                        \
        if (!pelorin::test::haveSoundServer()) GTEST_SKIP() << "no private sound server";       \
    } while (0)
