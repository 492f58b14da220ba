#include "support/Watchdog.h"

#include "support/TempFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace pelorin::test {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 3;  // sanitized code runs about three times slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

// The longest a test waits for a state that must come (support/EventLoop.h's minute).
constexpr milliseconds kLongestWait = seconds(60) * kSlowdown;

std::optional<milliseconds> secondsFromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    char* end = nullptr;
    const double s = std::strtod(v, &end);
    if (end == v || s <= 0) return std::nullopt;
    return milliseconds(static_cast<long long>(s * 1000));
}

long long wholeSeconds(std::chrono::steady_clock::duration d) { return duration_cast<seconds>(d).count(); }

std::string firstLine(const std::filesystem::path& file) {
    std::string line;
    std::getline(std::ifstream(file), line);
    return line;
}

// gdb attached to this process prints every thread's stack; false when it could not.
bool printStacksWithGdb() {
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);  // a child may attach where ptrace is restricted
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without gdb: each thread's name, state and kernel wait channel.
void printThreadStates() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string stat = firstLine(task.path() / "stat");
        const auto close = stat.rfind(')');
        const std::string state = close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
        std::fprintf(stderr, "Thread %s (%s): state %s, waiting in %s\n", task.path().filename().c_str(),
                     firstLine(task.path() / "comm").c_str(), state.c_str(), firstLine(task.path() / "wchan").c_str());
    }
}

