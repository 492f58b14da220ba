/*
 * Narrows the CPU affinity of the running threads and puts it back when the pinning object is
 * destroyed, and lists threads that may still run elsewhere. Threads are found through
 * /proc/self/task and changed one by one, as sched_setaffinity acts on a single thread. A thread
 * can start or end between listing and use, so the code repeats its passes and tolerates failed
 * calls.
 */
#include "support/CpuPinning.h"

#include <algorithm>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace pelorin::test {
namespace {

std::vector<pid_t> threadIds() {
    std::vector<pid_t> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        // The entries "." and ".." convert to 0 and are skipped by the test for a positive id.
        while (const dirent* e = readdir(dir))
            if (const long tid = std::strtol(e->d_name, nullptr, 10); tid > 0) ids.push_back(pid_t(tid));
        closedir(dir);
    }
    return ids;
}

std::string statusField(pid_t tid, const std::string& key) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    return {};
}

// "0-3,6" -> the CPUs listed.
std::vector<int> parseCpuList(const std::string& list) {
    std::vector<int> cpus;
    std::stringstream ranges(list);
    for (std::string range; std::getline(ranges, range, ',');) {
        // std::stoi throws on an empty string, so empty pieces are passed over. For "0-3,6" the
        // piece "0-3" gives first 0 and last 3, and "6", having no dash, gives 6 for both.
        if (range.empty()) continue;
        const auto dash = range.find('-');
        const int first = std::stoi(range.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        for (int c = first; c <= last; ++c) cpus.push_back(c);
    }
    return cpus;
}

}  // namespace

std::optional<CpuPinning> CpuPinning::fewerCpus() {
    CpuPinning p;
    if (sched_getaffinity(0, sizeof p.original_, &p.original_) != 0 || CPU_COUNT(&p.original_) < 2) return std::nullopt;
    CPU_ZERO(&p.pinned_);
    // Keeps at least one CPU outside: with two available it takes one, with eight it takes two.
    // The loop below picks the lowest-numbered ones.
    const int wanted = std::min(2, CPU_COUNT(&p.original_) - 1);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < wanted; ++c)
        if (CPU_ISSET(c, &p.original_)) {
            CPU_SET(c, &p.pinned_);
            ++taken;
        }
    // Set before the first thread is changed, so that the destructor undoes a pass cut short by an
    // exception.
    p.active_ = true;
    // Until no thread is left unpinned: one may start another while the first pass runs.
    std::set<pid_t> seen;
    for (bool more = true; more;) {
        more = false;
        for (const pid_t tid : threadIds()) {
            if (!seen.insert(tid).second) continue;
            more = true;
            cpu_set_t own;
            // The old set is read before it is overwritten, and noted only if both calls succeed;
            // a thread that has ended fails here and is left out.
            if (sched_getaffinity(tid, sizeof own, &own) == 0 && sched_setaffinity(tid, sizeof p.pinned_, &p.pinned_) == 0)
                p.restore_[tid] = own;
        }
    }
    return p;
}

CpuPinning::CpuPinning(CpuPinning&& other) noexcept
    : pinned_(other.pinned_), original_(other.original_), restore_(std::move(other.restore_)), active_(other.active_) {
    // Leaves a single object responsible for restoring. Otherwise the local in fewerCpus would
    // undo the pinning as it returns.
    other.active_ = false;
}

CpuPinning::~CpuPinning() {
    if (!active_) return;
    for (const pid_t tid : threadIds()) {
        // A thread without an entry, such as one started later, gets the set that the thread
        // calling fewerCpus had.
        const auto own = restore_.find(tid);
        sched_setaffinity(tid, sizeof(cpu_set_t), own != restore_.end() ? &own->second : &original_);
    }
}

std::vector<std::string> threadsAllowedOutside(const cpu_set_t& cpus) {
    std::vector<std::string> outside;
    for (const pid_t tid : threadIds()) {
        const std::string list = statusField(tid, "Cpus_allowed_list");
        if (list.empty()) continue;  // gone meanwhile
        // Stops at the first CPU outside, so a thread is listed once: with CPUs 0 and 1 given,
        // "0-3" is reported at 2.
        for (const int c : parseCpuList(list))
            if (!CPU_ISSET(c, &cpus)) {
                outside.push_back(std::to_string(tid) + " " + statusField(tid, "Name") + ": " + list);
                break;
            }
    }
    return outside;
}

}  // namespace pelorin::test
