// The Pelorin program itself at start: a SIGCHLD ignored by whoever started it is set back to
// its default before anything else, so the programs it starts are waited for by it and not
// reaped by the kernel; a quit while its start waits for another start's recovery is not held
// up by that wait, and what it logs as it quits reaches the log, as does what it logged before a
// quit at its first moment; and every thread allocates from the one malloc arena.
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

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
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

namespace {

// The daily log files' lines under the data folder `data`, oldest day first.
std::vector<nlohmann::json> logLinesIn(const std::string& data) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(data + "/" + pelorin::AppPaths::bundleIdentifier() + "/Logs", ec))
        files.push_back(f.path().string());
    std::sort(files.begin(), files.end());
    std::vector<nlohmann::json> lines;
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return lines;
}

// The messages of the native records among `lines`, in order.
std::vector<std::string> nativeMessages(const std::vector<nlohmann::json>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines)
        if (line.is_object() && line.value("origin", "") == "native") messages.push_back(line.value("message", ""));
    return messages;
}

// The environment of a Pelorin whose folders are all under `root`, its data in `data`.
QProcessEnvironment ownFolders(const QTemporaryDir& root, const std::string& data) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(data));
    env.insert("XDG_CACHE_HOME", root.path() + "/cache");
    env.insert("XDG_CONFIG_HOME", root.path() + "/config");
    env.insert("XDG_VIDEOS_DIR", root.path() + "/videos");
    // A quit in the middle of the start leaves the UI's start-up task suspended at exit, its
    // frames unfreed: not counted as a leak here.
    if (env.contains("ASAN_OPTIONS")) env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return env;
}

// Pelorin started in folders of its own while another start holds the recovery pass, and sent a
// termination request once its start waits for that pass (its patience a minute).
struct QuitWhileWaitingForRecovery {
    QTemporaryDir root;
    std::string data = root.path().toStdString() + "/data";
    bool waits = false;
    bool ended = false;
    std::chrono::steady_clock::duration ranFor{};  // from before the program started
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    std::string output;

    std::vector<nlohmann::json> logLines() const { return logLinesIn(data); }
};

// With `onceTheUiLogs`, the request waits until the UI writes native records to the log: a quit
// before the UI has taken its end of the channel leaves nobody to write them.
void quitWhileWaitingForRecovery(QuitWhileWaitingForRecovery& run, bool onceTheUiLogs = false) {
    const QString program = QCoreApplication::applicationDirPath() + "/Pelorin";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    const std::string lockPath = run.data + "/" + pelorin::AppPaths::bundleIdentifier() + "/recovery.lock";
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path());
    auto otherStart = pelorin::foundation::FileInUse::markSole(lockPath, std::chrono::milliseconds(0));
    ASSERT_TRUE(otherStart.ok()) << otherStart.error().description;

    QProcess pelorin;
    pelorin.setProcessEnvironment(ownFolders(run.root, run.data));
    pelorin.setProcessChannelMode(QProcess::MergedChannels);
    const auto started = std::chrono::steady_clock::now();
    pelorin.start(program, {});
    ASSERT_TRUE(pelorin.waitForStarted(10000));
    const std::string lockFile = std::filesystem::canonical(lockPath).string();
    auto uiLogs = [&] {
        for (const auto& line : run.logLines())
            if (line.is_object() && line.value("origin", "") == "native") return true;
        return false;
    };
    run.waits = pelorin::test::pumpUntil(
        [&] { return holdsOpen(pelorin.processId(), lockFile) && (!onceTheUiLogs || uiLogs()); }, 60000);
    // A start that never came to wait would run on: it is ended below.
    if (run.waits) ::kill(pid_t(pelorin.processId()), SIGTERM);
    run.ended = run.waits && pelorin.waitForFinished(int(3 * pelorin::kRecoveryLockPatience.count()));
    run.ranFor = std::chrono::steady_clock::now() - started;
    if (!run.ended) {
        pelorin.kill();
        pelorin.waitForFinished(10000);
    }
    run.exitStatus = pelorin.exitStatus();
    run.exitCode = pelorin.exitCode();
    run.output = pelorin.readAll().toStdString();
}

}  // namespace

