// The diagnostics actions against the native answers: the notice of each outcome, and the
// log path on the clipboard; a reveal with no file manager to open fails, from the real window.
#include "App/app/settings/sections/diagnostics_settings_section.h"
#include "Runner/Services/AppPaths.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/App/app/settings/ScreenFixture.h"

#include <QTemporaryDir>

#include <QClipboard>
#include <QGuiApplication>

using namespace pelorin::app;
using namespace pelorin::test;
using Variant = pelorin::ui::AppInlineNoticeVariant;

// Each row gets a fixture of its own, so an answer set for one outcome cannot reach the next. The
// clipboard belongs to the application rather than to a fixture, which is why the path copied by
// the last row can still be read after the loop.
TEST(DiagnosticsSettingsSection, EachOutcomeGivesItsNotice) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        const char* button;
        const char* method;
        Answer answer;
        const char* notice;
        Variant variant;
    };
    // The notice depends on the action as well as on the error code: LOG_FILE_NOT_FOUND gives
    // advice to reproduce the issue when revealing, but "path is unavailable" when copying.
    // DISK_ERROR and a missing method share the general text.
    const Case cases[] = {
        {"reveal works", "diagnostics_reveal_today_log", "revealTodayLogFile", Answer::of({}), "Revealed today's log file.",
         Variant::success},
        {"no log file yet", "diagnostics_reveal_today_log", "revealTodayLogFile", Answer::fail("LOG_FILE_NOT_FOUND"),
         "Log file not found. Try reproducing the issue first.", Variant::error},
        {"another native failure", "diagnostics_reveal_today_log", "revealTodayLogFile", Answer::fail("DISK_ERROR"),
         "Could not complete that action.", Variant::error},
        {"a side without the method", "diagnostics_reveal_today_log", "revealTodayLogFile", Answer::missing(),
         "Could not complete that action.", Variant::error},
        {"path lookup fails", "diagnostics_copy_log_path", "getTodayLogFilePath", Answer::fail("LOG_FILE_NOT_FOUND"),
         "Log file path is unavailable right now.", Variant::error},
        {"path copied", "diagnostics_copy_log_path", "getTodayLogFilePath", Answer::of(EncodableValue("/tmp/logs/today.log")),
         "Log file path copied", Variant::success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenFixture host(std::string("diagnostics-") + c.why);
        host.native.answers[c.method] = c.answer;
        auto* section = host.show(new DiagnosticsSettingsSection(host.settings));
        // The notice widget is already there before any action and only hidden, so its visibility
        // is what gets tested.
        EXPECT_FALSE(host.find("diagnostics_notice")->isVisible());
        ASSERT_TRUE(host.clickId(c.button));
        // The answer arrives through the event loop. This wait also guards the dereference below,
        // as the message is an optional.
        ASSERT_TRUE(pumpUntil([&] { return section->noticeMessage().has_value(); }));
        EXPECT_EQ(*section->noticeMessage(), c.notice);
        EXPECT_EQ(section->noticeVariant(), c.variant);
        // The widget may follow the section's message a little later, so its visibility is waited
        // for separately.
        EXPECT_TRUE(pumpUntil([&] { return host.find("diagnostics_notice")->isVisible(); }));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/tmp/logs/today.log");
}

TEST(DiagnosticsSettingsSection, OpenLogsFolderShowsNothingEvenWhenItFails) {
    REQUIRE_DISPLAY();
    ScreenFixture host("diagnostics-folder");
    host.native.answers["revealLogsFolder"] = Answer::fail("FOLDER_ERROR");
    auto* section = host.show(new DiagnosticsSettingsSection(host.settings));
    ASSERT_TRUE(host.clickId("diagnostics_open_logs_folder"));
    ASSERT_TRUE(pumpUntil([&] { return host.native.count("revealLogsFolder") == 1; }));
    // A notice that must not appear cannot be waited for. The test therefore waits until the
    // native call is counted, then gives the failure 100 ms to show something.
    pumpFor(100);
    EXPECT_FALSE(section->noticeMessage());
}

TEST(DiagnosticsSettingsSection, RevealWithNoFileManagerToOpenSaysItFailed) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("diagnostics_no_file_manager");
    ASSERT_TRUE(h.ready());
    // Today's log file exists, so only the file manager can be missing.
    const std::string log = pelorin::AppPaths::logFile(std::chrono::system_clock::now());
    // Opening an ofstream truncates the file, so the log is written only when it does not exist
    // yet.
    std::filesystem::create_directories(std::filesystem::path(log).parent_path());
    if (!std::filesystem::exists(log)) std::ofstream(log) << "\n";
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    // With an empty directory as the whole PATH, a program looked up by name is not found. The
    // change comes after the window is ready, so the start-up still runs with the usual PATH.
    qputenv("PATH", emptyPath.path().toUtf8());

    ASSERT_TRUE(h.app->pushNamed("/settings"));
    h.click("settings_nav_diagnostics");
    auto* section = h.find<DiagnosticsSettingsSection>("diagnostics_settings_section");
    ASSERT_TRUE(section);
    h.click("diagnostics_reveal_today_log");
    // The result is kept instead of asserted here, because a failed ASSERT returns at once and
    // would skip putting PATH back for the rest of the process.
    const bool answered = pumpUntil([&] { return section->noticeMessage().has_value(); });
    qputenv("PATH", path);
    ASSERT_TRUE(answered);
    EXPECT_EQ(*section->noticeMessage(), "Could not complete that action.");
    EXPECT_EQ(section->noticeVariant(), Variant::error);
}
