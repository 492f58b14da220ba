// The permission model, the recording-start preflight and the onboarding progress.
#include "App/app/permissions/permissions_controller.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
using K = MissingPermissionKind;

// A missing screen recording permission blocks whatever the intent asks for. Microphone, camera
// and accessibility are listed as optional, and just when they are both wanted and missing.
TEST(RecordingStartPreflight, Matrix) {
    struct Case {
        const char* why;
        // The braces in the table go by position. In the second row the intent's first flag wants
        // the microphone, and the snapshot's first two flags say that screen recording and
        // microphone are missing.
        RecordingStartIntent intent;
        PermissionStatusSnapshot snapshot;
        std::vector<K> blocking;
        std::vector<K> optional;
    };
    const Case cases[] = {
        {"wants nothing, screen granted", {}, {true, false, false, false}, {}, {}},
        {"screen missing, mic wanted and missing", {true, false, false}, {false, false, true, true},
         {K::screenRecording}, {K::microphone}},
        {"all wanted and missing", {true, true, true}, {true, false, false, false}, {}, {K::microphone, K::camera, K::accessibility}},
        {"all wanted and granted", {true, true, true}, {true, true, true, true}, {}, {}},
        {"unwanted missing permissions never listed", {false, true, false}, {true, false, true, false}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto p = buildRecordingStartPreflight(c.intent, c.snapshot);
        // Vectors compare in order, so the sequence microphone, camera, accessibility is part of
        // what is checked.
        EXPECT_EQ(p.blocking, c.blocking);
        EXPECT_EQ(p.optional, c.optional);
        // A preflight can be neither clear nor blocking: in the third row three optional
        // permissions are missing, so isClear() is false and hasBlocking() is false too.
        EXPECT_EQ(p.isClear(), c.blocking.empty() && c.optional.empty());
        EXPECT_EQ(p.hasBlocking(), !c.blocking.empty());
    }
    EXPECT_EQ(missingPermissionKindText(K::camera), "MissingPermissionKind.camera");
    // A permission the status map does not mention reads as not granted.
    EXPECT_FALSE(PermissionStatusSnapshot::fromStatusMap({{"screenRecording", true}}).camera);
}

TEST(PermissionsController, OverlappingRefreshesApplyOnlyTheNewest) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    PermissionsController controller(bridge, storeOpener(freshStorePath("perm-refresh")));
    // Loading is already true before the first refresh, so an untouched snapshot is not taken for
    // an answer.
    EXPECT_TRUE(controller.isLoading());
    // The first refresh's answer is held back and given after the second's.
    native.answers["getPermissionStatus"] = Answer::silent();
    auto first = controller.refresh();
    // Waits until the stub has received the first call. If the answer below were set earlier, the
    // first refresh could pick it up and the two would no longer overlap.
    ASSERT_TRUE(pumpUntil([&] { return native.count("getPermissionStatus") == 1; }));
    native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", true}, {"camera", true}}));
    auto second = controller.refresh();
    ASSERT_TRUE(await(second));
    EXPECT_FALSE(controller.isLoading());
    EXPECT_TRUE(controller.snapshot().camera);
    // Both refreshes are counted, including the one still waiting. The number tells a late answer
    // that a newer refresh has begun since.
    EXPECT_EQ(controller.refreshGeneration(), 2);
    // The older refresh ends later (its read times out) and changes nothing.
    ASSERT_TRUE(await(first));
    EXPECT_TRUE(controller.snapshot().camera);
    EXPECT_FALSE(controller.isLoading());
}

TEST(PermissionsController, FailedStatusKeepsTheSnapshotAndClearsLoading) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    PermissionsController controller(bridge, storeOpener(freshStorePath("perm-fail")));
    native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", true}}));
    auto ok = controller.refresh();
    ASSERT_TRUE(await(ok));
    // Text where a status map is expected: the call itself succeeds, but its answer cannot be
    // used.
    native.answers["getPermissionStatus"] = Answer::of("garbage");
    // Attached after the good refresh, so the spy counts the failed one's notifications alone.
    QSignalSpy spy(&controller, &ChangeNotifier::changed);
    auto bad = controller.refresh();
    ASSERT_TRUE(await(bad));
    // Still granted from the first answer; a failed read must not look like a withdrawn
    // permission.
    EXPECT_TRUE(controller.snapshot().screenRecording);
    EXPECT_FALSE(controller.isLoading());
    // Listeners are told twice during the failed refresh, although the snapshot stays the same.
    EXPECT_EQ(spy.count(), 2);
}

TEST(PermissionsController, RequestsRefreshOnSuccessOnly) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    PermissionsController controller(bridge, storeOpener(freshStorePath("perm-request")));
    native.answers["requestMicrophonePermission"] = Answer::of(true);
    auto ok = controller.requestMic();
    ASSERT_TRUE(await(ok));
    EXPECT_TRUE(ok.result());
    // The status has been asked for by the time the request's task is done, so a caller need not
    // refresh for itself.
    EXPECT_EQ(native.count("getPermissionStatus"), 1u);
    native.answers["requestCameraPermission"] = Answer::fail("CAMERA_PERMISSION_DENIED");
    auto failed = controller.requestCam();
    ASSERT_TRUE(await(failed));
    // The native failure arrives as an error inside the result; the task does not throw.
    EXPECT_EQ(failed.result().error().code(), "CAMERA_PERMISSION_DENIED");
    // Still one: the refused camera request led to no further status call.
    EXPECT_EQ(native.count("getPermissionStatus"), 1u);
    auto pane = controller.openMicrophoneSettings();
    ASSERT_TRUE(await(pane));
    // The native method is a general one; the pane argument selects which settings page is opened.
    EXPECT_EQ(native.callsOf("openSystemSettings")[0].arguments, emap({{"pane", "microphone"}}));
}

TEST(PermissionsController, OnboardingProgressIsSharedAndNeverNegative) {
    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    auto opener = storeOpener(freshStorePath("perm-onboarding"));
    // Two controllers share one store opener. What one writes and the other reads back must have
    // gone through the store, not through a controller's own fields.
    PermissionsController a(bridge, opener), b(bridge, opener);
    auto step0 = a.getOnboardingStep();
    // Each task is awaited before the next begins, so a read cannot overtake the write it is meant
    // to see.
    ASSERT_TRUE(await(step0));
    // A fresh store has no step yet, which reads as 0.
    EXPECT_EQ(step0.result(), 0);
    auto set = a.setOnboardingStep(-3);
    ASSERT_TRUE(await(set));
    auto read = b.getOnboardingStep();
    ASSERT_TRUE(await(read));
    // The -3 written through the first controller reads as 0 through the second.
    EXPECT_EQ(read.result(), 0);
    auto set2 = a.setOnboardingStep(2);
    ASSERT_TRUE(await(set2));
    auto read2 = b.getOnboardingStep();
    ASSERT_TRUE(await(read2));
    EXPECT_EQ(read2.result(), 2);
    // The other direction: written by the second controller, read by the first.
    auto seen = b.setOnboardingSeen();
    ASSERT_TRUE(await(seen));
    auto seenRead = a.getOnboardingSeen();
    ASSERT_TRUE(await(seenRead));
    EXPECT_TRUE(seenRead.result());
    auto reset = a.resetOnboardingStep();
    ASSERT_TRUE(await(reset));
    auto read3 = a.getOnboardingStep();
    ASSERT_TRUE(await(read3));
    // Back to 0 from the 2 stored above, so the reset did change the stored step.
    EXPECT_EQ(read3.result(), 0);
}
