// Programs started apart from this process: the answer follows the program's exit (also when
// SIGCHLD is ignored and the kernel reaps the program itself), the child holds none of this
// process's descriptors, runs in its own session with default signal handling, is reaped when it
// ends and outlives the process that started it.
#include "Frameworks/Foundation/ProgramLauncher.h"

#include "support/EventLoop.h"
#include "support/NoDescriptorLeft.h"
#include "support/StandInProgram.h"
#include "support/TempFiles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace pelorin;
using foundation::ProgramLauncher;
using test::StandInProgram;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLauncherChildSwitch = "PELORIN_LAUNCHER_CHILD";
constexpr const char* kIgnoredChildSignalSwitch = "PELORIN_LAUNCHER_SIGCHLD_IGNORED";

std::string procField(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    return {};
}

// The session of a process (field 6 of /proc/<pid>/stat).
pid_t sessionOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0, group = 0, session = 0;
    rest >> state >> ppid >> group >> session;
    return session;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 once the pid is gone.
char stateOf(pid_t pid) {
    const std::string all = test::detail::procFileOf("/proc/" + std::to_string(pid) + "/stat");
    const auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
}

// A program that runs past the settle time is answered "started" and, once it ends, is reaped:
// no zombie is left under its pid.
void expectALongRunnerStartedAndReaped() {
    StandInProgram script("xdg-open", "echo $$ > \"$PIDFILE\"\nexec sleep 60", false);
    std::optional<bool> started;
    ASSERT_TRUE(ProgramLauncher::start(script.path, {}, [&](bool s) { started = s; }));
    const bool answered = test::pumpUntilThenWaitOut([&] { return started.has_value(); }, 60000);
    const pid_t pid = script.pid();
    ASSERT_TRUE(answered) << "no answer to the start";
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(*started);
    EXPECT_TRUE(stateOf(pid) != 0 && stateOf(pid) != 'Z') << "still running after the answer";
    script.forget();
    ASSERT_TRUE(test::pumpUntil([&] { return stateOf(pid) == 'Z' || stateOf(pid) == 0; }, 60000))
        << "the program did not end";
    EXPECT_TRUE(test::pumpUntil([&] { return stateOf(pid) == 0; }, 60000))
        << "the ended program is left a zombie (state " << stateOf(pid) << ")";
}

// The answer to one start of a stand-in that runs `ending` once let through its gate, which
// opens as the start returns (so the launcher holds the pidfd before the stand-in can end). The
// settle timer starts after `begun`: an answer sooner than the settle time after it can only
// have come from the stand-in's end. A later one is rightly "started" when the stand-in, or this
// process, had no core in time (a loaded machine), so it shows nothing and the start is made
// again; after kTries late answers the test fails. With `noPidfd` the launcher finds no
// descriptor for one.
std::optional<bool> answerToAnEarlyEnd(const std::string& ending, bool noPidfd = false) {
    constexpr int kTries = 30;
    constexpr auto kEarly = ProgramLauncher::kSettleTime - std::chrono::milliseconds(100);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        StandInProgram script("xdg-open", "read go < \"${PIDFILE%/pid}/gate\"\n" + ending, false);
        const std::string gate = script.folder + "/gate";
        if (::mkfifo(gate.c_str(), 0600) != 0) {
            ADD_FAILURE() << "no gate: " << std::strerror(errno);
            return std::nullopt;
        }
        // Open for reading too, so it opens at once and keeps what is written until the stand-in reads it.
        const int opened = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
        if (opened < 0) {
            ADD_FAILURE() << "the gate does not open: " << std::strerror(errno);
            return std::nullopt;
        }
        std::optional<bool> started;
        std::chrono::steady_clock::time_point answered;
        const auto begun = std::chrono::steady_clock::now();
        bool ran = false;
        {
            std::optional<test::NoDescriptorLeft> full;
            if (noPidfd) full.emplace();
            ran = ProgramLauncher::start(script.path, {}, [&](bool s) {
                started = s;
                answered = std::chrono::steady_clock::now();
            });
        }
        EXPECT_FALSE(started) << "answered within the call";
        EXPECT_EQ(::write(opened, "go\n", 3), 3);
        const bool answer = ran && test::pumpUntilThenWaitOut([&] { return started.has_value(); }, 60000);
        // Closed only once read: a stand-in that comes to its gate after a late answer goes on.
        const bool through = ran && test::pumpUntil([&] {
            int unread = 0;
            return ::ioctl(opened, FIONREAD, &unread) == 0 && unread == 0;
        }, 60000);
        ::close(opened);
        EXPECT_TRUE(ran) << "the stand-in could not be run";
        EXPECT_TRUE(answer) << "no answer to the start";
        EXPECT_TRUE(!ran || through) << "the stand-in never came through its gate";
        if (!answer) return std::nullopt;
        if (answered - begun < kEarly) return started;
    }
    ADD_FAILURE() << "no start was answered within " << kEarly.count() << " ms in " << kTries << " tries";
    return std::nullopt;
}
}  // namespace

