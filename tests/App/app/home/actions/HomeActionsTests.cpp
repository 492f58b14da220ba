// The record toggle's rules and its permission preflight, and when the bar state may be sent,
// on a native stub.
#include "tests/App/app/home/HomeScopeFixture.h"

using namespace pelorin;
using namespace pelorin::test;
using app::StartRecordingPermissionDecision;
using app::WorkflowPhase;

namespace {

// Gives nothing both for a missing key and for a value that is not a bool. A check such as
// flag(call, "disableCameraOverlay") == false therefore fails when the key was left out, instead
// of taking absence for false.
std::optional<bool> flag(const engine::MethodCall& call, const char* key) {
    if (auto v = call.arguments.find(key); v && v->getIf<bool>()) return *v->getIf<bool>();
    return std::nullopt;
}

}  // namespace

// Each row gets its own fixture, selects a microphone whose permission is missing, and answers the
// permission question with the row's decision. The number of "startRecording" calls on the stub
// then tells whether that decision let the recording begin.
TEST(HomeActions, MissingPermissionsAskFirstAndTheAnswerDecidesTheStart) {
    struct Row {
        const char* why;
        std::optional<StartRecordingPermissionDecision> decision;
        bool starts;
        bool disableMicrophone;
    };
    const Row rows[] = {
        {"record without the missing microphone", StartRecordingPermissionDecision::recordWithoutMissingOptionalFeatures,
         true, true},
        {"grant starts nothing", StartRecordingPermissionDecision::grantPermissions, false, false},
        {"cancel starts nothing", StartRecordingPermissionDecision::cancel, false, false},
        {"a dismissed dialog starts nothing", std::nullopt, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        HomeScopeFixture f;
        // The stub's answer has to be in place before the reload that asks for it, and the source
        // has to be listed before it is selected.
        f.native.answers["getAudioSources"] = Answer::of(engine::EncodableValue(engine::EncodableList{
            emap({{"id", "mic-1"}, {"name", "Mic"}})}));
        ASSERT_TRUE(await(f.devices.reloadAudioSources()));
        ASSERT_TRUE(await(f.devices.setAudioSource(std::string("mic-1"))));
        f.native.answers["getPermissionStatus"] = Answer::of(emap({{"screenRecording", true}, {"microphone", false}}));
        int asked = 0;
        // Stands in for the dialog: it answers at once with a finished task. Screen recording is
        // granted in the stubbed status, so the microphone must be the sole entry among the
        // optional permissions.
        f.actions.hooks().askStartPermission = [&](QWidget*, const app::RecordingStartPreflight& p) {
            ++asked;
            EXPECT_EQ(p.optional, std::vector<app::MissingPermissionKind>{app::MissingPermissionKind::microphone});
            return app::Task<std::optional<StartRecordingPermissionDecision>>::ready(row.decision);
        };
        QWidget context;
        auto toggle = f.actions.toggleRecording(&context);
        ASSERT_TRUE(await(toggle));
        // Gives a wrongly sent start time to reach the stub. Without the pause, the rows that
        // expect a count of 0 could pass merely because they looked too early.
        pumpFor(50);
        EXPECT_EQ(asked, 1);
        // An assertion that stops the test, because the block below takes element 0 of the
        // recorded calls.
        ASSERT_EQ(f.native.count("startRecording"), row.starts ? 1u : 0u);
        if (row.starts) {
            auto call = f.native.callsOf("startRecording")[0];
            EXPECT_EQ(flag(call, "disableMicrophone"), row.disableMicrophone);
            EXPECT_EQ(flag(call, "disableCameraOverlay"), false);
            EXPECT_EQ(flag(call, "disableCursorHighlight"), false);
        }
        // Granting does not start a recording, but it must pass the request for the microphone on
        // to the native side, exactly once.
        if (row.decision == StartRecordingPermissionDecision::grantPermissions) {
            EXPECT_EQ(f.native.count("requestMicrophonePermission"), 1u);
        }
    }
}

TEST(HomeActions, ClearPreflightStartsAtOnceAndBusyPhasesIgnoreTheToggle) {
    HomeScopeFixture f;
    bool asked = false;
    f.actions.hooks().askStartPermission = [&](QWidget*, const app::RecordingStartPreflight&) {
        asked = true;
        return app::Task<std::optional<StartRecordingPermissionDecision>>::ready(std::nullopt);
    };
    // The start is left unanswered, so the workflow stays in startingRecording and the second
    // toggle below meets a busy phase. The first toggle is detached for the same reason: the test
    // goes on while it is still under way.
    f.native.answers["startRecording"] = Answer::silent();
    f.actions.toggleRecording(nullptr).detach();
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
    EXPECT_FALSE(asked) << "nothing missing: no dialog";
    EXPECT_EQ(f.recording.phase(), WorkflowPhase::startingRecording);
    // Busy: a second toggle does nothing.
    auto again = f.actions.toggleRecording(nullptr);
    ASSERT_TRUE(await(again));
    EXPECT_EQ(f.native.count("startRecording"), 1u);
    // Still 1 after two toggles: the second one gave up before it even looked at the permissions,
    // not just before the start.
    EXPECT_EQ(f.native.count("getPermissionStatus"), 1u);
}

TEST(HomeActions, ACountdownOfZeroStartsAtOnceAndThreeSecondsWaits) {
    struct Row {
        const char* why;
        int seconds;
    };
    for (const auto& row : {Row{"zero seconds", 0}, Row{"three seconds", 3}}) {
        SCOPED_TRACE(row.why);
        HomeScopeFixture f;
        ASSERT_TRUE(await(f.settings.recording().updateCountdownEnabled(true)));
        ASSERT_TRUE(await(f.settings.recording().updateCountdownDuration(row.seconds)));
        f.native.answers["startRecording"] = Answer::silent();
        f.actions.toggleRecording(nullptr).detach();
        // With zero seconds the start must come without the clock being moved, and no countdown
        // may be left active.
        if (row.seconds == 0) {
            EXPECT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
            EXPECT_FALSE(f.countdown.active());
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return f.countdown.active(); }));
        EXPECT_TRUE(f.countdown.active());
        EXPECT_EQ(f.recording.phase(), WorkflowPhase::startingRecording);
        EXPECT_EQ(f.native.count("startRecording"), 0u);
        // The fixture's clock is moved by hand, so the three seconds cost no real time: 3000 ms
        // reaches the end of the countdown and one more step of 1 ms goes past it. The count of 0
        // just above shows that nothing was sent earlier.
        f.clock.advance(3000);
        f.clock.advance(1);
        ASSERT_TRUE(pumpUntil([&] { return f.native.count("startRecording") == 1; }));
    }
}

