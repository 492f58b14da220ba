// The permission cards by state, the busy state of a later refresh, and a first status read
// that fails.
#include "App/app/settings/sections/permissions_settings_section.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/section_header.h"
#include "App/ui/platform/widgets/app_button.h"
#include "tests/App/app/settings/PaintedContrast.h"
#include "tests/App/app/settings/ScreenFixture.h"
#include "tests/App/app/home/RealHome.h"

using namespace pelorin::app;
using namespace pelorin::test;

namespace {
// The order matters: the granted arrays below use the same index, index 0 is the one required
// permission, and index 3 has its own rule for buttons.
const char* kIds[] = {"screenRecording", "microphone", "camera", "accessibility"};

// Shows the section with a prepared status answer. The answer is put in place before the section
// is made, so that even its first read gets it.
struct SectionHost : ScreenFixture {
    PermissionsSettingsSection* section = nullptr;
    explicit SectionHost(const std::string& name, Answer status) : ScreenFixture(name) {
        native.answers["getPermissionStatus"] = std::move(status);
        section = show(new PermissionsSettingsSection(bridge, nullptr, store));
    }
    // Gives an empty string when no such pill is visible, so a missing pill fails the comparison
    // with its label instead of dereferencing null.
    QString pill(const QString& kind, const char* id) {
        auto* p = visibleChild<Pill>(window.get(), "permission-" + kind + "-" + id);
        return p ? p->label() : QString();
    }
    // Lists the visible buttons as "kind:text", primary before secondary, and leaves out absent
    // ones. One comparison then covers which buttons exist and what they say.
    QStringList buttons(const char* id) {
        QStringList out;
        for (const char* kind : {"primary", "secondary"})
            if (auto* b = visibleChild<QAbstractButton>(window.get(), QString("permission-%1-%2").arg(kind, id)))
                out << QString("%1:%2").arg(kind, b->text());
        return out;
    }
};
}  // namespace

TEST(PermissionsSettingsSection, CardsByPermissionState) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        EncodableValue status;
        bool granted[4];
    };
    // A permission missing from the map counts as not granted, so the empty map gives four such
    // cards. The number 1 counts as granted just as true does.
    const Case cases[] = {
        {"nothing granted", emap({}), {false, false, false, false}},
        {"screen recording granted", emap({{"screenRecording", true}}), {true, false, false, false}},
        {"accessibility granted", emap({{"accessibility", 1}}), {false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SectionHost host(std::string("cards-") + c.why, Answer::of(c.status));
        // Having loaded once is not enough: the cards must also be visible before their pills and
        // buttons are read.
        ASSERT_TRUE(pumpUntil([&] { return host.section->hasLoadedOnce() && visibleChild(host.window.get(), "permission-card-camera"); }));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(kIds[i]);
            EXPECT_EQ(host.pill("status", kIds[i]), c.granted[i] ? "Granted" : "Not granted");
            EXPECT_EQ(host.pill("requirement", kIds[i]), i == 0 ? "Required" : "Optional");
            QStringList expected;
            // Accessibility is tested first because it has the same single button whether granted
            // or not. In the row with screen recording granted, index 0 expects only the secondary
            // "Open Settings", indexes 1 and 2 expect both buttons, and index 3 expects the
            // primary "Open Settings".
            if (i == 3) expected = {"primary:Open Settings"};
            else if (c.granted[i]) expected = {"secondary:Open Settings"};
            else expected = {"primary:Grant Access", "secondary:Open Settings"};
            EXPECT_EQ(host.buttons(kIds[i]), expected);
        }
        EXPECT_TRUE(visibleChild(host.window.get(), "permissions_refresh_hint"));
    }
}

