// Crash-report telemetry: breadcrumbs from log records, native error captures, diagnostics
// with the 80 ms limit, the recording scope.
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
namespace cr = pelorin::crashreport;

namespace {
// Members are built in the order they depend on each other: the bridge needs the stub's messenger,
// and the telemetry is given the client. The client is initialised last, in the constructor body,
// before a test sends anything.
struct Fixture {
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    cr::CrashReportClient client;
    PelorinTelemetry telemetry{client};
    Fixture() {
        cr::Options o;
        o.maxBreadcrumbs = 200;
        o.outboxFolder = tempFile("telemetry", "outbox");
        client.init(o);
    }
};

// Leaves time stamp, context and error at their defaults; the tests need just the fields that end
// up in breadcrumbs and captures.
LogEvent event(const char* origin, const char* level, const char* category, const char* message) {
    LogEvent e;
    e.origin = origin;
    e.level = level;
    e.category = category;
    e.message = message;
    e.sessionId = "s";
    return e;
}
}  // namespace

TEST(PelorinTelemetry, BreadcrumbsBeforeAnyDiagnostics) {
    Fixture f;
    f.telemetry.send(event("ui", "INFO", "Recording", "hello"));
    ASSERT_EQ(f.client.breadcrumbs().size(), 1u);
    const auto& b = f.client.breadcrumbs().back();
    // Built from origin and category: "ui" and "Recording" give "log.ui.Recording".
    EXPECT_EQ(b.category, "log.ui.Recording");
    EXPECT_EQ(b.type, "debug");
    // Before diagnostics are loaded the backend has a placeholder, while frame rate and free space
    // are left out instead of being sent as null.
    EXPECT_EQ(b.data["backend"], "unknown");
    EXPECT_FALSE(b.data.contains("captureFps"));
    EXPECT_FALSE(b.data.contains("diskFreeBytes"));
    EXPECT_FALSE(f.client.lastEvent()) << "a UI record is only a breadcrumb";
}

TEST(PelorinTelemetry, NativeErrorRecordIsCaptured) {
    Fixture f;
    // The level is lower case here, unlike the upper-case names in the log file tests, and must
    // still count as an error.
    f.telemetry.send(event("native", "error", "Facade", "disk full"));
    ASSERT_TRUE(f.client.lastEvent());
    EXPECT_EQ((*f.client.lastEvent())["exception"]["type"], "_NativeLogException");
    // The category goes into the text in brackets, ahead of the message.
    EXPECT_EQ((*f.client.lastEvent())["exception"]["value"], "[Facade] disk full");
    EXPECT_EQ((*f.client.lastEvent())["tags"]["error.method"], "native.log");
    // The captured record leaves a breadcrumb as well; capturing does not replace it.
    EXPECT_EQ(f.client.breadcrumbs().back().level, cr::Level::error);
}

TEST(PelorinTelemetry, DiagnosticsParsingAndTags) {
    Fixture f;
    // Mixed value types on purpose. The frame rate 60.7 is cut to 60, not rounded to 61. The free
    // space arrives as text: 1572864 bytes are 1.5 MiB, which the tag gives as "2".
    f.native.answers["getCaptureDiagnostics"] =
        Answer::of(emap({{"backend", "SCK"}, {"captureFps", 60.7}, {"saveFolderFreeBytes", "1572864"}}));
    auto d = f.telemetry.loadCaptureDiagnostics(f.bridge);
    ASSERT_TRUE(await(d));
    EXPECT_EQ(d.result().captureFps, 60);
    EXPECT_EQ(normalizedBackend(d.result().backend), "screencapturekit");
    EXPECT_EQ(mibTag(d.result().freeSpace()), std::optional<std::string>("2"));

    // A backend of blanks counts as no answer, so the values loaded above must survive.
    f.native.answers["getCaptureDiagnostics"] = Answer::of(emap({{"backend", "  "}}));
    auto empty = f.telemetry.loadCaptureDiagnostics(f.bridge);
    ASSERT_TRUE(await(empty));
    EXPECT_EQ(empty.result().captureFps, 60) << "an empty answer keeps the stored diagnostics";

    // The native side does not reply, so the load ends by its time limit and yields the stored
    // diagnostics instead of failing.
    f.native.answers["getCaptureDiagnostics"] = Answer::silent();
    auto late = f.telemetry.loadCaptureDiagnostics(f.bridge);
    ASSERT_TRUE(await(late));
    EXPECT_EQ(late.result().captureFps, 60);

    // No diagnostics are loaded for this capture: the recording tags checked below come from the
    // first answer, still stored after the blank and the silent one. The native code is the first
    // field of the channel error.
    f.telemetry.captureError(BridgeError::channel({"EXPORT_ERROR", "failed", {}}), std::nullopt, "exportVideo");
    auto tags = (*f.client.lastEvent())["tags"];
    EXPECT_EQ(tags["error.surface"], "method_channel");
    EXPECT_EQ(tags["error.method"], "exportVideo");
    EXPECT_EQ(tags["error.native_code"], "EXPORT_ERROR");
    EXPECT_EQ(tags["recording.backend"], "screencapturekit");
    EXPECT_EQ(tags["recording.disk_free_mib"], "2");
}

TEST(PelorinTelemetry, RecordingScopeFollowsTheSession) {
    Fixture f;
    SettingsController settings(f.bridge, storeOpener(freshStorePath("telemetry")));
    f.native.answers["getCaptureDiagnostics"] = Answer::of(emap({{"backend", "avfoundation"}}));
    auto start = f.telemetry.startSession(f.bridge, "rec_1_1_0000abcd", settings);
    ASSERT_TRUE(await(start));
    // Held by reference, so the checks further down see the changes made by the later calls.
    auto& scope = f.client.globalScope();
    EXPECT_TRUE(f.telemetry.active());
    EXPECT_EQ(scope.tag("recording.phase"), std::optional<std::string>("startingRecording"));
    EXPECT_EQ(scope.tag("recording.fps"), std::optional<std::string>("30")) << "the setting when the native side gives none";
    EXPECT_EQ(scope.tag("recording.id"), std::optional<std::string>("rec_1_1_0000abcd"));
    // The answer named just a backend, so the free-space tag is absent, not zero.
    EXPECT_FALSE(scope.tag("recording.disk_free_mib"));

    // Exporting ends the active state but not the session: the tags are removed by stopSession,
    // not by the change of phase.
    auto exporting = f.telemetry.syncRecordingScope(WorkflowPhase::exporting, std::nullopt, settings);
    ASSERT_TRUE(await(exporting));
    EXPECT_FALSE(f.telemetry.active());
    EXPECT_EQ(scope.tag("recording.id"), std::optional<std::string>("rec_1_1_0000abcd")) << "tags stay until stop";

    auto stop = f.telemetry.stopSession();
    ASSERT_TRUE(await(stop));
    EXPECT_FALSE(scope.tag("recording.phase"));
    EXPECT_FALSE(scope.tag("recording.id"));
    // Compares the whole object, so fields left over from the running session would fail it as
    // well.
    EXPECT_EQ(*scope.context("recording_session"), Json({{"active", false}}));
}