TEST(HomeActions, TheBarStateWaitsForTheStartUpAndCarriesTheSelections) {
    HomeScopeFixture f;
    f.actions.updateNativeBarState();
    // Time for a state that should be held back to arrive, so that the count of 0 means it was not
    // sent.
    pumpFor(30);
    EXPECT_EQ(f.native.count("setPreRecordingBarState"), 0u) << "the UI state is not hydrated yet";
    auto hydrated = f.actions.hydrateStartupPrefs();
    ASSERT_TRUE(await(hydrated));
    EXPECT_TRUE(f.ui.hydrated());
    f.actions.updateNativeBarState();
    ASSERT_TRUE(pumpUntil([&] { return f.native.count("setPreRecordingBarState") == 1; }));
    const auto state = f.native.callsOf("setPreRecordingBarState")[0].arguments;
    // Comparing the whole list of keys catches a key that is missing, added or moved, since the
    // order in which the map yields them counts too.
    std::vector<std::string> keys;
    for (const auto& [k, v] : *state.asMap()) keys.push_back(*k.asString());
    EXPECT_EQ(keys, (std::vector<std::string>{"phase", "sessionId", "countdownActive", "targetMode", "cameraEnabled",
                                              "micEnabled", "systemAudioEnabled", "updateAvailable", "selectedDisplayId",
                                              "selectedAppWindowId", "selectedAudioSourceId", "selectedCamId"}));
    EXPECT_EQ(state.find("phase")->asInt(), 0);
    EXPECT_EQ(*state.find("cameraEnabled")->getIf<bool>(), false);
    // The two empty selections travel differently: no camera is a null under a key that is still
    // present, while no microphone is the text "__none__".
    EXPECT_TRUE(state.find("selectedCamId")->isNull());
    EXPECT_EQ(*state.find("selectedAudioSourceId")->asString(), "__none__");
}
