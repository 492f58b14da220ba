#pragma once
// What another task (a process, or a thread by its id) is blocked in, read from /proc.
#include <cctype>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelorin::test {

namespace detail {
// The start of a /proc file; empty when it cannot be read. Read by hand: a file stream throws
// when its process is reaped as it reads (ESRCH).
inline std::string procFileOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}
inline std::string firstWordOf(const std::string& path) {
    std::string word;
    std::istringstream(procFileOf(path)) >> word;
    return word;
}
}  // namespace detail

// The system call task `id` is blocked in; -1 while it runs, or when that cannot be read.
inline long blockedIn(pid_t id) {
    const std::string call = detail::firstWordOf("/proc/" + std::to_string(id) + "/syscall");
    return !call.empty() && std::isdigit(static_cast<unsigned char>(call[0])) ? std::stol(call) : -1;
}

// Blocked in a sleep of its own: past its start-up (the loader and the locale files an
// exec'd `sleep` holds open for a moment are closed by then). Where the system call of a
// process that is no longer a descendant is hidden (ptrace limits: the read fails), the
// kernel function it waits in still shows.
inline bool asleep(pid_t id) {
    const std::string proc = "/proc/" + std::to_string(id);
    if (const std::string call = detail::firstWordOf(proc + "/syscall"); !call.empty())
        return call == std::to_string(SYS_clock_nanosleep) || call == std::to_string(SYS_nanosleep);
    return detail::firstWordOf(proc + "/wchan").find("nanosleep") != std::string::npos;
}

}  // namespace pelorin::test