// A termination request during that wait ends the program at once, long before the patience
// runs out, as a quit.
TEST(Main, ATerminationRequestWhileTheStartWaitsForAnotherStartsRecoveryEndsTheProgram) {
    REQUIRE_DISPLAY();
    QuitWhileWaitingForRecovery run;
    quitWhileWaitingForRecovery(run);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.waits) << "the start did not wait for the recovery lock\n" << run.output;
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_LT(run.ranFor, pelorin::kRecoveryLockPatience) << "the quit waited for the other start's pass or for the patience to run out";
}

// What the program logs as it quits reaches the day's log: the request's record, then the line
// the recovery pass logs as it gives up its wait.
TEST(Main, TheLogKeepsTheQuitsRequestAndTheRecoverysLastLine) {
    REQUIRE_DISPLAY();
    QuitWhileWaitingForRecovery run;
    quitWhileWaitingForRecovery(run, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.waits) << "the start did not wait for the recovery lock with the UI logging\n" << run.output;
    ASSERT_TRUE(run.ended) << run.output;
    std::optional<size_t> request, recoveryQuit;
    std::vector<std::string> messages;
    const auto lines = run.logLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].is_object() || lines[i].value("origin", "") != "native") continue;
        const std::string message = lines[i].value("message", "");
        messages.push_back(message);
        if (message == "Quit requested by signal") request = i;
        if (message.starts_with("Quit while waiting for another start's recovery")) recoveryQuit = i;
    }
    std::string logged;
    for (const auto& m : messages) logged += "\n  " + m;
    ASSERT_TRUE(request) << "the log lacks the quit's request; native records:" << logged;
    ASSERT_TRUE(recoveryQuit) << "the log lacks the recovery's quit line; native records:" << logged;
    EXPECT_LT(*request, *recoveryQuit) << logged;
}

// A termination request as soon as Pelorin takes one, before its UI listens to the native log:
// what was logged before the quit (the window's first record, the request's own) is in the day's
// log all the same.
TEST(Main, AQuitAtTheFirstMomentKeepsWhatWasLoggedBeforeIt) {
    REQUIRE_DISPLAY();
    const QString program = QCoreApplication::applicationDirPath() + "/Pelorin";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    QTemporaryDir root;
    const std::string data = root.path().toStdString() + "/data";
    QProcess pelorin;
    pelorin.setProcessEnvironment(ownFolders(root, data));
    pelorin.setProcessChannelMode(QProcess::MergedChannels);
    pelorin.start(program, {});
    ASSERT_TRUE(pelorin.waitForStarted(10000));
    const unsigned long long termination = 1ull << (SIGTERM - 1);
    const bool takesRequests = pelorin::test::pumpUntil([&] {
        auto status = statusOf(pelorin.processId());
        return status["Name"] == "Pelorin" && (std::strtoull(status["SigCgt"].c_str(), nullptr, 16) & termination);
    }, pelorin::test::kMinuteMs);
    if (takesRequests) ::kill(pid_t(pelorin.processId()), SIGTERM);
    const bool ended = takesRequests && pelorin.waitForFinished(pelorin::test::kMinuteMs);
    if (!ended) {
        pelorin.kill();
        pelorin.waitForFinished(10000);
    }
    const std::string output = pelorin.readAll().toStdString();
    ASSERT_TRUE(takesRequests) << "Pelorin never came to take a termination request\n" << output;
    ASSERT_TRUE(ended) << "Pelorin did not end on the termination request\n" << output;
    EXPECT_EQ(pelorin.exitStatus(), QProcess::NormalExit) << output;
    const auto messages = nativeMessages(logLinesIn(data));
    std::string logged;
    for (const auto& m : messages) logged += "\n  " + m;
    for (const char* expected : {"Logger configured", "Quit requested by signal"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end())
            << "the day's log lacks \"" << expected << "\"; native records:" << logged;
}
