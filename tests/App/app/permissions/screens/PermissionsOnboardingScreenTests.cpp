// The onboarding's marks by permission state, the skip buttons, the refresh on resume, and
// permission calls that fail or never change the state.
#include "App/app/infrastructure/error/global_error_handlers.h"
#include "App/app/permissions/screens/permissions_onboarding_screen.h"
#include "App/app/permissions/widgets/app_lifecycle.h"
#include "App/app/permissions/widgets/onboarding_permission_row.h"
#include "App/app/permissions/widgets/onboarding_step_rail.h"
#include "App/app/settings/widgets/screen_icons.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/settings/PaintedContrast.h"
#include "tests/App/app/settings/ScreenFixture.h"
#include "tests/App/app/home/RealHome.h"

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// Shows the onboarding screen directly, without the gate, on a controller whose permission states
// come from stubbed native answers. The constructor waits until the first status read has ended
// and the pager is visible, so a test starts from a settled screen. From there the tests change an
// answer, press a button or announce a resume, pump events, and read the rows, the rail badges and
// the count of native calls. The icon helpers compare drawn pictures, and the test of the pill's
// colours uses the real window instead of this host.
struct OnboardingHost : ScreenFixture {
    // The bridge and the store belong to the base class, which is built first, so the controller
    // can take them here.
    PermissionsController controller{bridge, store};
    PermissionsOnboardingScreen* screen = nullptr;
    bool finished = false;

    OnboardingHost(const std::string& name, EncodableValue status, int step,
                   Qt::LayoutDirection direction = Qt::LeftToRight)
        : ScreenFixture(name) {
        // The answer must be there before the screen is created, or the first read would not get
        // the state the test asked for.
        native.answers["getPermissionStatus"] = Answer::of(std::move(status));
        // Set before the screen is built, so its pages and arrows start out in the wanted
        // direction.
        window->setLayoutDirection(direction);
        screen = show(new PermissionsOnboardingScreen(controller, step, [this] { finished = true; }));
        // Both conditions count: a visible pager may still show the state from before the read,
        // and an ended read says nothing about the pager.
        waitComes(
            [&] {
                QWidget* pager = find("onboarding_pager");
                return !controller.isLoading() && pager && pager->isVisible();
            },
            "the onboarding's pager with the permissions read");
    }
    // Looked up on every call instead of being kept, so a pump loop sees the row as it is at that
    // moment. The result can be null.
    OnboardingPermissionRow* row(const QString& id) { return visibleChild<OnboardingPermissionRow>(window.get(), "onboarding_row_" + id); }
    bool badge(int step) { return find<OnboardingStepRail>("onboarding_rail")->item(step)->showsBadge(); }
};

// How far apart two icons look, from 0 (the same picture) to 1.
double iconDifference(const pelorin::ui::AppIcon& a, const QImage& b) {
    // Both pictures are compared by alpha only, so the same shape in another colour counts as
    // equal. The image passed as b has to be 48 by 48 as well, since the loops read it at the same
    // positions.
    const QImage ia = a.icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage ib = b.convertToFormat(QImage::Format_ARGB32);
    // The summed alpha differences are divided by the summed larger alpha of each pixel. With two
    // pixels, one 255 against 0 and one 255 against 255, that is 255 / 510 = 0.5.
    double differ = 0, ink = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            differ += std::abs(qAlpha(ia.pixel(x, y)) - qAlpha(ib.pixel(x, y)));
            ink += std::max(qAlpha(ia.pixel(x, y)), qAlpha(ib.pixel(x, y)));
        }
    // Two blank pictures count as fully different, so an icon that was not drawn cannot pass as a
    // match.
    return ink > 0 ? differ / ink : 1;
}

// Flips left to right only; the second argument of mirrored() leaves top and bottom as they are.
QImage glyphImage(ScreenGlyph glyph, bool mirrored) {
    return screenIcon(glyph).icon.pixmap(48, 48).toImage().mirrored(mirrored, false);
}

}  // namespace

