#include "Frameworks/Foundation/ProgramLauncher.h"

#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelorin::foundation {
namespace {

// What a pidfd keeps of its process once that has been reaped (Linux 6.15 on), as
// PIDFD_GET_INFO fills it; the C library's headers do not have it yet.
struct PidfdInfo {
    uint64_t mask;
    uint64_t cgroupid;
    uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    int32_t exitCode;  // a wait status
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr uint64_t kPidfdInfoExit = 8;
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr int kReleaseWait = 100;  // ms

std::atomic<ProgramLauncher::WaitCall> waitCall{nullptr};

// How a child ended, as far as this process can know.
enum class Ending { running, succeeded, failed, unknown };

Ending endingOf(int waitStatus) {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0 ? Ending::succeeded : Ending::failed;
}

// The exit status the kernel kept on the pidfd of a child reaped before this process could
// (SIGCHLD ignored, or another wait took it); older kernels keep none. The kernel keeps it as it
// lets the process go, a moment after the pidfd says it ended; the pidfd hangs up then.
Ending endingKeptBy(int pidfd) {
    pollfd released{pidfd, 0, 0};
    while (::poll(&released, 1, kReleaseWait) < 0 && errno == EINTR) {
    }
    PidfdInfo info{};
    info.mask = kPidfdInfoExit;
    if (::ioctl(pidfd, kPidfdGetInfo, &info) == 0 && (info.mask & kPidfdInfoExit)) return endingOf(info.exitCode);
    return Ending::unknown;
}

// Reaps child `pid` by its pid, without waiting; its pidfd says why when that cannot be done.
Ending reapByPid(pid_t pid, int pidfd) {
    int status = 0;
    pid_t result = 0;
    do result = ::waitpid(pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == pid) return endingOf(status);
    if (result == 0) return Ending::running;
    return endingKeptBy(pidfd);
}

// Reaps the child of `pidfd` once it has ended; by its pid where waitid refuses pidfds (a kernel
// before 5.4, or a seccomp filter).
Ending reapThrough(int pidfd, pid_t pid) {
    const ProgramLauncher::WaitCall call = waitCall.load();
    siginfo_t info{};
    int result = 0;
    do result = call ? call(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG)
                     : ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result < 0 && (errno == EINVAL || errno == ENOSYS)) return reapByPid(pid, pidfd);
    if (result < 0) return endingKeptBy(pidfd);
    if (info.si_pid == 0) return Ending::running;
    return info.si_code == CLD_EXITED && info.si_status == 0 ? Ending::succeeded : Ending::failed;
}

// Waits for child `pid` to end and reaps it (the way without a pidfd).
Ending waitForEnd(pid_t pid) {
    int status = 0;
    pid_t result = 0;
    do result = ::waitpid(pid, &status, 0);
    while (result < 0 && errno == EINTR);
    return result == pid ? endingOf(status) : Ending::unknown;
}

// Follows one child until it has ended; answers `settled` at its end or at the settle time.
class ChildWatch : public QObject {
public:
    ChildWatch(pid_t pid, std::string program, std::function<void(bool)> settled)
        : QObject(QCoreApplication::instance()), program_(std::move(program)), pid_(pid), settled_(std::move(settled)) {
        QTimer::singleShot(ProgramLauncher::kSettleTime, this, [this] { answer(true); });
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
        if (pidfd_ >= 0) {
            exited_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
            connect(exited_.get(), &QSocketNotifier::activated, this, [this] { reapAtExit(); });
            return;
        }
        // No pidfd (a kernel before 5.3, no descriptor left, or the child reaped already): a
        // thread waits for the child instead.
        std::thread([pid, watch = QPointer<ChildWatch>(this)] {
            const Ending ending = waitForEnd(pid);
            MainQueue::async([watch, ending] {
                if (watch) watch->ended(ending);
            });
        }).detach();
    }
    ~ChildWatch() override {
        exited_.reset();
        if (pidfd_ >= 0) ::close(pidfd_);
    }

private:
    void reapAtExit() {
        const Ending ending = reapThrough(pidfd_, pid_);
        if (ending != Ending::running) ended(ending);
    }
    // An end whose status cannot be known is no proof of a start: it answers "not started".
    void ended(Ending ending) {
        if (exited_) exited_->setEnabled(false);
        if (ending == Ending::unknown && settled_)
            std::fprintf(stderr, "ProgramLauncher: %s was reaped elsewhere (SIGCHLD ignored?) and how it ended is "
                         "lost; taken as not started\n", program_.c_str());
        answer(ending == Ending::succeeded);
        deleteLater();
    }
    void answer(bool started) {
        if (auto settled = std::move(settled_)) {
            settled_ = nullptr;
            settled(started);
        }
    }

    std::string program_;
    pid_t pid_;
    int pidfd_ = -1;
    std::function<void(bool)> settled_;
    std::unique_ptr<QSocketNotifier> exited_;
};

// The child's set-up, done between fork and exec: no descriptor above stderr, a session of its
// own, default handling for every signal and none blocked.
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments, pid_t& pid) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

}  // namespace

bool ProgramLauncher::start(const std::string& program, const std::vector<std::string>& arguments,
                            std::function<void(bool)> settled) {
    pid_t pid = -1;
    if (!spawnDetached(program, arguments, pid)) {
        if (settled) MainQueue::async([settled = std::move(settled)] { settled(false); });
        return false;
    }
    new ChildWatch(pid, program, std::move(settled));
    return true;
}

void ProgramLauncher::setWaitCallForTesting(WaitCall call) { waitCall.store(call); }

void ProgramLauncher::openWithDesktop(const std::string& target, std::function<void(bool)> settled) {
    start("xdg-open", {target}, std::move(settled));
}

}  // namespace pelorin::foundation