TEST(ProgramLauncher, TheAnswerFollowsTheProgramsExit) {
    struct Case {
        const char* why;
        const char* ending;
        bool started;
    };
    const Case cases[] = {
        {"exits 0", "exit 0", true},
        {"exits with an error (xdg-open without a handler)", "exit 3", false},
        {"ends by a signal", "kill -KILL $$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(answerToAnEarlyEnd(c.ending), std::optional<bool>(c.started));
    }
    {
        SCOPED_TRACE("runs on past the settle time (a handler that does not return)");
        expectALongRunnerStartedAndReaped();
    }
    SCOPED_TRACE("cannot be run");
    StandInProgram script("program", "", false);
    fs::remove(script.path);
    std::optional<bool> started;
    EXPECT_FALSE(ProgramLauncher::start(script.path, {}, [&](bool s) { started = s; }));
    EXPECT_FALSE(started) << "answered later";
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return started.has_value(); }, 60000));
    EXPECT_FALSE(*started);
}

namespace {

std::atomic<int> waitidRefusal{0};
std::atomic<int> waitidCalls{0};

int refusedWaitid(idtype_t, id_t, siginfo_t*, int) {
    ++waitidCalls;
    errno = waitidRefusal;
    return -1;
}

// waitid refusing pidfds (a kernel before 5.4, a seccomp filter) with `error` while it lives.
struct WaitidRefused {
    explicit WaitidRefused(int error) {
        waitidRefusal = error;
        waitidCalls = 0;
        ProgramLauncher::setWaitCallForTesting(&refusedWaitid);
    }
    ~WaitidRefused() { ProgramLauncher::setWaitCallForTesting(nullptr); }
};

}  // namespace

// Where waitid refuses pidfds the child is reaped by its pid: the answer still follows its exit,
// and one that runs past the settle time leaves no zombie once it ends.
TEST(ProgramLauncher, WhereWaitidRefusesPidfdsTheChildIsReapedByItsPid) {
    for (int error : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(std::strerror(error));
        WaitidRefused refused(error);
        EXPECT_EQ(answerToAnEarlyEnd("exit 0"), std::optional<bool>(true));
        EXPECT_EQ(answerToAnEarlyEnd("exit 3"), std::optional<bool>(false));
        EXPECT_GT(waitidCalls.load(), 0) << "the refusing waitid was asked";
        expectALongRunnerStartedAndReaped();
    }
}

// A descriptor opened without close-on-exec (as a library may), a blocked signal and an ignored
// hang-up (as under nohup) stay in this process.
TEST(ProgramLauncher, TheChildHoldsNoDescriptorAndStartsClean) {
    const std::string held = test::tempFile("launcher", "held.bin");
    const int leaky = ::open(held.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(leaky, 0);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    auto* hangup = ::signal(SIGHUP, SIG_IGN);

    StandInProgram script("xdg-open", "echo $$ > \"$PIDFILE\"\nexec sleep 60", false);
    ASSERT_TRUE(ProgramLauncher::start(script.path, {"/tmp"}));
    const pid_t pid = script.pid();
    ::signal(SIGHUP, hangup);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(leaky);
    ASSERT_GT(pid, 0);

    EXPECT_EQ(StandInProgram::descriptorsOf(pid), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(procField(pid, "SigBlk"), "0000000000000000");
    // None of the standard signals (the C library's own real-time ones aside).
    EXPECT_EQ(std::stoull(procField(pid, "SigIgn"), nullptr, 16) & 0x7fffffffull, 0u);
    EXPECT_EQ(sessionOf(pid), pid) << "a session of its own";
    EXPECT_NE(sessionOf(pid), sessionOf(::getpid()));
    script.forget();
    EXPECT_TRUE(test::pumpUntil([&] { return StandInProgram::gone(pid); }, 10000));
}

namespace {

// The child role: starts the script named by the switch and exits at once.
struct LaunchAndExit : testing::Test {
    void TestBody() override {
        ProgramLauncher::start(std::getenv(kLauncherChildSwitch), {});
        std::_Exit(0);
    }
};

[[maybe_unused]] const bool kLauncherChildRegistered = [] {
    if (!std::getenv(kLauncherChildSwitch)) return false;
    testing::RegisterTest("ProgramLauncherChild", "LaunchAndExit", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new LaunchAndExit; });
    return true;
}();

}  // namespace

TEST(ProgramLauncher, TheProgramOutlivesTheProcessThatStartedIt) {
    for (bool underNohup : {false, true}) {
        SCOPED_TRACE(underNohup ? "started under nohup" : "started plainly");
        StandInProgram script("panel", "echo $$ > \"$PIDFILE\"\nexec sleep 60", false);
        QProcess starter;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kLauncherChildSwitch, QString::fromStdString(script.path));
        starter.setProcessEnvironment(env);
        starter.setWorkingDirectory(QString::fromStdString(script.folder));  // nohup.out goes there
        const QStringList testArguments{"--gtest_filter=ProgramLauncherChild.LaunchAndExit"};
        if (underNohup) starter.start("nohup", QStringList{QCoreApplication::applicationFilePath()} + testArguments);
        else starter.start(QCoreApplication::applicationFilePath(), testArguments);
        ASSERT_TRUE(starter.waitForFinished(120000));
        EXPECT_EQ(starter.exitCode(), 0);
        const pid_t pid = script.pid();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(StandInProgram::gone(pid)) << "runs on after its starter ended";
    }
}