TEST(PermissionsOnboardingScreen, MarksFollowThePermissions) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        EncodableValue status;
        bool screenDone, micCameraDone, accessibilityDone, cameraGranted;
    };
    // A permission left out of the status map counts as not granted. The second row sets the
    // microphone only: the step's badge shows while the camera row on the same page stays open.
    const Case cases[] = {
        {"nothing granted", emap({}), false, false, false, false},
        {"microphone alone completes its step", emap({{"microphone", true}}), false, true, false, false},
        {"everything granted", emap({{"screenRecording", true}, {"microphone", true}, {"camera", true}, {"accessibility", true}}),
         true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Opened at step 2, the Mic + Camera page, because the camera row checked below is on that
        // page.
        OnboardingHost host(std::string("marks-") + c.why, c.status, 2);
        EXPECT_FALSE(host.badge(0)) << "Welcome never shows a badge";
        EXPECT_EQ(host.badge(1), c.screenDone);
        EXPECT_EQ(host.badge(2), c.micCameraDone);
        EXPECT_EQ(host.badge(3), c.accessibilityDone);
        // On the Mic + Camera page each row shows its own state.
        auto* camera = host.row("camera");
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->granted(), c.cameraGranted);
        // The enable button and the granted state exclude each other: the button is there exactly
        // while the row is not granted.
        EXPECT_EQ(visibleChild(camera, "onboarding_enable_camera") != nullptr, !camera->granted());
    }
}

TEST(PermissionsOnboardingScreen, ScreenRecordingGrantedOnResumeShowsThePillAndRestartBox) {
    REQUIRE_DISPLAY();
    OnboardingHost host("resume-granted", emap({}), 1);
    EXPECT_FALSE(host.find("onboarding_restart_box")->isVisible());
    ASSERT_TRUE(host.row("screenRecording"));
    EXPECT_TRUE(visibleChild(host.row("screenRecording"), "onboarding_grant_screen"));
    // The state comes as the text "granted" here and as a bool in the other tests; both have to
    // read as granted.
    host.native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", "granted"}}));
    AppLifecycle::instance().notifyResumed();
    // Waits for the read to end too, so the checks below do not run on a screen that is still
    // loading.
    ASSERT_TRUE(pumpUntil([&] { return host.controller.snapshot().screenRecording && !host.controller.isLoading(); }));
    ASSERT_TRUE(pumpUntil([&] { return host.row("screenRecording") && host.row("screenRecording")->grantedPill()->isVisible(); }));
    EXPECT_TRUE(host.find("onboarding_restart_box")->isVisible());
    EXPECT_TRUE(host.badge(1));
    EXPECT_EQ(host.screen->currentStep(), 1) << "a grant never moves the step";
    ASSERT_TRUE(host.clickId("onboarding_restart_app"));
    EXPECT_TRUE(pumpUntil([&] { return host.native.count("relaunchApp") == 1; }));
}

// The "Granted" pill of the screen-recording step in the real window's onboarding (screen
// recording is granted on X) reads in both themes and every language, as in the settings.
TEST(PermissionsOnboardingScreen, TheGrantedPillIsReadableInLightAndDark) {
    REQUIRE_DISPLAY();
    for (const char* code : {"en", "ro", "ar"}) {
        SCOPED_TRACE(code);
        // The stored step 1 opens the window on the screen-recording page, and the locale is put
        // into the JSON text, so "ro" gives "appLocale":"ro".
        RealHome h(std::string("onboarding-granted-") + code,
                   std::string(R"({"appLocale":")") + code + R"(","themeMode":"light","onboarding_step_v1":1})", false);
        ASSERT_TRUE(h.ready());
        // Looked up after each theme switch, and grown in.
        QWidget* pill = nullptr;
        // The pill counts as shown only when it has no width limit left and has its full preferred
        // size. Measured while still growing, it would be cut off and the contrast check would see
        // part of the text.
        auto grantedShown = [&] {
            auto* row = visibleChild<OnboardingPermissionRow>(h.window.get(), "onboarding_row_screenRecording");
            pill = row ? row->grantedPill() : nullptr;
            return pill && pill->isVisible() && pill->maximumWidth() == QWIDGETSIZE_MAX && pill->size() == pill->sizeHint();
        };
        for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
            SCOPED_TRACE(mode == ThemeMode::light ? "light" : "dark");
            ASSERT_TRUE(h.switchTheme(mode));
            // The wait also renews the pill pointer through the captured variable, so the check
            // that follows uses the pill found after this theme switch.
            ASSERT_TRUE(pumpUntil(grantedShown, 20000));
            expectReadableGrantedBadge(pill, mode == ThemeMode::light ? pelorin::ui::Brightness::light : pelorin::ui::Brightness::dark);
        }
        h.saveShotsInBothThemes(std::string("onboarding-granted-") + code);
    }
}

