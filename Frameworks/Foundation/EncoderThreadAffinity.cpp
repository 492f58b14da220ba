/*
 * Brings threads started since construction back onto the CPUs the constructing thread was
 * allowed. The constructor records the process's thread ids and that thread's CPU set; hold()
 * lists the threads again, skips the recorded ones and resets those whose set reaches outside.
 */
#include "Frameworks/Foundation/EncoderThreadAffinity.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>

namespace pelorin::foundation {
namespace {

bool insideOf(const cpu_set_t& set, const cpu_set_t& bound) {
    // XOR then AND leaves the CPUs in set but not in bound: {0,1,2} against {0,1} leaves {2}, so
    // the answer is false.
    cpu_set_t outside;
    CPU_XOR(&outside, &set, &bound);
    CPU_AND(&outside, &outside, &set);
    return CPU_COUNT(&outside) == 0;
}

bool startedBefore(const std::vector<pid_t>& before, pid_t tid) {
    return std::binary_search(before.begin(), before.end(), tid);
}

}  // namespace

std::vector<pid_t> processThreadIds() {
    std::vector<pid_t> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return ids;
    while (const dirent* entry = readdir(dir))
        if (const long tid = std::strtol(entry->d_name, nullptr, 10); tid > 0) ids.push_back(pid_t(tid));
    closedir(dir);
    // startedBefore() does a binary search on this list, so it has to be sorted.
    std::sort(ids.begin(), ids.end());
    return ids;
}

EncoderThreadAffinity::EncoderThreadAffinity() : before_(processThreadIds()) {
    CPU_ZERO(&cpus_);
    known_ = sched_getaffinity(0, sizeof cpus_, &cpus_) == 0 && CPU_COUNT(&cpus_) > 0;
}

int EncoderThreadAffinity::hold() {
    if (!known_) return 0;
    int moved = 0;
    for (const pid_t tid : processThreadIds()) {
        if (startedBefore(before_, tid)) continue;
        cpu_set_t current;
        if (sched_getaffinity(tid, sizeof current, &current) != 0 || insideOf(current, cpus_)) continue;
        if (sched_setaffinity(tid, sizeof cpus_, &cpus_) == 0) ++moved;
    }
    return moved;
}

}  // namespace pelorin::foundation
