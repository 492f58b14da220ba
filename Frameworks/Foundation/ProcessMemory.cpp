/*
 * Runs malloc_trim on a serial queue, merging requests and putting them off while holds exist.
 * returnFreedMemory() sets a wanted flag, TrimHold counts holds, and both an ask and a release try
 * to post the trim. All flags, counts and times are guarded by the Trimmer's mutex, which is not
 * held during the trim itself.
 */
#include "Frameworks/Foundation/ProcessMemory.h"

#include "Frameworks/Foundation/SerialQueue.h"

#include <malloc.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace pelorin::foundation {
namespace {

std::atomic<int> arenaLimit{0};  // 0: glibc's own

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One trim waits at most, and runs only while no recording holds the trims.
class Trimmer {
public:
    void ask() {
        std::lock_guard lock(m_);
        wanted_ = true;
        postIfFree();
    }
    void hold() {
        std::lock_guard lock(m_);
        ++holds_;
    }
    void release() {
        std::lock_guard lock(m_);
        --holds_;
        postIfFree();
    }
    void after(std::function<void()> then) { queue_.async(std::move(then)); }
    TrimTimes times() {
        std::lock_guard lock(m_);
        return times_;
    }

private:
    // Call with m_ held. posted_ keeps a single trim on the queue: three asks before it runs still
    // post one.
    void postIfFree() {
        if (!wanted_ || holds_ > 0 || posted_) return;
        posted_ = true;
        queue_.async([this] { trim(); });
    }
    void trim() {
        {
            std::lock_guard lock(m_);
            posted_ = false;
            // A hold may have come between posting and running; wanted_ stays set so that
            // release() posts again.
            if (holds_ > 0) return;  // stays wanted until the last hold goes
            // Cleared before the trim starts, so an ask that arrives during it posts another one
            // for memory freed since.
            wanted_ = false;
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        malloc_trim(0);
        const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard lock(m_);
        ++times_.trims;
        times_.wallMs += wallMs;
        times_.cpuMs += threadCpuMs() - cpuStart;
        if (wallMs > times_.longestWallMs) times_.longestWallMs = wallMs;
    }

    std::mutex m_;
    bool wanted_ = false, posted_ = false;
    int holds_ = 0;
    TrimTimes times_;
    SerialQueue queue_{"pelorin.memory-trim"};
};

Trimmer& trimmer() {
    static Trimmer* const kept = new Trimmer;  // kept for the process: trims may be asked for at exit
    return *kept;
}

}  // namespace

void useOneArena() { useArenas(1); }

// The limit is noted only when mallopt accepts it (returns 1); otherwise returnFreedMemory() stays
// without effect. A count of 4 enables trims too, though usesOneArena() is then false.
void useArenas(int count) {
    if (mallopt(M_ARENA_MAX, count) == 1) arenaLimit = count;
}

bool usesOneArena() { return arenaLimit == 1; }

void returnFreedMemory() {
    if (arenaLimit > 0) trimmer().ask();
}

TrimHold::TrimHold() { trimmer().hold(); }
TrimHold::~TrimHold() { trimmer().release(); }

void afterPendingTrims(std::function<void()> then) { trimmer().after(std::move(then)); }

TrimTimes trimTimes() { return trimmer().times(); }

}  // namespace pelorin::foundation
