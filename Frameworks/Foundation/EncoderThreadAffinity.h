#pragma once
// Keeps the threads an encoder starts inside the CPU set of the thread that opens it. x265's
// thread pool sets each of its threads' affinity to every CPU of the NUMA node as the thread
// starts, which undoes the pinning of the process (taskset, a benchmark's cores).
//
// Made on the opening thread just before the encoder opens: it notes that thread's CPU set and
// the threads the process has. hold() puts each thread started since then that may run outside
// the set back on the set; threads held to part of it are left as they are. A thread sets its
// own affinity only once it runs, so a call right after opening can come before some thread
// has: callers hold() again as packets come out (the first one, then each keyframe).
//
// Threads and ownership: construction and hold() on the encoder's thread; the object owns no
// thread. Threads that are gone by the time they are moved are skipped.
#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace pelorin::foundation {

class EncoderThreadAffinity {
public:
    EncoderThreadAffinity();

    // Moves the threads started since construction that are allowed outside the set back on it;
    // answers how many were moved.
    int hold();

private:
    cpu_set_t cpus_;
    bool known_ = false;      // the opening thread's set could be read
    std::vector<pid_t> before_;  // sorted
};

// The ids of this process's threads (from /proc/self/task), sorted.
std::vector<pid_t> processThreadIds();

}  // namespace pelorin::foundation
