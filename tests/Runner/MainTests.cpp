// The Pelorin program itself at start: a SIGCHLD ignored by whoever started it is set back to
// its default before anything else, so the programs it starts are waited for by it and not
// reaped by the kernel; and every thread allocates from the one malloc arena.
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "support/EventLoop.h"
#include "support/FreedHeap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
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
