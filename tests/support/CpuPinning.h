#pragma once
// Pins every thread of this test program to the first two CPUs it may use (the first one only when
// it may use two), leaving at least one outside, as `taskset` pins a process, and gives each thread its own set back when it ends. Threads started meanwhile
// inherit the pinning from their creator.
#include <sched.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

class CpuPinning {
public:
    // Nothing when the program may use a single CPU (nothing would be left outside).
    static std::optional<CpuPinning> fewerCpus();
    ~CpuPinning();
    CpuPinning(CpuPinning&& other) noexcept;
    CpuPinning(const CpuPinning&) = delete;
    CpuPinning& operator=(const CpuPinning&) = delete;
    CpuPinning& operator=(CpuPinning&&) = delete;

    const cpu_set_t& cpus() const { return pinned_; }

private:
    CpuPinning() = default;
    cpu_set_t pinned_{};
    cpu_set_t original_{};                // the calling thread's, for threads started meanwhile
    std::map<pid_t, cpu_set_t> restore_;  // each thread's own set
    bool active_ = false;
};

// The threads of this program whose Cpus_allowed_list (/proc/self/task/<tid>/status) holds a
// CPU outside `cpus`, each as "<tid> <name>: <list>".
std::vector<std::string> threadsAllowedOutside(const cpu_set_t& cpus);

}  // namespace pelorin::test