TEST(PermissionsSettingsSection, LaterRefreshesKeepTheCardsAndDisableTheButtons) {
    REQUIRE_DISPLAY();
    SectionHost host("busy", Answer::of(emap({})));
    ASSERT_TRUE(pumpUntil([&] { return host.section->hasLoadedOnce(); }));
    auto* refresh = host.find<QAbstractButton>("permissions-refresh");
    // The refresh button must be enabled again before it is clicked, as a disabled button ignores
    // the click.
    ASSERT_TRUE(pumpUntil([&] { return refresh->isEnabled(); }));
    // The silent answer is set only after the first read has finished, so it holds up the later
    // refresh and leaves the cards of the first one in place.
    host.native.answers["getPermissionStatus"] = Answer::silent();
    ASSERT_TRUE(host.click(refresh));
    ASSERT_TRUE(pumpUntil([&] { return host.section->controller().isLoading(); }));
    // Gives the widgets time to follow the controller's loading state before they are checked.
    pumpFor(50);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(host.find<SectionHeader>("permissions_section_header")->showsIndicator());
    auto* grant = visibleChild<QAbstractButton>(host.window.get(), "permission-primary-microphone");
    ASSERT_TRUE(grant) << "the cards stay during a later refresh";
    EXPECT_FALSE(grant->isEnabled());
    // The silent read gives up after its time-out; the loading state then ends.
    ASSERT_TRUE(pumpUntil([&] { return !host.section->controller().isLoading(); }, PermissionsController::kStatusTimeoutMs + 2000));
    ASSERT_TRUE(pumpUntil([&] { return refresh->isEnabled(); }));
}

// A failed first read still counts as loaded: the loading view gives way to four cards that can be
// used, which the grant press at the end relies on.
TEST(PermissionsSettingsSection, AFailedFirstReadShowsFourNotGrantedCards) {
    REQUIRE_DISPLAY();
    SectionHost host("first-fails", Answer::fail("STATUS_ERROR"));
    ASSERT_TRUE(pumpUntil([&] { return host.section->hasLoadedOnce(); }));
    ASSERT_TRUE(pumpUntil([&] { return visibleChild(host.window.get(), "permission-card-accessibility"); }));
    EXPECT_FALSE(visibleChild(host.window.get(), "permissions_initial_loading"));
    for (const char* id : kIds) EXPECT_EQ(host.pill("status", id), "Not granted") << id;
    // A grant press on a card asks the native side, then reads the status again.
    host.native.answers["getPermissionStatus"] = Answer::of(emap({{"microphone", true}}));
    ASSERT_TRUE(host.click(visibleChild(host.window.get(), "permission-primary-microphone")));
    ASSERT_TRUE(pumpUntil([&] { return host.native.count("requestMicrophonePermission") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return host.pill("status", "microphone") == "Granted"; }));
}

// The "Granted" pill of a card in the real window's settings (screen recording is granted on X)
// reads in both themes and every language: dark green on light green in the light theme, and
// 4.5:1 or more in each.
TEST(PermissionsSettingsSection, TheGrantedPillIsReadableInLightAndDark) {
    REQUIRE_DISPLAY();
    for (const char* code : {"en", "ro", "ar"}) {
        SCOPED_TRACE(code);
        // The preferences are put together as JSON around the language code, so for "ro" the
        // window starts in Romanian, in the light theme and with onboarding already seen.
        RealHome h(std::string("granted-contrast-") + code,
                   std::string(R"({"appLocale":")") + code + R"(","themeMode":"light","onboarding_seen_v1":true})");
        ASSERT_TRUE(h.ready());
        h.clickShown("toolbar_settings_button");
        h.clickShown("settings_nav_permissions");
        // The section is built anew on a theme switch: the pill is looked up each time.
        Pill* pill = nullptr;
        // Looks the pill up on every poll and leaves the latest one in the outer variable, so
        // after a successful wait it points to the pill now on screen. The label is compared with
        // the pill's own translation, which makes the same check work in all three languages.
        auto grantedShown = [&] {
            pill = visibleChild<Pill>(h.window.get(), "permission-status-screenRecording");
            return pill && pill->label() == textsOf(pill).text("common.granted");
        };
        for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
            SCOPED_TRACE(mode == ThemeMode::light ? "light" : "dark");
            ASSERT_TRUE(h.switchTheme(mode));
            // Rebuilding the section and reading the status again may take long in the real
            // window, hence the limit of 20 seconds.
            ASSERT_TRUE(pumpUntil(grantedShown, 20000));
            expectReadableGrantedBadge(pill, mode == ThemeMode::light ? pelorin::ui::Brightness::light : pelorin::ui::Brightness::dark);
        }
        h.saveShotsInBothThemes(std::string("settings-permissions-") + code);
    }
}
