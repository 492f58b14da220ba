#include "Frameworks/Graphics/XSession.h"
#include "support/PrivateMounts.h"
#include "support/SkipReport.h"
#include "support/TempFiles.h"
#include "support/Watchdog.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Inside the private test environment every test program gets a HOME and XDG folders of its
// own, so programs that CTest runs side by side never read each other's stored preferences.
// A test program's own children keep the folders their parent hands them.
void usePrivateHome(const char* program) {
    const char* env = std::getenv("PELORIN_TEST_ENV_DIR");
    if (env == nullptr || *env == '\0') return;
    namespace fs = std::filesystem;
    const fs::path home = fs::path(env) / "homes" /
                          (fs::path(program).filename().string() + "-" + std::to_string(getpid()));
    const std::pair<const char*, fs::path> folders[] = {{"HOME", home},
                                                        {"XDG_CONFIG_HOME", home / ".config"},
                                                        {"XDG_DATA_HOME", home / ".local/share"},
                                                        {"XDG_CACHE_HOME", home / ".cache"}};
    for (const auto& [name, path] : folders) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) return;
        setenv(name, path.c_str(), 1);
    }
    unsetenv("PELORIN_TEST_ENV_DIR");
}

}  // namespace

// One Qt application for every test executable: tests post to the main queue and
// spin the event loop through support/EventLoop.h. Skipped cases are reported by SkipReport;
// a stalled case, or a program about to run out of time, is told by the Watchdog. Temp files
// of the run, also its child processes', go with the program (support/TempFiles.h).
int main(int argc, char** argv) {
    pelorin::test::claimRunFolder();
    pelorin::test::usePrivateMounts();
    if (std::getenv("DISPLAY") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        pelorin::gfx::initializeXThreads();  // before any thread, as Pelorin's own start does
    }
    usePrivateHome(argv[0]);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    auto* skips = new pelorin::test::SkipReport(std::filesystem::path(argv[0]).filename().string());
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);  // owned by GoogleTest
    auto* watchdog = new pelorin::test::Watchdog(pelorin::test::Watchdog::limitsFromEnvironment());
    ::testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    watchdog->start();
    const int result = RUN_ALL_TESTS();
    watchdog->stop();
    return skips->exitCode(result);
}
