// The Pelorin program itself at start: a SIGCHLD ignored by whoever started it is set back to
// its default before anything else, so the programs it starts are waited for by it and not
// reaped by the kernel; a quit while its start waits for another start's recovery is not held
// up by that wait; and every thread allocates from the one malloc arena.
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/InterruptedRecordings.h"
#include "support/EventLoop.h"
#include "support/FreedHeap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields of /proc/<pid>/status, read at once.
std::map<std::string, std::string> statusOf(qint64 pid) {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        const auto value = line.find_first_not_of(" \t", colon + 1);
        if (colon != std::string::npos && value != std::string::npos) fields[line.substr(0, colon)] = line.substr(value);
    }
    return fields;
}

// True when the process has the file at `path` open.
bool holdsOpen(qint64 pid, const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
    return false;
}

// glibc's arenas besides the main one: each a heap mapped at a 64 MiB boundary, 64 MiB long,
// the part in use readable and writable and the rest reserved without access.
int otherArenas(qint64 pid) {
    constexpr unsigned long long kHeap = 64ull << 20;
    struct Region {
        unsigned long long start = 0, end = 0;
        std::string perms;
        bool anonymous = false;
    };
    std::vector<Region> regions;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string range, offset, device, path;
        Region r;
        unsigned long long inode = 0;
        fields >> range >> r.perms >> offset >> device >> inode >> path;
        r.start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        r.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        r.anonymous = inode == 0 && path.empty();
        regions.push_back(r);
    }
    int heaps = 0;
    for (size_t i = 0; i < regions.size(); ++i) {
        if (regions[i].start % kHeap != 0 || regions[i].perms != "rw-p" || !regions[i].anonymous) continue;
        unsigned long long end = regions[i].end;
        for (size_t j = i + 1; j < regions.size() && end < regions[i].start + kHeap && regions[j].start == end &&
                               regions[j].anonymous && regions[j].perms == "---p";
             ++j)
            end = regions[j].end;
        if (end == regions[i].start + kHeap) ++heaps;
    }
    return heaps;
}

bool showsAWindow(pelorin::gfx::XConnection& x, qint64 pid) {
    auto windows = pelorin::gfx::listWindows(x);
    if (!windows) return false;
    for (const auto& w : windows.value())
        if (w.pid == pid) return true;
    return false;
}

}  // namespace

// Its threads (the X event reader, the UI engine's, the queues') have all allocated by the time
// the window shows: with glibc's default each has an arena of its own.
TEST(Main, EveryThreadAllocatesFromTheOneArena) {
    REQUIRE_DISPLAY();
    REQUIRE_GLIBC_HEAP();
    const QString program = QCoreApplication::applicationDirPath() + "/Pelorin";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    auto x = pelorin::gfx::XConnection::open();
    ASSERT_TRUE(x) << x.error().description;
    QProcess pelorin;
    pelorin.setProcessChannelMode(QProcess::MergedChannels);
    pelorin.start(program, {});
    ASSERT_TRUE(pelorin.waitForStarted(10000));
    const bool shown = pelorin::test::pumpUntil([&] { return showsAWindow(*x.value(), pelorin.processId()); }, pelorin::test::kMinuteMs);
    const int threads = std::atoi(statusOf(pelorin.processId())["Threads"].c_str());
    const int arenas = otherArenas(pelorin.processId());
    pelorin.kill();
    pelorin.waitForFinished(10000);
    ASSERT_TRUE(shown) << "Pelorin showed no window: " << pelorin.readAll().toStdString();
    EXPECT_GT(threads, 1);
    EXPECT_EQ(arenas, 0) << "threads of Pelorin allocate from arenas of their own";
}

TEST(Main, AChildSignalIgnoredByTheStarterIsSetBackToItsDefault) {
    REQUIRE_DISPLAY();
    const QString program = QCoreApplication::applicationDirPath() + "/Pelorin";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    QProcess pelorin;
    pelorin.setProcessChannelMode(QProcess::MergedChannels);
    pelorin.start("bash", {"-c", "trap '' CHLD; exec \"$0\"", program});
    ASSERT_TRUE(pelorin.waitForStarted(10000));
    const unsigned long long childSignal = 1ull << (SIGCHLD - 1);
    const bool reset = pelorin::test::pumpUntil([&] {
        auto status = statusOf(pelorin.processId());
        return status["Name"] == "Pelorin" && !(std::strtoull(status["SigIgn"].c_str(), nullptr, 16) & childSignal);
    }, 20000);
    pelorin.kill();
    pelorin.waitForFinished(10000);
    EXPECT_TRUE(reset) << "SIGCHLD still ignored in Pelorin: " << pelorin.readAll().toStdString();
}

// Another start holds the recovery pass: this one waits for it (its patience a minute), and a
// termination request during that wait ends the program at once, long before the patience runs
// out, as a quit. Timed from before the program started, so before its wait began.
TEST(Main, ATerminationRequestWhileTheStartWaitsForAnotherStartsRecoveryEndsTheProgram) {
    REQUIRE_DISPLAY();
    const QString program = QCoreApplication::applicationDirPath() + "/Pelorin";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    QTemporaryDir root;
    const std::string data = root.path().toStdString() + "/data";
    const std::string lockPath = data + "/" + pelorin::AppPaths::bundleIdentifier() + "/recovery.lock";
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path());
    auto otherStart = pelorin::foundation::FileInUse::markSole(lockPath, std::chrono::milliseconds(0));
    ASSERT_TRUE(otherStart.ok()) << otherStart.error().description;

    QProcess pelorin;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(data));
    env.insert("XDG_CACHE_HOME", root.path() + "/cache");
    env.insert("XDG_CONFIG_HOME", root.path() + "/config");
    env.insert("XDG_VIDEOS_DIR", root.path() + "/videos");
    pelorin.setProcessEnvironment(env);
    pelorin.setProcessChannelMode(QProcess::MergedChannels);
    const auto started = std::chrono::steady_clock::now();
    pelorin.start(program, {});
    ASSERT_TRUE(pelorin.waitForStarted(10000));
    const std::string lockFile = std::filesystem::canonical(lockPath).string();
    const bool waits = pelorin::test::pumpUntil([&] { return holdsOpen(pelorin.processId(), lockFile); }, 60000);
    // A start that never came to wait would run on: it is ended below.
    if (waits) ::kill(pid_t(pelorin.processId()), SIGTERM);
    const bool ended = waits && pelorin.waitForFinished(int(3 * pelorin::kRecoveryLockPatience.count()));
    const auto ranFor = std::chrono::steady_clock::now() - started;
    if (!ended) {
        pelorin.kill();
        pelorin.waitForFinished(10000);
    }
    const std::string output = pelorin.readAll().toStdString();
    ASSERT_TRUE(waits) << "the start did not wait for the recovery lock\n" << output;
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(pelorin.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(pelorin.exitCode(), 0) << output;
    EXPECT_LT(ranFor, pelorin::kRecoveryLockPatience) << "the quit waited for the other start's pass or for the patience to run out";
}
