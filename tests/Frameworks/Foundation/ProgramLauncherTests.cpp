// Programs started apart from this process: the answer follows the program's exit, the child
// holds none of this process's descriptors, runs in its own session with default signal
// handling, is reaped when it ends and outlives the process that started it.
#include "Frameworks/Foundation/ProgramLauncher.h"

#include "support/EventLoop.h"
#include "support/StandInProgram.h"
#include "support/TempFiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace pelorin;
using foundation::ProgramLauncher;
using test::StandInProgram;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLauncherChildSwitch = "PELORIN_LAUNCHER_CHILD";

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

}  // namespace

TEST(ProgramLauncher, TheAnswerFollowsTheProgramsExit) {
    struct Case {
        const char* why;
        const char* body;  // nullptr: no such program
        bool started;
        bool runsOn = false;
    };
    const Case cases[] = {
        {"exits 0", "exit 0", true},
        {"exits with an error (xdg-open without a handler)", "exit 3", false},
        {"ends by a signal", "kill -KILL $$", false},
        {"runs on past the settle time (a handler that does not return)", "echo $$ > \"$PIDFILE\"\nexec sleep 60", true, true},
        {"cannot be run", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StandInProgram script("program", c.body ? c.body : "", false);
        if (!c.body) fs::remove(script.path);
        std::optional<bool> started;
        EXPECT_EQ(ProgramLauncher::start(script.path, {}, [&](bool s) { started = s; }), c.body != nullptr);
        EXPECT_FALSE(started) << "answered later";
        ASSERT_TRUE(test::pumpUntil([&] { return started.has_value(); }, 15000));
        EXPECT_EQ(*started, c.started);
        if (c.runsOn) {
            const pid_t pid = script.pid();
            ASSERT_GT(pid, 0);
            EXPECT_FALSE(StandInProgram::gone(pid)) << "still running after the answer";
            script.forget();
            EXPECT_TRUE(test::pumpUntil([&] { return StandInProgram::gone(pid); }, 10000)) << "reaped once it ended";
        }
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
        const QStringList testArguments{"--gtest_filter=ProgramLauncherChild.*"};
        if (underNohup) starter.start("nohup", QStringList{QCoreApplication::applicationFilePath()} + testArguments);
        else starter.start(QCoreApplication::applicationFilePath(), testArguments);
        ASSERT_TRUE(starter.waitForFinished(30000));
        EXPECT_EQ(starter.exitCode(), 0);
        const pid_t pid = script.pid();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(StandInProgram::gone(pid)) << "runs on after its starter ended";
    }
}
