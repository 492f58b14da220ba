// The home page as a user and a screen reader meet it, on the real native side: after a
// language switch the input monitor and the notices speak the new language in place, and no
// control announces an internal id.
#include "App/app/home/recording_options/input_monitor.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/home/RealHome.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// Saves the locale through the settings, then waits until the app holds the very table that of()
// returns, compared by address and not by its texts. A locale other than ro is mapped to ar here,
// so a third language needs its own branch.
void switchLanguage(RealHome& h, app::AppLocaleSetting to) {
    ASSERT_TRUE(await(h.settings->app().updateLocale(to)));
    const auto lang = to == app::AppLocaleSetting::ro ? app::AppLanguage::ro : app::AppLanguage::ar;
    ASSERT_TRUE(pumpUntil([&] { return &h.app->l10n() == &app::AppLocalizations::of(lang); }));
    pumpFor(300);
}

}  // namespace

TEST(HomePage, TheInputMonitorAndTheNoticesFollowALanguageSwitchInPlace) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("language_switch");
    ASSERT_TRUE(h.ready());
    auto& devices = h.actions().scope().devices;
    // The list may still be empty at this point, and front() below needs at least one entry.
    ASSERT_TRUE(pumpUntil([&] { return !devices.audioSources().empty(); })) << "the private sound server lists a source";
    ASSERT_TRUE(await(devices.setAudioSource(devices.audioSources().front().id)));
    // Looks the label up anew on each call and gives an empty string while it is missing or
    // hidden, so a poll simply goes on.
    auto monitorTitle = [&]() -> QString {
        auto* title = h.find<ui::StyledLabel>("input_monitor_title");
        return title && title->isVisible() ? title->fullText() : QString();
    };
    ASSERT_TRUE(pumpUntil([&] { return monitorTitle() == "Input monitoring"; })) << monitorTitle().toStdString();

    // A notice with an action, as the cursor highlight posts it.
    h.actions().scope().uiState.setNotice(app::HomeUiNotice{std::nullopt, std::nullopt, app::HomeUiNoticeTone::warning,
                                                            app::HomeUiNoticeAction{QString(), [] {}, "common.openSettings"},
                                                            "home.notice.cursorAccessibility"});
    // This pointer is kept for both switches below: the same label has to change its words, so a
    // page that replaced the label would not pass.
    auto* noticeText = h.find<QLabel>("toolbar_notice_text");
    ASSERT_TRUE(noticeText);
    ASSERT_TRUE(pumpUntil([&] { return noticeText->isVisible(); }));
    EXPECT_EQ(noticeText->text(), "Grant Accessibility permission to highlight the cursor.");

    for (auto to : {app::AppLocaleSetting::ro, app::AppLocaleSetting::ar}) {
        switchLanguage(h, to);
        const auto& t = h.app->l10n();
        SCOPED_TRACE(t.localeName().toStdString());
        EXPECT_TRUE(pumpUntil([&] { return monitorTitle() == t.text("audio.inputMonitoring"); }))
            << monitorTitle().toStdString();
        // Only the title is waited for. The tooltip and the accessible name are read once, so they
        // must have changed by the time the title has.
        auto* monitor = h.find<app::InputMonitor>("input_monitor_compact");
        ASSERT_TRUE(monitor);
        EXPECT_EQ(monitor->toolTip(), t.text("audio.showMonitor"));
        EXPECT_EQ(monitor->accessibleName(), t.text("audio.inputMonitoring"));
        EXPECT_TRUE(pumpUntil([&] { return noticeText->text() == t.text("home.notice.cursorAccessibility"); }))
            << noticeText->text().toStdString();
        // The action was posted with an empty label and a text id, so its spoken name has to come
        // from the id.
        auto* action = h.find("toolbar_notice_action");
        ASSERT_TRUE(action);
        EXPECT_EQ(action->accessibleName(), t.text("common.openSettings"));
    }
}

TEST(HomePage, NoControlAnnouncesAnInternalId) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    RealHome h("accessible_names");
    ASSERT_TRUE(h.ready());
    // snake_case ids, dotted text ids and bare icon names.
    const QRegularExpression id(QStringLiteral("^[a-z][a-z0-9]*([._-][a-zA-Z0-9]+)+$|^[a-z]+$"));
    QStringList offenders;
    auto sweep = [&](const QString& where) {
        pumpFor(300);
        for (QWidget* w : h.window->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(w);
            const QString name = spoken ? spoken->text(QAccessible::Name) : w->accessibleName();
            // The hand cursor finds clickable widgets that are not buttons. A child without a
            // cursor of its own takes its parent's, so a label inside such a widget needs a name
            // too.
            const bool clickable = qobject_cast<QAbstractButton*>(w) || w->cursor().shape() == Qt::PointingHandCursor;
            if (!name.isEmpty() && (name == w->objectName() || id.match(name).hasMatch()))
                offenders << where + QStringLiteral(": ") + w->objectName() + QStringLiteral(" says ") + name;
            else if (clickable && name.trimmed().isEmpty())
                offenders << where + QStringLiteral(": ") + w->objectName() + QStringLiteral(" says nothing");
        }
    };
    for (const char* tab : {"options_tab_screen_audio", "options_tab_face_cam", "options_tab_output"}) {
        h.click(tab);
        sweep(tab);
    }
    // The route must be open before the loop: click() looks its widget up once, without waiting
    // for it to be created.
    ASSERT_TRUE(h.app->pushNamed("/settings"));
    for (const char* section : {"workspace", "shortcuts", "permissions", "diagnostics", "about"}) {
        const std::string nav = std::string("settings_nav_") + section;
        h.click(nav.c_str());
        sweep(section);
    }
    // Entries start with the place they were seen in, so this merges repeats within one tab or
    // section; the same widget met in two places stays listed twice.
    offenders.removeDuplicates();
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join("\n").toStdString();
}
