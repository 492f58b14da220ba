#include "Frameworks/Foundation/ProgramLauncher.h"

#include "Frameworks/Foundation/MainQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <memory>
#include <thread>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelorin::foundation {
namespace {

// Follows one child until it is reaped; answers `settled` at its exit or at the settle time.
class ChildWatch : public QObject {
public:
    ChildWatch(pid_t pid, std::function<void(bool)> settled)
        : QObject(QCoreApplication::instance()), pid_(pid), settled_(std::move(settled)) {
        QTimer::singleShot(ProgramLauncher::kSettleTime, this, [this] { answer(true); });
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
        if (pidfd_ >= 0) {
            exited_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
            connect(exited_.get(), &QSocketNotifier::activated, this, [this] { reapAtExit(); });
            return;
        }
        // No pidfd (a kernel before 5.3): a thread waits for the child instead.
        std::thread([pid, watch = QPointer<ChildWatch>(this)] {
            int status = 0;
            ::waitpid(pid, &status, 0);
            MainQueue::async([watch, status] {
                if (watch) watch->exited(status);
            });
        }).detach();
    }
    ~ChildWatch() override {
        exited_.reset();
        if (pidfd_ >= 0) ::close(pidfd_);
    }

private:
    void reapAtExit() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
        exited_->setEnabled(false);
        exited(status);
    }
    void exited(int status) {
        answer(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        deleteLater();
    }
    void answer(bool started) {
        if (auto settled = std::move(settled_)) {
            settled_ = nullptr;
            settled(started);
        }
    }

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
    new ChildWatch(pid, std::move(settled));
    return true;
}

void ProgramLauncher::openWithDesktop(const std::string& target, std::function<void(bool)> settled) {
    start("xdg-open", {target}, std::move(settled));
}

}  // namespace pelorin::foundation