// This process's children and theirs, from each process's parent in /proc.
std::vector<pid_t> descendants() {
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const std::string stat = firstLine(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z') continue;
        children.emplace(pid_t(std::atoi(stat.c_str() + close + 4)), pid_t(std::stoi(name)));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents{getpid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return found;
}

// Whether this program's child processes (and theirs) moved on since the last look: one of
// them started, or one ended. A child that runs on, blocked or spinning, is no progress.
class ChildTurnover {
public:
    bool changed() {
        std::set<std::pair<pid_t, std::string>> now;
        for (const pid_t pid : descendants()) now.emplace(pid, startTime(pid));
        const long long reaped = reapedChildrenTicks();
        const bool moved = now != seen_ || reaped != reaped_;
        seen_ = std::move(now);
        reaped_ = reaped;
        return moved;
    }

private:
    // A pid may be used again: its start time tells the two apart.
    static std::string startTime(pid_t pid) { return statField(firstLine("/proc/" + std::to_string(pid) + "/stat"), 22); }
    // The CPU time of the children this program collected: it grows as each ended one is waited for.
    static long long reapedChildrenTicks() {
        const std::string stat = firstLine("/proc/self/stat");
        return std::atoll(statField(stat, 16).c_str()) + std::atoll(statField(stat, 17).c_str());
    }
    // Field `n` (from 1) of a /proc stat line; the name (field 2) may hold spaces and parentheses.
    static std::string statField(const std::string& stat, int n) {
        const auto close = stat.rfind(')');
        if (close == std::string::npos || n < 3) return {};
        std::size_t at = close + 2;
        for (int field = 3; field < n && at != std::string::npos; ++field) {
            at = stat.find(' ', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos || at >= stat.size()) return {};
        return stat.substr(at, stat.find(' ', at) - at);
    }

    std::set<std::pair<pid_t, std::string>> seen_;
    long long reaped_ = 0;
};

// Ends every descendant of this process. Each is stopped first, looking again until no new one
// shows (one forked meanwhile is found stopped in the next look), then all are killed: a parent
// killed first would hand its children to init, out of reach.
void endDescendants() {
    std::set<pid_t> stopped;
    for (int look = 0; look < 100; ++look) {
        bool more = false;
        for (const pid_t pid : descendants())
            if (stopped.insert(pid).second) {
                ::kill(pid, SIGSTOP);
                more = true;
            }
        if (!more) break;
    }
    for (const pid_t pid : stopped) ::kill(pid, SIGKILL);
}

}  // namespace

Watchdog::Limits Watchdog::limitsFromEnvironment() {
    return Limits{secondsFromEnvironment("PELORIN_TEST_STALL_SECONDS").value_or(seconds(300) * kSlowdown),
                  secondsFromEnvironment("PELORIN_TEST_TIMEOUT")};
}

void Watchdog::start() {
    thread_ = std::thread([this] { watch(); });
}

void Watchdog::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Watchdog::OnTestStart(const ::testing::TestInfo& info) {
    std::lock_guard lock(mutex_);
    running_ = std::string(info.test_suite_name()) + "." + info.name();
    runningSince_ = Clock::now();
}

void Watchdog::OnTestEnd(const ::testing::TestInfo&) {
    std::lock_guard lock(mutex_);
    running_.clear();
    ++done_;
}

Watchdog::Progress Watchdog::progress() const {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    return Progress{done_, running_, running_.empty() ? Clock::duration{} : now - runningSince_, now - started_};
}

void Watchdog::printStacks() {
    std::fflush(stderr);
    if (!printStacksWithGdb()) printThreadStates();
    std::fflush(stderr);
}

void Watchdog::watch() {
    pthread_setname_np(pthread_self(), "test.watchdog");
    // The progress is told shortly before the timeout: a tenth of it ahead, at most 30 s.
    // Told once; never without a timeout.
    bool told = !limits_.timeout;
    const Clock::duration tellAt =
        limits_.timeout ? *limits_.timeout - std::min<Clock::duration>(*limits_.timeout / 10, seconds(30)) : Clock::duration::max();
    const auto tick = std::min<Clock::duration>(seconds(1), limits_.stall / 10);
    // How long the running case has been seen running: each tick adds at most two ticks, so
    // that time in which this program got no core (a starved or stopped machine) is not taken
    // for a stall.
    // The stall clock also starts again whenever the case's child processes move on (one
    // started or ended): a case that drives children is slow, not stalled, while they do.
    std::pair<int, std::string> seenCase;
    Clock::duration seenFor{};
    ChildTurnover children;
    Clock::time_point lastTick = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, tick, [this] { return stopping_; })) return;
        }
        const Progress p = progress();
        const auto now = Clock::now();
        const auto step = std::min<Clock::duration>(now - lastTick, 2 * tick);
        lastTick = now;
        const bool childrenMoved = children.changed();
        if (seenCase != std::make_pair(p.done, p.running)) {
            seenCase = {p.done, p.running};
            seenFor = std::min(p.runningFor, step);
        } else if (childrenMoved) {
            seenFor = Clock::duration{};
        } else {
            seenFor += step;
        }
        if (!p.running.empty() && seenFor > limits_.stall) {
            std::fprintf(stderr,
                         "[watchdog] %s has run for %lld s, %lld s of it with no child process started or ended, "
                         "past the stall limit of %lld s: it is stalled (cases done: %d). Every thread's stack:\n",
                         p.running.c_str(), wholeSeconds(p.runningFor), wholeSeconds(seenFor), wholeSeconds(limits_.stall),
                         p.done);
            printStacks();
            std::fprintf(stderr, "[watchdog] Ending the program and its child processes: %s stalled; the run's files are kept in %s\n",
                         p.running.c_str(), runFolder().c_str());
            std::fflush(stderr);
            endDescendants();
            std::_Exit(kStalledExitCode);
        }
        if (!told && p.programFor >= tellAt) {
            told = true;
            if (p.running.empty()) {
                std::fprintf(stderr, "[watchdog] %lld s of the %lld s this program may take are gone: cases done: %d, none running\n",
                             wholeSeconds(p.programFor), wholeSeconds(*limits_.timeout), p.done);
            } else {
                const bool pastLongestWait = p.runningFor > kLongestWait;
                std::fprintf(stderr,
                             "[watchdog] %lld s of the %lld s this program may take are gone: cases done: %d, %s running "
                             "for %lld s: %s\n",
                             wholeSeconds(p.programFor), wholeSeconds(*limits_.timeout), p.done, p.running.c_str(),
                             wholeSeconds(p.runningFor),
                             pastLongestWait ? "past the longest test wait, it may be stalled. Every thread's stack:"
                                             : "slow, not stalled");
                if (pastLongestWait) printStacks();
            }
            std::fflush(stderr);
        }
    }
}

}  // namespace pelorin::test
