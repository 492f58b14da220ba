// Termination signals sent to a real child process (this test program started again in a
// child role): each request reaches the main thread in order, a signal ignored when the child
// started stays ignored, the third request ends the child at once, and a write past the
// file-size limit fails with EFBIG instead of ending the child.
#include "Frameworks/Foundation/FileSizeLimitSignal.h"
#include "Frameworks/Foundation/TerminationSignals.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace pelorin;
using namespace pelorin::foundation;

namespace {

constexpr const char* kChildSwitch = "PELORIN_SIGNALS_CHILD";

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The child: prints each request it is handed and never quits on its own, like a quit held
// by a finish that does not end.
void holdRequests() {
    TerminationSignals requests([](int signal, int request) {
        say("REQUEST " + std::to_string(signal) + " " + std::to_string(request));
    });
    say("READY");
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    QCoreApplication::exec();
}

// The child: a file-size limit of 4 KiB, then 8 KiB written.
void writePastTheLimit() {
    ignoreFileSizeLimitSignal();
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string path = std::string(std::getenv("PELORIN_SIGNALS_FILE"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<char> bytes(8192, 'x');
    ssize_t written = 0, n = 0;
    while ((n = ::write(fd, bytes.data() + written, bytes.size() - size_t(written))) > 0) written += n;
    say("WROTE " + std::to_string(written) + " " + (n < 0 ? std::strerror(errno) : "no error"));
    ::close(fd);
}

struct ChildRole : testing::Test {
    void TestBody() override {
        const std::string role = std::getenv(kChildSwitch);
        if (role == "hold") holdRequests();
        if (role == "write") writePastTheLimit();
    }
};

// Only a child has this test; the parent's run never lists it.
[[maybe_unused]] const bool kChildRegistered = [] {
    if (!std::getenv(kChildSwitch)) return false;
    testing::RegisterTest("TerminationSignalsChild", "Role", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new ChildRole; });
    return true;
}();

struct Child {
    QProcess process;
    std::string output;

    Child(const char* role, std::function<void()> beforeExec = {}, const QString& file = {}) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildSwitch, role);
        if (!file.isEmpty()) env.insert("PELORIN_SIGNALS_FILE", file);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (beforeExec) process.setChildProcessModifier(beforeExec);
        process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TerminationSignalsChild.*"});
        EXPECT_TRUE(process.waitForStarted(10000));
    }
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool waitFor(const std::string& text) {
        return test::pumpUntil(
            [&] {
                process.waitForReadyRead(50);
                output += process.readAll().toStdString();
                return output.find(text) != std::string::npos;
            },
            30000);
    }
    void send(int signal) { ::kill(pid_t(process.processId()), signal); }
    // The signal that ended the child; 0 when it exited.
    int endingSignal() {
        EXPECT_TRUE(process.waitForFinished(30000)) << output;
        output += process.readAll().toStdString();
        return process.exitStatus() == QProcess::CrashExit ? process.exitCode() : 0;
    }
};

}  // namespace

TEST(TerminationSignals, RequestsArriveInOrderAndTheThirdEndsTheProcessAtOnce) {
    Child child("hold");
    ASSERT_TRUE(child.waitFor("READY")) << child.output;
    child.send(SIGTERM);
    ASSERT_TRUE(child.waitFor("REQUEST 15 1")) << child.output;
    child.send(SIGINT);
    ASSERT_TRUE(child.waitFor("REQUEST 2 2")) << child.output;
    child.send(SIGHUP);
    EXPECT_EQ(child.endingSignal(), SIGHUP) << child.output;
    EXPECT_EQ(child.output.find("REQUEST 1 3"), std::string::npos) << "the third is not handed on: " << child.output;
    EXPECT_NE(child.output.find("a third termination request; ending at once"), std::string::npos) << child.output;
}

TEST(TerminationSignals, ASignalIgnoredAtStartStaysIgnored) {
    // What `nohup` does: the terminal's hang-up is ignored before the program starts.
    Child child("hold", [] { ::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(child.waitFor("READY")) << child.output;
    child.send(SIGHUP);
    child.send(SIGTERM);
    ASSERT_TRUE(child.waitFor("REQUEST 15 1")) << child.output;
    EXPECT_EQ(child.output.find("REQUEST 1 "), std::string::npos) << child.output;
    child.send(SIGTERM);
    ASSERT_TRUE(child.waitFor("REQUEST 15 2")) << child.output;
    child.send(SIGTERM);
    EXPECT_EQ(child.endingSignal(), SIGTERM) << child.output;
}

TEST(TerminationSignals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
    const QString file = QString::fromStdString(testing::TempDir() + "pelorin-fsize-" + std::to_string(getpid()));
    Child child("write", {}, file);
    EXPECT_EQ(child.endingSignal(), 0) << child.output;
    EXPECT_NE(child.output.find("WROTE 4096 " + std::string(std::strerror(EFBIG))), std::string::npos) << child.output;
    ::unlink(file.toLocal8Bit().constData());
}
