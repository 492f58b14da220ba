// The shared test main: its watchdog tells a stalled case from a slow program, and a program
// killed while a test's file system is mounted leaves no mount behind. Each runs this program
// again as a child on one of the stand-in cases below (disabled, so they run only when asked).
#include "support/EventLoop.h"
#include "support/SmallDisk.h"
#include "support/TempFiles.h"
#include "support/Watchdog.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace pelorin::test;

namespace {

void blockUntilKilled() {
    for (;;) pause();
}

// This program run on one stand-in case, with `env` added to its environment.
class StandInRun {
public:
    // `wrapper`: a command that runs the program, as `setpriv ...`.
    StandInRun(const std::string& standIn, const std::vector<std::pair<QString, QString>>& env,
               QStringList wrapper = {}) {
        auto e = QProcessEnvironment::systemEnvironment();
        e.remove("PELORIN_TEST_TIMEOUT");
        e.remove("PELORIN_SKIP_RECORD");
        e.remove("DISPLAY");  // no window: a stand-in stopped for a while holds no X connection
        for (const auto& [name, value] : env) e.insert(name, value);
        process.setProcessEnvironment(e);
        process.setProcessChannelMode(QProcess::MergedChannels);
        wrapper << QCoreApplication::applicationFilePath() << "--gtest_also_run_disabled_tests"
                << QString::fromStdString("--gtest_filter=" + standIn);
        process.start(wrapper.takeFirst(), wrapper);
    }
    ~StandInRun() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(-1);
    }
    // Waits until the output holds `text`, or one of `texts`.
    bool says(const std::string& text) { return saysAny({text}); }
    bool saysAny(const std::vector<std::string>& texts) {
        return pumpUntil(
            [&] {
                for (const auto& t : texts)
                    if (read().find(t) != std::string::npos) return true;
                return false;
            },
            kMinuteMs);
    }
    bool finished() {
        return pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 2 * kMinuteMs);
    }
    const std::string& read() {
        output += process.readAll().toStdString();
        return output;
    }
    // How it ended, for the failure messages: a signal, or its exit code.
    std::string ending() const {
        return process.exitStatus() == QProcess::CrashExit ? "ended by signal " + std::to_string(process.exitCode())
                                                           : "exited with " + std::to_string(process.exitCode());
    }

    QProcess process;
    std::string output;
};

bool mountedAt(const std::string& mountInfo, const std::string& folder) {
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == folder) return true;
    }
    return false;
}

std::string fileText(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

}  // namespace

// --- Stand-in cases, run only in a child ---

TEST(TestMainStandIn, DISABLED_Finishes) {}

TEST(TestMainStandIn, DISABLED_Stalls) { blockUntilKilled(); }

// Starts a shell that starts the command PELORIN_STAND_IN_CHILD (which runs on), says both
// pids, then stalls.
TEST(TestMainStandIn, DISABLED_StallsWithAChild) {
    const std::string script = std::string(std::getenv("PELORIN_STAND_IN_CHILD")) + " & echo \"children: $$ $!\"; wait";
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    blockUntilKilled();
}

