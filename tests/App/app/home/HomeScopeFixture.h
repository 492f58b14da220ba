/*
 * Wires the home controllers to a native stub and hands them to HomeActions as one scope, so a
 * test can run an action and read its effect from the controllers. Calls go through the bridge to
 * the stub and its prepared answers, while workflow events come the other way, from the event
 * stream to the listener in the UI. Recording, overlay, countdown and the notice state share one
 * hand-driven clock, so moving it moves them all. Construction ends only once that listener is in
 * place, and events may be sent from then on.
 */
#pragma once
// The home screen's controllers over a native stub, with hand-driven clocks: for the rules of
// the toolbar and the actions that need no real native side.
#include "App/app/home/actions/home_actions.h"
#include "App/app/home/actions/home_prefs_store.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/countdown_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/permissions/permissions_controller.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>
#include "tests/App/app/home/FakeUiClock.h"
#include "tests/App/app/home/NativeEventStream.h"

namespace pelorin::test {

// Members are built from top to bottom and destroyed in reverse, and many take references to those
// above them. A new member goes below everything it uses.
struct HomeScopeFixture {
    FakeUiClock clock;
    NativeStub native;
    NativeEventStream workflow{app::kWorkflowEventsName, &native.pair.host()};
    app::NativeBridge bridge{native.uiMessenger()};
    std::string storePath = freshStorePath(uniqueStoreName("homescope"));
    app::StoreOpener opener = storeOpener(storePath);
    crashreport::CrashReportClient client;
    app::PelorinTelemetry telemetry{client};
    app::SettingsController settings{bridge, opener};
    app::RecordingController recording{bridge, settings, clock, telemetry};
    app::PlayerController player{bridge};
    app::DeviceController devices{bridge, opener};
    app::OverlayController overlay{bridge, opener, clock, telemetry};
    app::PermissionsController permissions{bridge, opener};
    app::PostProcessingController postProcessing{bridge, player, settings, telemetry};
    app::CountdownController countdown{clock};
    app::HomeUiState ui{clock};
    app::HomePrefsStore prefs{opener};
    app::HomeActions actions{app::HomeScope{{bridge, settings}, recording, player, devices, overlay, permissions,
                                            postProcessing, countdown, ui, prefs}};

    HomeScopeFixture() {
        native.answers["getPermissionStatus"] =
            Answer::of(emap({{"screenRecording", true}, {"microphone", true}, {"camera", true}, {"accessibility", true}}));
        EXPECT_TRUE(await(devices.initialized()));
        EXPECT_TRUE(await(overlay.initialized()));
        // send() writes through the listener's sink, which is null until the UI side has
        // subscribed.
        waitComes([this] { return workflow.listening(); }, "the workflow events' listener");
    }
    // Runs while the bridge, the clock and the other controllers still exist, since members are
    // destroyed only after this body.
    ~HomeScopeFixture() {
        recording.dispose();
        devices.dispose();
        overlay.dispose();
    }
    // Sends one workflow event of the current session.
    void sendOfSession(const char* type, std::initializer_list<std::pair<const char*, EncodableValue>> more = {}) {
        // Without a session the id goes out as an empty string.
        engine::EncodableMap m{{"type", type}, {"sessionId", recording.state().sessionId.value_or("")}};
        for (const auto& [k, v] : more) m.emplace_back(k, v);
        workflow.send(EncodableValue(std::move(m)));
        // Gives the event real time to arrive, so a test can check the state right after the call;
        // the fake clock does not move.
        pumpFor(30);
    }
};

}  // namespace pelorin::test
