// The Pelorin program itself at start: a SIGCHLD ignored by whoever started it is set back to
// its default before anything else, so the programs it starts are waited for by it and not
// reaped by the kernel.
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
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
