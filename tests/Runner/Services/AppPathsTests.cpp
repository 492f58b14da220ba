/*
 * Checks where the application keeps its folders and how it names its files. Asking for a folder
 * also creates it, and the path comes back even when that fails, so the failure shows only in the
 * log. The fixture supplies a root folder under which the tests prepare what they need; those that
 * depend on the file system or on mounting a small disk are skipped where that is not available.
 */
#include "Runner/Services/AppPaths.h"

#include "Runner/Services/WorkspaceFixture.h"
#include "support/SmallDisk.h"

#include <regex>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace pelorin;
using pelorin::test::WorkspaceTest;

TEST_F(WorkspaceTest, FoldersAreCreatedUnderTheBundleIdentifier) {
    EXPECT_EQ(AppPaths::recordingsWorkspace(), root + "/data/com.vrel.pelorin/Recordings");
    EXPECT_EQ(AppPaths::logsWorkspace(), root + "/data/com.vrel.pelorin/Logs");
    EXPECT_EQ(AppPaths::tempDirectory(), root + "/cache/com.vrel.pelorin/Temp");
    for (const auto& p : {AppPaths::recordingsWorkspace(), AppPaths::logsWorkspace(), AppPaths::tempDirectory()})
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
}

TEST_F(WorkspaceTest, RecordingsAndLogsAreMarkedForBackupToolsToSkip) {
    const auto rec = AppPaths::recordingsWorkspace();
    char value[16] = {};
    auto n = getxattr(rec.c_str(), "user.xdg.robots.backup", value, sizeof value);
    if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_GT(n, 0);
    // getxattr returns the length and adds no terminating zero, so the string is built from
    // exactly n bytes.
    EXPECT_EQ(std::string(value, n), "false");
    EXPECT_LT(getxattr(AppPaths::tempDirectory().c_str(), "user.xdg.robots.backup", value, sizeof value), 0);
}

TEST_F(WorkspaceTest, AFolderThatCannotBeCreatedIsLoggedAndStillReturned) {
    test::LogCapture logs;
    writeFile(root + "/data/com.vrel.pelorin/Recordings");  // a file where the folder belongs
    EXPECT_EQ(AppPaths::recordingsWorkspace(), root + "/data/com.vrel.pelorin/Recordings");
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("AppPaths", "Failed to create recordings workspace").empty(); }));
    EXPECT_EQ(test::LogCapture::contextField(logs.find("AppPaths", "Failed to create recordings workspace")[0], "path"),
              root + "/data/com.vrel.pelorin/Recordings");
}

// A disk too full for the folder is told to the user by what needed it (a recording that cannot
// start or be kept); the folder's own failure is then only a warning, so one failure is one ERROR.
TEST_F(WorkspaceTest, AFolderThatAFullDiskCannotHoldIsAWarning) {
    test::SmallDisk disk(root + "/data", 1, 16);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string bundle = root + "/data/com.vrel.pelorin";
    std::filesystem::create_directories(bundle);
    // Each pass adds one empty file. O_EXCL makes sure it is a new one, and closing it keeps the
    // process from running out of descriptors first; the errno check confirms that the loop ended
    // on a full disk and not for another reason.
    for (int i = 0;; ++i) {  // no room for one more file or folder
        const int fd = ::open((bundle + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
            break;
        }
        ::close(fd);
    }
    test::LogCapture logs;
    EXPECT_EQ(AppPaths::recordingsWorkspace(), bundle + "/Recordings");
    ASSERT_TRUE(test::pumpUntil([&] { return !logs.find("AppPaths", "Failed to create recordings workspace").empty(); }, 60000))
        << "the failure was not logged";
    const auto told = logs.find("AppPaths", "Failed to create recordings workspace");
    // The wait above ends at the first matching line, so the count is checked separately.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(test::LogCapture::field(told[0], "level"), "WARNING");
}

TEST(AppPathsNames, BundleIdentifierSidecarsAndLogFile) {
    // Surrounding white space is trimmed, and a name with nothing left falls back to the default.
    EXPECT_EQ(AppPaths::bundleIdentifier("   \n"), "com.vrel.pelorin");
    EXPECT_EQ(AppPaths::bundleIdentifier(" com.example.x\t"), "com.example.x");
    EXPECT_EQ(AppPaths::sidecarURLs("/r/Rec.mov"),
              (std::vector<std::string>{"/r/Rec.cursor.json", "/r/Rec.meta.json", "/r/Rec.zoom.manual.json",
                                        "/r/Rec.cursor.journal"}));
    // Only the last extension is replaced, whatever its case, so the dot inside a.b survives.
    EXPECT_EQ(AppPaths::sidecarURLs("/r/a.b.MOV")[1], "/r/a.b.meta.json");
    const auto file = AppPaths::logFile(std::chrono::system_clock::now());
    EXPECT_TRUE(std::regex_match(std::filesystem::path(file).filename().string(),
                                 std::regex(R"(logs_\d{4}-\d{2}-\d{2}\.jsonl)")))
        << file;
}
