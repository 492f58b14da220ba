// The diagnostics actions against the native answers: the notice of each outcome, and the
// log path on the clipboard.
#include "App/app/settings/sections/diagnostics_settings_section.h"
#include "tests/App/app/settings/ScreenFixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace pelorin::app;
using namespace pelorin::test;
using Variant = pelorin::ui::AppInlineNoticeVariant;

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
        EXPECT_FALSE(host.find("diagnostics_notice")->isVisible());
        ASSERT_TRUE(host.clickId(c.button));
        ASSERT_TRUE(pumpUntil([&] { return section->noticeMessage().has_value(); }));
        EXPECT_EQ(*section->noticeMessage(), c.notice);
        EXPECT_EQ(section->noticeVariant(), c.variant);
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
    pumpFor(100);
    EXPECT_FALSE(section->noticeMessage());
}