namespace {

// The CPU time this process has used, in clock ticks (utime + stime of /proc/self/stat).
long cpuTicks() {
    std::ifstream in("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) rest >> field;  // state .. cmajflt
    long user = 0, system = 0;
    rest >> user >> system;
    return user + system;
}

// The pidfds this process holds: one for each watch still following a child.
int pidfdsHeld() {
    int n = 0;
    for (int fd : StandInProgram::descriptorsOf(::getpid())) {
        std::error_code ec;
        if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string() == "anon_inode:[pidfd]") ++n;
    }
    return n;
}

// Linux 6.15 on keeps a reaped process's exit status for its pidfd.
bool kernelKeepsExitStatus() {
    utsname name{};
    int major = 0, minor = 0;
    return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 15));
}

// Runs the event loop for `ms`, idle unless something keeps waking it.
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The child role, started with SIGCHLD ignored: the kernel reaps whatever the launcher starts.
struct StartWithChildSignalIgnored : testing::Test {
    void TestBody() override {
        struct sigaction inherited {};
        ::sigaction(SIGCHLD, nullptr, &inherited);
        ASSERT_EQ(inherited.sa_handler, SIG_IGN) << "started with SIGCHLD ignored";
        struct Case {
            const char* why;
            const char* body;
            bool started;
            bool runsOn = false;
            bool noPidfd = false;
        };
        const Case cases[] = {
            {"exits with an error (xdg-open without a handler)", "exit 3", false},
            {"exits 0", "exit 0", true},
            {"runs on past the settle time, then ends", nullptr, true, true},
            {"exits with an error, no descriptor left for a pidfd", "exit 3", false, false, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            if (c.runsOn) {
                expectALongRunnerStartedAndReaped();
            } else {
                // Held at a gate until started: one that ended before the launcher has its pidfd
                // has left nothing to learn its status from.
                const auto started = answerToAnEarlyEnd(c.body, c.noPidfd);
                ASSERT_TRUE(started.has_value());
                // Where the status is lost, an end before the settle time is no proof of a start.
                EXPECT_EQ(*started, c.started && kernelKeepsExitStatus());
            }
            EXPECT_TRUE(test::pumpUntil([] { return pidfdsHeld() == 0; }, 60000)) << "the watch has ended";
            const long before = cpuTicks();
            idleFor(2000);
            EXPECT_LT(cpuTicks() - before, 20) << "CPU ticks used while nothing is left to watch";
        }
    }
};

[[maybe_unused]] const bool kIgnoredChildSignalRegistered = [] {
    if (!std::getenv(kIgnoredChildSignalSwitch)) return false;
    testing::RegisterTest("ProgramLauncherChild", "StartWithChildSignalIgnored", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new StartWithChildSignalIgnored; });
    return true;
}();

}  // namespace

// A process started by a shell that ignores SIGCHLD (`trap '' CHLD; exec ...`) inherits the
// ignored signal, so the kernel reaps each program the launcher starts before the launcher can.
// The answer still follows how the program ended (or is "not started" where that is lost), and
// the watch ends without spinning on the pidfd.
TEST(ProgramLauncher, UnderAnIgnoredChildSignalTheAnswerFollowsTheExitAndTheWatchEnds) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kIgnoredChildSignalSwitch, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("bash", {"-c", "trap '' CHLD; exec \"$0\" --gtest_filter=ProgramLauncherChild.StartWithChildSignalIgnored",
                            QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(300000));
    const std::string said = child.readAll().toStdString();
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        said.find("[       OK ] ProgramLauncherChild.StartWithChildSignalIgnored") != std::string::npos;
    EXPECT_TRUE(passed) << said;
}
