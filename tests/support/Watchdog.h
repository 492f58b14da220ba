#pragma once
// Tells a stalled test program from a slow one. A GoogleTest listener notes which case runs
// since when and how many have finished; a watchdog thread looks at that once a second.
// - A case seen running past the stall limit (PELORIN_TEST_STALL_SECONDS, default five minutes,
//   three times that in a sanitized build: every test wait caps at about a minute; time in which
//   the program got no core does not count) is stalled, unless its child processes move on: the
//   limit counts from the last time one of them (or of theirs) started or ended, so a case that
//   drives children one after another is slow, not stalled, while one that waits on a stuck
//   child (blocked or spinning) still is. The watchdog prints the stalled case's name and every
//   thread's stack, then ends the program's descendants (the processes it started, and theirs)
//   and the program with kStalledExitCode.
// - Shortly before the program's time runs out (PELORIN_TEST_TIMEOUT, seconds, CTest's timeout
//   handed in by cmake) it prints the progress once: cases done, the case running and for how
//   long, and every thread's stack when that case already ran past the longest test wait.
//
// Threads and ownership: GoogleTest's thread (main) calls the listener; the watchdog thread,
// started by start() and ended by stop() once the cases have run (GoogleTest deletes its
// listeners as the program ends), reads what the listener noted under one mutex, prints to
// stderr and may end the process. Stacks come from gdb
// attached to the program when gdb is on PATH, else each thread's name and state from /proc.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelorin::test {

inline constexpr int kStalledExitCode = 124;

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    struct Limits {
        std::chrono::milliseconds stall;
        std::optional<std::chrono::milliseconds> timeout;  // none outside CTest
    };
    // The limits from the environment, with the defaults above.
    static Limits limitsFromEnvironment();

    explicit Watchdog(Limits limits) : limits_(limits) {}
    // Starts the watchdog thread; stop() ends and joins it, before the listener goes.
    void start();
    void stop();

    void OnTestStart(const ::testing::TestInfo& info) override;
    void OnTestEnd(const ::testing::TestInfo& info) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Progress {
        int done = 0;
        std::string running;  // empty between cases
        Clock::duration runningFor{};
        Clock::duration programFor{};
    };
    void watch();
    Progress progress() const;
    static void printStacks();

    const Limits limits_;
    const Clock::time_point started_ = Clock::now();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    int done_ = 0;
    std::string running_;
    Clock::time_point runningSince_;
};

}  // namespace pelorin::test
