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
// Threads and ownership: useOneArena() on the main thread at start, before any other thread;
// returnFreedMemory() on any thread. Nothing is owned.
namespace pelorin::foundation {

// Every thread allocates from the one arena; and from now on returnFreedMemory() trims it.
void useOneArena();
bool usesOneArena();

// After a recording, an export or a preview ended: the heap's free pages go back to the system.
// Does nothing in a process that kept glibc's arenas; true when pages were handed back.
bool returnFreedMemory();

}  // namespace pelorin::foundation
