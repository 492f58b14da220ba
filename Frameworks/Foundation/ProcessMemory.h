#pragma once
// Keeps what a recording, an export or a preview freed from staying in the process. glibc's
// malloc gives every thread that allocates an arena of its own (up to eight per core), and
// raises its mmap and trim thresholds whenever a large block is freed: the frame, conversion
// and encoder buffers of each recording then come from the heaps of its short-lived threads,
// and once freed they stay there (malloc_trim does not shrink the top of a thread's arena).
// With one arena for every thread, the free pages of the whole heap can be handed back when
// the work ends; the thresholds keep growing as glibc chooses, so buffers made per frame stay
// in the heap and cost no fresh mapping or page faults.
//
// A trim holds the arena while it walks the heap (tens of milliseconds for a large one), and
// every thread that allocates waits for it: so trims run on a serial queue of their own
// ("pelorin.memory-trim"), never two at once, and wait while a recording runs.
//
// Threads and ownership: useOneArena() on the main thread at start, before any other thread.
// returnFreedMemory() and TrimHold on any thread; the trim queue, made at the first ask and
// kept for the process, runs the trims. A trim asked for while one waits is that one.
#include <functional>

namespace pelorin::foundation {

// Every thread allocates from the one arena; and from now on returnFreedMemory() trims it.
void useOneArena();
bool usesOneArena();
// For the benchmarks: at most `count` arenas, trimmed alike.
void useArenas(int count);

// After a recording, an export or a preview ended: the heap's free pages go back to the system,
// on the trim queue, once no TrimHold lives. Does nothing in a process that kept glibc's arenas.
void returnFreedMemory();

// While one lives (a recording runs), trims wait; the last one gone lets a waiting trim run.
class TrimHold {
public:
    TrimHold();
    ~TrimHold();
    TrimHold(const TrimHold&) = delete;
    TrimHold& operator=(const TrimHold&) = delete;
};

// Runs `then` on the trim queue after the trims already on it (not one that waits for a hold).
void afterPendingTrims(std::function<void()> then);

// What the trims have cost so far, for the benchmarks: how many ran, their wall and CPU time
// in milliseconds, and the longest one's wall time.
struct TrimTimes {
    int trims = 0;
    double wallMs = 0, cpuMs = 0, longestWallMs = 0;
};
TrimTimes trimTimes();

}  // namespace pelorin::foundation