// Runs short child processes one after another for four times the stall limit, then finishes.
TEST(TestMainStandIn, DISABLED_DrivesChildrenPastTheStallLimit) {
    const auto until = std::chrono::steady_clock::now() + 4 * Watchdog::limitsFromEnvironment().stall;
    const char* argv[] = {"sleep", "0.2", nullptr};
    while (std::chrono::steady_clock::now() < until) {
        pid_t child = 0;
        ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::printf("drove children\n");
    std::fflush(stdout);
}

// Once the cases have run, GoogleTest deletes the watchdog as the program ends: its thread
// must be gone by then. Told by a handler that runs as the program ends.
TEST(TestMainStandIn, DISABLED_LooksForTheWatchdogAsItEnds) {
    std::atexit([] {
        bool running = false;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            running = running || fileText((task.path() / "comm").string()).rfind("test.watchdog", 0) == 0;
        std::printf("%s\n", running ? "the watchdog runs on as the program ends" : "no watchdog as the program ends");
        std::fflush(stdout);
    });
}

// Says it waits, then waits (polling, never stalled) until the file it was given appears.
TEST(TestMainStandIn, DISABLED_WaitsForAFile) {
    std::printf("waiting\n");
    std::fflush(stdout);
    while (!std::filesystem::exists(std::getenv("PELORIN_STAND_IN_FILE"))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(TestMainStandIn, DISABLED_HoldsASmallDisk) {
    SmallDisk disk(std::getenv("PELORIN_STAND_IN_DISK"), 1);
    std::printf("%s\n", disk.mounted() ? "mounted" : ("not mounted: " + disk.why()).c_str());
    std::fflush(stdout);
    blockUntilKilled();
}

// --- The cases ---

TEST(Watchdog, AStalledCaseIsNamedWithEveryThreadsStackAndEndsTheProgram) {
    StandInRun run("TestMainStandIn.DISABLED_Finishes:TestMainStandIn.DISABLED_Stalls",
                   {{"PELORIN_TEST_STALL_SECONDS", "1"}});
    ASSERT_TRUE(run.finished()) << "the stalled program did not end; it said:\n" << run.read();
    const std::string& said = run.read();
    EXPECT_EQ(run.process.exitCode(), kStalledExitCode) << said;
    EXPECT_NE(said.find("[watchdog] TestMainStandIn.DISABLED_Stalls has run for"), std::string::npos) << said;
    EXPECT_NE(said.find("it is stalled (cases done: 1)"), std::string::npos) << said;
    EXPECT_NE(said.find("test.watchdog"), std::string::npos) << "no stack of the watchdog's own thread:\n" << said;
    EXPECT_NE(said.find("Ending the program and its child processes: TestMainStandIn.DISABLED_Stalls stalled"), std::string::npos) << said;
}

// A process that runs or is a zombie (ended, waiting for its parent to collect it).
bool running(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A child that runs on without ending, waiting or busy, is no progress: the case is stalled.
TEST(Watchdog, AStalledProgramsChildProcessesEndWithIt) {
    const struct {
        const char* why;
        const char* child;
    } cases[] = {{"a child that waits", "sleep 1000"}, {"a child that spins", "sh -c 'while :; do :; done'"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StandInRun run("TestMainStandIn.DISABLED_StallsWithAChild",
                       {{"PELORIN_TEST_STALL_SECONDS", "1"}, {"PELORIN_STAND_IN_CHILD", c.child}});
        ASSERT_TRUE(run.says("children: ")) << "the stand-in started no child; it said:\n" << run.read();
        ASSERT_TRUE(pumpUntil([&] { return run.read().find('\n', run.read().find("children: ")) != std::string::npos; }, kMinuteMs));
        std::istringstream line(run.read().substr(run.read().find("children: ") + 10));
        pid_t shell = 0, child = 0;
        line >> shell >> child;
        ASSERT_TRUE(shell > 0 && child > 0) << run.read();
        ASSERT_TRUE(run.finished()) << "the stalled program did not end; it said:\n" << run.read();
        EXPECT_EQ(run.process.exitCode(), kStalledExitCode) << run.ending() << "\n" << run.read();
        EXPECT_NE(run.read().find("with no child process started or ended"), std::string::npos) << run.read();
        for (const auto& [name, pid] : {std::pair{"its shell", shell}, std::pair{"the shell's child", child}}) {
            EXPECT_TRUE(pumpUntil([pid = pid] { return !running(pid); }, kMinuteMs))
                << name << " (pid " << pid << ") still runs after the watchdog ended the program";
            if (running(pid)) ::kill(pid, SIGKILL);
        }
    }
}

// Child processes that start and end one after another are progress, however long the case runs.
TEST(Watchdog, ACaseWhoseChildProcessesMoveOnIsNotStalled) {
    StandInRun run("TestMainStandIn.DISABLED_DrivesChildrenPastTheStallLimit", {{"PELORIN_TEST_STALL_SECONDS", "2"}});
    ASSERT_TRUE(run.finished()) << "the program did not end; it said:\n" << run.read();
    EXPECT_EQ(run.read().find("stalled"), std::string::npos) << run.read();
    EXPECT_NE(run.read().find("drove children"), std::string::npos) << run.read();
    EXPECT_EQ(run.process.exitCode(), 0) << run.ending() << "\n" << run.read();
}

TEST(Watchdog, AProgramAboutToRunOutOfTimeTellsItsProgressAsSlowNotStalled) {
    StandInRun run("TestMainStandIn.DISABLED_Finishes:TestMainStandIn.DISABLED_Stalls",
                   {{"PELORIN_TEST_TIMEOUT", "2"}, {"PELORIN_TEST_STALL_SECONDS", "600"}});
    ASSERT_TRUE(run.says("slow, not stalled")) << "no progress before the timeout; it said:\n" << run.read();
    const std::string& said = run.read();
    EXPECT_NE(said.find("of the 2 s this program may take are gone: cases done: 1, TestMainStandIn.DISABLED_Stalls running for"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("it is stalled"), std::string::npos) << said;
    EXPECT_EQ(run.process.state(), QProcess::Running) << "told, and left to run until CTest ends it";
}

// A program that gets no core for longer than the stall limit (stopped here, as a starved
// machine does to it) is not taken for stalled once it runs again.
TEST(Watchdog, TimeWithoutACoreIsNoStall) {
    const std::string file = tempFolder("test-main", "go") + "/go";
    StandInRun run("TestMainStandIn.DISABLED_WaitsForAFile",
                   {{"PELORIN_TEST_STALL_SECONDS", "2"}, {"PELORIN_STAND_IN_FILE", QString::fromStdString(file)}});
    ASSERT_TRUE(run.says("waiting")) << "the stand-in did not start; it said:\n" << run.read();
    const auto holdFor = [](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    ::kill(pid_t(run.process.processId()), SIGSTOP);
    holdFor(std::chrono::seconds(6));  // three stall limits without a core
    ::kill(pid_t(run.process.processId()), SIGCONT);
    holdFor(std::chrono::milliseconds(500));  // a few of the watchdog's looks, running again
    std::ofstream(file) << "go";
    ASSERT_TRUE(run.finished()) << "the program did not end; it said:\n" << run.read();
    EXPECT_EQ(run.read().find("stalled"), std::string::npos) << run.read();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << run.ending() << "\n" << run.read();
    EXPECT_EQ(run.process.exitCode(), 0) << run.ending() << "\n" << run.read();
}

TEST(Watchdog, EndsBeforeTheProgramDoes) {
    StandInRun run("TestMainStandIn.DISABLED_LooksForTheWatchdogAsItEnds", {});
    ASSERT_TRUE(run.finished()) << "the program did not end; it said:\n" << run.read();
    EXPECT_NE(run.read().find("no watchdog as the program ends"), std::string::npos) << run.read();
    EXPECT_EQ(run.process.exitCode(), 0) << run.read();
}

TEST(PrivateMounts, AKilledProgramLeavesNoMountBehind) {
    if (!privateMountsRefused().empty()) GTEST_SKIP() << privateMountsRefused();
    const std::string folder = tempFolder("test-main", "disk");
    StandInRun run("TestMainStandIn.DISABLED_HoldsASmallDisk", {{"PELORIN_STAND_IN_DISK", QString::fromStdString(folder)}});
    ASSERT_TRUE(run.saysAny({"mounted\n", "not mounted: "})) << "the stand-in did not start; it said:\n" << run.read();
    ASSERT_EQ(run.read().find("not mounted: "), std::string::npos) << run.read();
    ASSERT_TRUE(mountedAt(fileText("/proc/" + std::to_string(run.process.processId()) + "/mountinfo"), folder))
        << "the stand-in sees no mount of its own";

    run.process.kill();  // SIGKILL: no destructor runs
    ASSERT_TRUE(run.finished());
    const bool left = mountedAt(fileText("/proc/self/mountinfo"), folder);
    if (left) umount2(folder.c_str(), MNT_DETACH);
    EXPECT_FALSE(left) << "the killed program's tmpfs is still mounted on " << folder;
}

// A program that may not mount says what was refused, with errno, in each test it skips.
TEST(PrivateMounts, AProgramThatCannotMountSaysWhatWasRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping a capability or the user needs root";
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) GTEST_SKIP() << "no setpriv on PATH";
    const struct {
        const char* as;
        QStringList wrapper;
        std::string says;
    } cases[] = {
        {"root without CAP_SYS_ADMIN", {"setpriv", "--bounding-set=-sys_admin"},
         "not mounted: unshare(CLONE_NEWNS) failed: EPERM (Operation not permitted); mounting needs root with CAP_SYS_ADMIN\n"},
        {"not root", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
         "not mounted: mounting needs root with CAP_SYS_ADMIN; running as uid 65534\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.as);
        const std::string folder = tempFolder("test-main", "disk");
        StandInRun run("TestMainStandIn.DISABLED_HoldsASmallDisk", {{"PELORIN_STAND_IN_DISK", QString::fromStdString(folder)}},
                       c.wrapper);
        ASSERT_TRUE(run.saysAny({"mounted\n", "not mounted: "})) << "the stand-in did not start; it said:\n" << run.read();
        ASSERT_TRUE(pumpUntil([&] { return run.read().find('\n', run.read().find("mounted")) != std::string::npos; }, kMinuteMs))
            << run.read();
        EXPECT_NE(run.read().find(c.says), std::string::npos) << run.read();
    }
}