// A badge stands for a step dealt with, not for a permission: nothing is granted here, yet the
// skipped step gets one. Skipping one step does not count as having seen the onboarding.
TEST(PermissionsOnboardingScreen, SkipMarksTheStepDoneWithoutLeavingIt) {
    REQUIRE_DISPLAY();
    OnboardingHost host("skip", emap({}), 2);
    ASSERT_TRUE(host.clickId("onboarding_skip_mic_camera"));
    EXPECT_TRUE(host.screen->micCameraSkipped());
    EXPECT_TRUE(host.badge(2));
    EXPECT_EQ(host.screen->currentStep(), 2);
    EXPECT_FALSE(host.prefs().contains("onboarding_seen_v1"));
}

TEST(PermissionsOnboardingScreen, FailedOrUnchangingRequestsLeaveTheScreenAsItWas) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        const char* button;
        const char* method;
        Answer answer;
        bool reported;     // to the global error handling
        size_t refreshes;  // status reads after the press
    };
    // A press that fails ends with the report, so no status read follows. An answer of false is no
    // failure: the status is read once more, and since it is still empty, the rows stay as they
    // were.
    const Case cases[] = {
        {"a failed microphone request is reported and not followed by a refresh", "onboarding_enable_mic",
         "requestMicrophonePermission", Answer::fail("MIC_ERROR"), true, 0},
        {"a request that changes nothing refreshes and keeps the row", "onboarding_enable_camera", "requestCameraPermission",
         Answer::of(EncodableValue(false)), false, 1},
        {"a missing native method is reported", "onboarding_enable_mic", "requestMicrophonePermission", Answer::missing(), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        OnboardingHost host(std::string("fail-") + c.why, emap({}), 2);
        host.native.answers[c.method] = c.answer;
        // The count belongs to the whole process and may already hold reports from earlier cases,
        // so only the increase is compared.
        const int reportedBefore = GlobalErrorHandlers::uncaughtCount();
        // Opening the screen has already read the status, so the reads after the press are counted
        // from here.
        const size_t readsBefore = host.native.count("getPermissionStatus");
        ASSERT_TRUE(host.click(visibleChild(host.window.get(), c.button)));
        ASSERT_TRUE(pumpUntil([&] { return host.native.count(c.method) == 1; }));
        // That no refresh or report comes cannot be waited for as an event, so the test gives a
        // late one a fixed 200 ms to show up.
        pumpFor(200);
        EXPECT_EQ(GlobalErrorHandlers::uncaughtCount() - reportedBefore, c.reported ? 1 : 0);
        EXPECT_EQ(host.native.count("getPermissionStatus") - readsBefore, c.refreshes);
        EXPECT_FALSE(host.row("microphone")->granted());
        EXPECT_FALSE(host.row("camera")->granted());
        EXPECT_EQ(host.screen->currentStep(), 2);
    }
}

