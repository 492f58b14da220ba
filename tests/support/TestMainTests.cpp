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
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace pelorin::test;

namespace {

void blockUntilKilled() {
    for (;;) pause();
}

// This program run on one stand-in case, with `env` added to its environment.
class StandInRun {
public:
    StandInRun(const std::string& standIn, const std::vector<std::pair<QString, QString>>& env) {
        auto e = QProcessEnvironment::systemEnvironment();
        e.remove("PELORIN_TEST_TIMEOUT");
        e.remove("PELORIN_SKIP_RECORD");
        e.remove("DISPLAY");  // no window: a stand-in stopped for a while holds no X connection
        for (const auto& [name, value] : env) e.insert(name, value);
        process.setProcessEnvironment(e);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_also_run_disabled_tests", QString::fromStdString("--gtest_filter=" + standIn)});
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
    std::printf("%s\n", disk.mounted() ? "mounted" : disk.why().c_str());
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
    EXPECT_NE(said.find("Ending the program: TestMainStandIn.DISABLED_Stalls stalled"), std::string::npos) << said;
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
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const std::string folder = tempFolder("test-main", "disk");
    StandInRun run("TestMainStandIn.DISABLED_HoldsASmallDisk", {{"PELORIN_STAND_IN_DISK", QString::fromStdString(folder)}});
    ASSERT_TRUE(run.saysAny({"mounted\n", "run as root"})) << "the stand-in did not start; it said:\n" << run.read();
    ASSERT_NE(run.read().find("mounted\n"), std::string::npos) << run.read();
    ASSERT_TRUE(mountedAt(fileText("/proc/" + std::to_string(run.process.processId()) + "/mountinfo"), folder))
        << "the stand-in sees no mount of its own";

    run.process.kill();  // SIGKILL: no destructor runs
    ASSERT_TRUE(run.finished());
    const bool left = mountedAt(fileText("/proc/self/mountinfo"), folder);
    if (left) umount2(folder.c_str(), MNT_DETACH);
    EXPECT_FALSE(left) << "the killed program's tmpfs is still mounted on " << folder;
}
