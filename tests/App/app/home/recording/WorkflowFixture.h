#pragma once
// A RecordingController over the real channels: a native stub answers the method calls, the
// native end of the workflow event channel sends events, and a hand-driven clock runs timers.
#include "App/app/home/recording/recording_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/FakeUiClock.h"
#include "tests/App/app/home/NativeEventStream.h"

#include <gtest/gtest.h>

namespace pelorin::test {

struct WorkflowFixture {
    FakeUiClock clock;
    NativeStub native;
    NativeEventStream stream{app::kWorkflowEventsName, &native.pair.host()};
    app::NativeBridge bridge{native.uiMessenger()};
    crashreport::CrashReportClient client;
    app::PelorinTelemetry telemetry{client};
    app::SettingsController settings{bridge, storeOpener(freshStorePath(uniqueStoreName("workflow")))};
    app::RecordingController rc{bridge, settings, clock, telemetry};
    int delivered = 0;

    WorkflowFixture() {
        crashreport::Options o;
        o.outboxFolder = tempFile("workflow", "outbox");
        client.init(o);
        QObject::connect(&bridge, &app::NativeBridge::workflowEvent, [this](const app::ChannelEvent&) { ++delivered; });
        waitComes([this] { return stream.listening(); }, "the workflow events' listener");
    }
    ~WorkflowFixture() { rc.dispose(); }

    std::string sid() const { return rc.state().sessionId.value_or(""); }

    // Sends one event and waits until the UI has handled it.
    void send(const EncodableValue& event) {
        const int before = delivered;
        stream.send(event);
        waitComes([&] { return delivered > before; }, "the workflow event's delivery");
    }
    void sendOfSession(const char* type, std::initializer_list<std::pair<const char*, EncodableValue>> more = {}) {
        engine::EncodableMap m{{"type", type}, {"sessionId", sid()}};
        for (const auto& [k, v] : more) m.emplace_back(k, v);
        send(EncodableValue(std::move(m)));
    }
    // Waits for the async operations started so far to settle (replies are queued).
    void settle(int ms = 60) { pumpFor(ms); }
    void startAndRun() {
        rc.startRecording().detach();
        ASSERT_TRUE(pumpUntil([&] { return native.count("startRecording") == 1; }));
        sendOfSession("recordingStarted");
        ASSERT_EQ(rc.phase(), app::WorkflowPhase::recording);
    }
};

}  // namespace pelorin::test