TEST(PermissionsOnboardingScreen, WhyOpensADismissibleInformationDialog) {
    REQUIRE_DISPLAY();
    OnboardingHost host("why", emap({}), 1);
    ASSERT_TRUE(host.click(visibleChild(host.window.get(), "onboarding_why_screen")));
    // The dialog's title stands for the dialog itself: its appearing and vanishing tell when it is
    // open and when it has closed.
    ASSERT_TRUE(pumpUntil([&] { return host.find("app_dialog_title") != nullptr; }));
    EXPECT_EQ(host.find<pelorin::ui::StyledLabel>("app_dialog_title")->fullText(), "Why Screen Recording?");
    ASSERT_TRUE(host.clickId("app_dialog_primary_button"));
    EXPECT_TRUE(pumpUntil([&] { return host.find("app_dialog_title") == nullptr; }));
}

TEST(PermissionsOnboardingScreen, ArrowsPointAlongTheReadingOrder) {
    REQUIRE_DISPLAY();
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        OnboardingHost host(std::string("arrows-") + (rtl ? "rtl" : "ltr"), emap({}), 2, direction);
        auto* back = host.find<pelorin::ui::AppButton>("onboarding_back_button");
        auto* next = host.find<pelorin::ui::AppButton>("onboarding_next_button");
        auto* skip = visibleChild<pelorin::ui::AppButton>(host.window.get(), "onboarding_skip_mic_camera");
        ASSERT_TRUE(back && next && skip);
        // Back points to the leading side, Next and Skip to the trailing one.
        EXPECT_LT(iconDifference(back->appIcon(), glyphImage(rtl ? ScreenGlyph::chevronRight : ScreenGlyph::chevronLeft, false)), 0.1);
        EXPECT_LT(iconDifference(next->appIcon(), glyphImage(rtl ? ScreenGlyph::chevronLeft : ScreenGlyph::chevronRight, false)), 0.1);
        // Back and Next change to the opposite chevron when the direction turns, while Skip keeps
        // one arrow glyph and mirrors the picture. The expected image is therefore flipped for
        // right to left.
        EXPECT_LT(iconDifference(skip->appIcon(), glyphImage(ScreenGlyph::arrowForward, rtl)), 0.1);
        // The opposite arrow has to differ clearly. Without this check, a comparison that found
        // all arrows alike would pass the limits above.
        EXPECT_GT(iconDifference(skip->appIcon(), glyphImage(ScreenGlyph::arrowForward, !rtl)), 0.3);
    }
}

TEST(PermissionsOnboardingScreen, TheCurrentRailLabelFitsItsPillInEveryLanguage) {
    REQUIRE_DISPLAY();
    OnboardingHost host("rail-labels", emap({}), 0);
    auto* rail = host.find<OnboardingStepRail>("onboarding_rail");
    // Built from the item's own font, so family and fallback match the rail, then set to the bold
    // 11 pixel form that the widths are measured in.
    QFont bold = rail->item(0)->font();
    bold.setPixelSize(11);
    bold.setWeight(QFont::Bold);
    for (auto language : {AppLanguage::en, AppLanguage::ro, AppLanguage::ar}) {
        const auto& t = AppLocalizations::of(language);
        const QStringList labels{t.text("onboarding.rail.welcome"), t.text("permission.screenRecording"),
                                 t.text("onboarding.rail.micCamera"), t.text("permission.accessibility")};
        // One rail takes the labels of all three languages in turn, so the host's own language
        // does not matter. The list follows the step order, as item i is checked against label i.
        rail->setLabels(labels);
        for (int i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(labels[i].toStdString());
            // The widest word, in bold, inside the pill with a little room on each side.
            int widest = 0;
            // A label may break at its spaces, so the longest single word decides the width
            // needed, not the whole label.
            for (const QString& word : labels[i].split(' ')) widest = std::max(widest, QFontMetrics(bold).horizontalAdvance(word));
            // The 4 pixels leave 2 on each side: a word 50 pixels wide needs a pill of at least
            // 54.
            EXPECT_LE(widest + 4, rail->item(i)->pillRect().width());
            EXPECT_LE(rail->item(i)->pillRect().right(), rail->item(i)->width());
        }
    }
}
