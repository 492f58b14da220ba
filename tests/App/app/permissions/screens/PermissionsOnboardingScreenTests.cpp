// The onboarding's marks by permission state, the skip buttons, the refresh on resume, and
// permission calls that fail or never change the state.
#include "App/app/infrastructure/error/global_error_handlers.h"
#include "App/app/permissions/screens/permissions_onboarding_screen.h"
#include "App/app/permissions/widgets/app_lifecycle.h"
#include "App/app/permissions/widgets/onboarding_permission_row.h"
#include "App/app/permissions/widgets/onboarding_step_rail.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/settings/ScreenFixture.h"

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

struct OnboardingHost : ScreenFixture {
    PermissionsController controller{bridge, store};
    PermissionsOnboardingScreen* screen = nullptr;
    bool finished = false;

    OnboardingHost(const std::string& name, EncodableValue status, int step) : ScreenFixture(name) {
        native.answers["getPermissionStatus"] = Answer::of(std::move(status));
        screen = show(new PermissionsOnboardingScreen(controller, step, [this] { finished = true; }));
        EXPECT_TRUE(pumpUntil([&] { return !controller.isLoading() && find("onboarding_pager")->isVisible(); }));
    }
    OnboardingPermissionRow* row(const QString& id) { return visibleChild<OnboardingPermissionRow>(window.get(), "onboarding_row_" + id); }
    bool badge(int step) { return find<OnboardingStepRail>("onboarding_rail")->item(step)->showsBadge(); }
};

}  // namespace

TEST(PermissionsOnboardingScreen, MarksFollowThePermissions) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        EncodableValue status;
        bool screenDone, micCameraDone, accessibilityDone, cameraGranted;
    };
    const Case cases[] = {
        {"nothing granted", emap({}), false, false, false, false},
        {"microphone alone completes its step", emap({{"microphone", true}}), false, true, false, false},
        {"everything granted", emap({{"screenRecording", true}, {"microphone", true}, {"camera", true}, {"accessibility", true}}),
         true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        OnboardingHost host(std::string("marks-") + c.why, c.status, 2);
        EXPECT_FALSE(host.badge(0)) << "Welcome never shows a badge";
        EXPECT_EQ(host.badge(1), c.screenDone);
        EXPECT_EQ(host.badge(2), c.micCameraDone);
        EXPECT_EQ(host.badge(3), c.accessibilityDone);
        // On the Mic + Camera page each row shows its own state.
        auto* camera = host.row("camera");
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->granted(), c.cameraGranted);
        EXPECT_EQ(visibleChild(camera, "onboarding_enable_camera") != nullptr, !camera->granted());
    }
}

TEST(PermissionsOnboardingScreen, ScreenRecordingGrantedOnResumeShowsThePillAndRestartBox) {
    REQUIRE_DISPLAY();
    OnboardingHost host("resume-granted", emap({}), 1);
    EXPECT_FALSE(host.find("onboarding_restart_box")->isVisible());
    ASSERT_TRUE(host.row("screenRecording"));
    EXPECT_TRUE(visibleChild(host.row("screenRecording"), "onboarding_grant_screen"));
    host.native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", "granted"}}));
    AppLifecycle::instance().notifyResumed();
    ASSERT_TRUE(pumpUntil([&] { return host.controller.snapshot().screenRecording && !host.controller.isLoading(); }));
    ASSERT_TRUE(pumpUntil([&] { return host.row("screenRecording") && host.row("screenRecording")->grantedPill()->isVisible(); }));
    EXPECT_TRUE(host.find("onboarding_restart_box")->isVisible());
    EXPECT_TRUE(host.badge(1));
    EXPECT_EQ(host.screen->currentStep(), 1) << "a grant never moves the step";
    ASSERT_TRUE(host.clickId("onboarding_restart_app"));
    EXPECT_TRUE(pumpUntil([&] { return host.native.count("relaunchApp") == 1; }));
}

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
        const int reportedBefore = GlobalErrorHandlers::uncaughtCount();
        const size_t readsBefore = host.native.count("getPermissionStatus");
        ASSERT_TRUE(host.click(visibleChild(host.window.get(), c.button)));
        ASSERT_TRUE(pumpUntil([&] { return host.native.count(c.method) == 1; }));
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
    ASSERT_TRUE(pumpUntil([&] { return host.find("app_dialog_title") != nullptr; }));
    EXPECT_EQ(host.find<pelorin::ui::StyledLabel>("app_dialog_title")->fullText(), "Why Screen Recording?");
    ASSERT_TRUE(host.clickId("app_dialog_primary_button"));
    EXPECT_TRUE(pumpUntil([&] { return host.find("app_dialog_title") == nullptr; }));
}
