// The Pelorin program itself at start: a SIGCHLD ignored by whoever started it is set back to
// its default before anything else, so the programs it starts are waited for by it and not
// reaped by the kernel; a quit while its start waits for another start's recovery is not held
// up by that wait.
#include "Frameworks/Foundation/FileInUse.h"
#include "Runner/Services/AppPaths.h"
#include "Runner/Services/InterruptedRecordings.h"
#include "support/EventLoop.h"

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
#include <string>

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

}  // namespace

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
