// The export flow over the real channels: the request it sends, how each native outcome ends
// (result, status of the trace, report, flags), cancel, background and progress, and the
// rules behind them.
#include "App/core/export/flow/export_flow_rules.h"
#include "tests/App/app/home/post_processing/ExportFlowFixture.h"

#include <cmath>
#include <limits>

using namespace pelorin::app;
using namespace pelorin::test;
namespace cr = pelorin::crashreport;

TEST(ExportFlowRules, DefaultFileName) {
    // Hour and minute are single digits so that the padding shows: 7:05 must come out as 07_05.
    const QDateTime at(QDate(2026, 12, 3), QTime(7, 5));
    struct Case {
        const char* why;
        const char* format;
        bool dev;
        const char* name;
    } cases[] = {
        {"release movie", "mov", false, "Pelorin Export 2026-12-03"},
        {"release gif", "gif", false, "Pelorin Clip 2026-12-03"},
        {"development build pads hour and minute", "mp4", true, "Pelorin Export_2026-12-03_07_05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(defaultExportFileName(c.format, at, c.dev), c.name);
    }
}

// Statuses are chosen from code, message and details together. The same EXPORT_ERROR code gives
// resourceExhausted, internalError or cancelled depending on its text, and letter case does not
// matter.
TEST(ExportFlowRules, ErrorStatusAndCancellation) {
    using S = cr::SpanStatus;
    struct Case {
        const char* why;
        pelorin::engine::ChannelError error;
        bool cancelRequested;
        S status;
    };
    // The last row sets cancelRequested on an error that would otherwise map to notFound, which
    // proves that the request is weighed before the error code.
    const Case cases[] = {
        {"disk space", {"EXPORT_ERROR", "Not enough disk SPACE", {}}, false, S::resourceExhausted},
        {"storage", {"EXPORT_ERROR", "storage full", {}}, false, S::resourceExhausted},
        {"no such file is exhaustion, not missing", {"EXPORT_ERROR", "No such file or directory", {}}, false,
         S::resourceExhausted},
        {"missing input", {"EXPORT_INPUT_MISSING", "Recording file not found.", {}}, false, S::notFound},
        {"missing file", {"FILE_NOT_FOUND", std::nullopt, {}}, false, S::notFound},
        {"other export error", {"EXPORT_ERROR", "encoder failed", {}}, false, S::internalError},
        {"message says cancelled", {"EXPORT_ERROR", "Export was Cancelled", {}}, false, S::cancelled},
        {"code says cancel in any case", {"UserCANCELED", std::nullopt, {}}, false, S::cancelled},
        {"details say interrupted", {"EXPORT_ERROR", "failed", EncodableValue("interrupted by system")}, false,
         S::cancelled},
        {"a requested cancel wins", {"EXPORT_INPUT_MISSING", std::nullopt, {}}, true, S::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both sides go through spanStatusName so that a failure prints readable names instead of
        // enum numbers.
        EXPECT_EQ(cr::spanStatusName(statusForExportError(c.error, c.cancelRequested)), cr::spanStatusName(c.status));
    }
    // A missing or empty message is no evidence of a cancel, so an error without text keeps the
    // status its code gives.
    EXPECT_FALSE(isLikelyCancellationMessage(std::nullopt));
    EXPECT_FALSE(isLikelyCancellationMessage(""));
    EXPECT_TRUE(isLikelyCancellationMessage("Stopped by user"));
    EXPECT_TRUE(isLikelyCancellationMessage("export aborted"));
}

// Readings above 1 are percentages and are capped: 42 gives 0.42, and 150 gives 1.5, cut to 1.0.
// Exactly 1.0 is taken as a complete fraction, not as one percent. Negative and non-finite
// readings give no value at all, so they cannot reach a progress bar.
TEST(ExportFlowRules, ProgressReadings) {
    struct Case {
        double reported;
        std::optional<double> fraction;
    } cases[] = {{42, 0.42}, {150, 1.0}, {1.0, 1.0}, {0.5, 0.5}, {0, 0.0}, {-0.1, std::nullopt},
                 {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                 {std::numeric_limits<double>::infinity(), std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        auto got = exportProgressFraction(c.reported);
        // Stops this test on a mismatch, because the comparison below dereferences both optionals.
        ASSERT_EQ(got.has_value(), c.fraction.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.fraction);
        }
    }
}

// Follows one export with every dialog choice changed from the fixture's defaults except the
// resolution, and checks the dialog input, the native arguments, the stored settings and the trace
// in turn.
TEST(ExportFlow, TheRequestCarriesTheEditStateAndTheChoices) {
    ExportFlowFixture f;
    f.edit->setAudioGainDbEnd(6);
    f.edit->setBackgroundColor(0xFF112233u);
    // The surrounding spaces must be gone in the request, which carries "My clip".
    f.dialogAnswer->filename = "  My clip  ";
    f.dialogAnswer->directoryOverride = "/tmp/out";
    f.dialogAnswer->format = ExportFormat::mp4;
    f.dialogAnswer->codec = ExportCodec::h264;
    f.dialogAnswer->bitrate = ExportBitratePreset::high;
    auto result = f.runExport();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), std::optional<std::string>("/out/clip.mov"));
    EXPECT_TRUE(f.edit->hasExported());

    ASSERT_EQ(f.dialogInputs.size(), 1u);
    // The dialog opens with the stored format, mov, although the scripted answer then picks mp4.
    EXPECT_EQ(f.dialogInputs[0].initialFormat, ExportFormat::mov);
    // rfind with position 0 is a prefix test; the rest of the name depends on the current date and
    // the kind of build.
    EXPECT_EQ(f.dialogInputs[0].initialFileName.rfind("Pelorin Export", 0), 0u);

    ASSERT_EQ(f.native.count("exportVideo"), 1u);
    const auto args = f.native.callsOf("exportVideo").front().arguments;
    std::vector<std::string> keys;
    for (const auto& [k, v] : *args.asMap()) keys.push_back(*k.asString());
    // Comparing whole vectors pins the order of the keys as well as the set, so an added, dropped
    // or moved key fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"layoutPreset", "resolutionPreset", "fitMode", "path", "padding",
                                              "cornerRadius", "backgroundColor", "backgroundImagePath", "cursorSize",
                                              "zoomFactor", "showCursor", "audioGainDb", "audioVolumePercent",
                                              "autoNormalizeOnExport", "targetLoudnessDbfs", "filename",
                                              "directoryOverride", "sessionId", "format", "codec", "bitrate"}));
    EXPECT_EQ(*args.find("filename"), EncodableValue("My clip"));
    EXPECT_EQ(*args.find("directoryOverride"), EncodableValue("/tmp/out"));
    EXPECT_EQ(*args.find("format"), EncodableValue("mp4"));
    EXPECT_EQ(*args.find("codec"), EncodableValue("h264"));
    EXPECT_EQ(*args.find("bitrate"), EncodableValue("high"));
    // 0xFF112233 is 4279312947, more than a signed 32-bit integer holds, so the colour has to
    // travel as a 64-bit value.
    EXPECT_EQ(*args.find("backgroundColor"), EncodableValue(int64_t(0xFF112233u)));
    // The colour set above leaves no image, yet the key is still sent, with an explicit null.
    EXPECT_TRUE(args.find("backgroundImagePath")->isNull());
    EXPECT_EQ(*args.find("sessionId"), EncodableValue("rec_1"));
    EXPECT_EQ(f.settings.exportSettings().exportFormat(), "mp4") << "the choices are stored";

    const auto& tags = f.trace()["trace"]["tags"];
    EXPECT_EQ(f.trace()["transaction"], "recording.export");
    EXPECT_EQ(f.trace()["trace"]["op"], "video.export");
    EXPECT_EQ(tags["export.format"], "mp4");
    // Tag values are text with a fixed form: the gain of 6 becomes "6.0", while the volume has no
    // decimals.
    EXPECT_EQ(tags["audio.gain_db"], "6.0");
    EXPECT_EQ(tags["audio.volume_percent"], "100");
    EXPECT_EQ(tags["audio.auto_normalize"], "false");
    EXPECT_EQ(tags["audio.target_loudness_dbfs"], "-16.0");
    EXPECT_FALSE(tags.contains("recording.backend")) << "no diagnostics, no backend tag";
    EXPECT_EQ(f.traceStatus(), "ok");
    ASSERT_EQ(f.trace()["spans"].size(), 1u);
    EXPECT_EQ(f.trace()["spans"][0]["op"], "method_channel.export_video");
    EXPECT_EQ(f.spanStatus(), "ok");
}

// Two exports in a row: the first stores gif as the chosen format, and the second shows that the
// proposed name is built from that stored choice.
TEST(ExportFlow, GifIsStoredAndSent) {
    ExportFlowFixture f;
    f.dialogAnswer->format = ExportFormat::gif;
    ASSERT_TRUE(f.runExport().ok());
    EXPECT_EQ(*f.native.callsOf("exportVideo").front().arguments.find("format"), EncodableValue("gif"));
    EXPECT_EQ(f.settings.exportSettings().exportFormat(), "gif");
    // Leaves the second run's input at index 0.
    f.dialogInputs.clear();
    f.runExport();
    EXPECT_EQ(f.dialogInputs.at(0).initialFileName.rfind("Pelorin Clip", 0), 0u) << "a stored gif proposes a clip";
}

// The dialog can change the resolution. A new value must both recompose the preview once and reach
// the export request, while picking the stored value again must cost no extra processVideo call.
TEST(ExportFlow, OnlyAChangedResolutionRecomposes) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "another resolution" : "the stored resolution");
        ExportFlowFixture f;
        f.dialogAnswer->resolutionPreset = changed ? ResolutionPreset::p1440 : f.settings.postProcessing().resolutionPreset();
        f.runExport();
        // Gives a recomposition started by the export time to reach the stub; without this wait
        // the zero count could pass too early.
        pumpFor(30);
        EXPECT_EQ(f.native.count("processVideo"), changed ? 1u : 0u);
        EXPECT_EQ(*f.native.callsOf("exportVideo").front().arguments.find("resolutionPreset"),
                  EncodableValue(changed ? "p1440" : "auto"));
    }
}

// Ending without an export is not an error: the result is ok but holds no path, and the exporting
// flag is down so that a later attempt can start.
TEST(ExportFlow, NothingIsExportedWithoutAChoice) {
    struct Case {
        const char* why;
        std::function<void(ExportFlowFixture&)> arrange;
    } cases[] = {
        {"dialog closed", [](auto& f) { f.dialogAnswer.reset(); }},
        {"blank name", [](auto& f) { f.dialogAnswer->filename = "   "; }},
        {"no recording", [](auto& f) { f.edit->detachRecording(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExportFlowFixture f;
        // Runs after the fixture's constructor, so it can undo what that set up, such as the
        // dialog answer or the attached recording.
        c.arrange(f);
        auto result = f.runExport();
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value());
        EXPECT_EQ(f.native.count("exportVideo"), 0u);
        EXPECT_FALSE(f.edit->isExporting());
    }
}

// Each row fixes how one native answer ends. A cancel reported by the native side counts as ok
// without a path and sends no report, while real failures give an error result and a report.
TEST(ExportFlow, NativeOutcomes) {
    struct Case {
        const char* why;
        Answer answer;
        bool fails;
        bool cancelled;
        const char* status;
        bool reported;
    };
    // The first row succeeds without a path: the trace ends as aborted, but neither the cancelled
    // flag nor a report follows.
    const Case cases[] = {
        {"no path answered", Answer::of({}), false, false, "aborted", false},
        {"disk full", Answer::fail("EXPORT_ERROR", "Not enough disk space"), true, false, "resource_exhausted", true},
        {"recording gone", Answer::fail("EXPORT_INPUT_MISSING", "Recording file not found."), true, false, "not_found",
         true},
        {"native says cancelled", Answer::fail("EXPORT_ERROR", "Export cancelled"), false, true, "cancelled", false},
        {"native side lacks the method", Answer::missing(), true, false, "internal_error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ExportFlowFixture f;
        f.native.answers["exportVideo"] = c.answer;
        // Notes whether the client held an event before the export, so that one left by setup is
        // not mistaken for a report from this run.
        const size_t eventsBefore = f.client.lastEvent() ? 1 : 0;
        auto result = f.runExport();
        EXPECT_EQ(!result.ok(), c.fails);
        if (result.ok()) {
            EXPECT_FALSE(result.value());
        }
        EXPECT_EQ(f.edit->lastExportCancelled(), c.cancelled);
        EXPECT_FALSE(f.edit->hasExported());
        EXPECT_EQ(f.traceStatus(), c.status);
        // The span around the native call must close with the same status as the trace that holds
        // it.
        EXPECT_EQ(f.spanStatus(), c.status);
        EXPECT_EQ(f.client.lastEvent().has_value(), c.reported || eventsBefore);
        if (c.reported) {
            const auto& data = (*f.client.lastEvent())["contexts"]["method_channel_error"];
            EXPECT_EQ(data["method"], "exportVideo");
            EXPECT_EQ(data["format"], "mov");
            // The fixture's dialog answer has no directory, and the report states that as null.
            EXPECT_TRUE(data["directoryOverride"].is_null());
        }
        // The running flags are cleared on every row, failures included; one left set would block
        // or mislabel the next export.
        EXPECT_FALSE(f.edit->isExporting());
        EXPECT_FALSE(f.edit->exportCancelRequested());
        EXPECT_FALSE(f.edit->exportInBackground());
        EXPECT_FALSE(f.edit->exportProgress());
    }
}

// Holds the native reply open so that the export stays in flight while progress, background and
// cancel act on it, then lets it finish late.
TEST(ExportFlow, RunningExportTakesProgressBackgroundAndCancel) {
    ExportFlowFixture f;
    std::vector<pelorin::engine::ChannelReply> held;
    // Replaces the stub's own handler, so it has to record the calls itself for count() to keep
    // working. Every method but exportVideo is answered at once, or awaiting cancelExport would
    // hang.
    f.native.native.setMethodCallHandler([&](const pelorin::engine::MethodCall& call, pelorin::engine::ChannelReply r) {
        f.native.calls.push_back(call);
        if (call.method == "exportVideo") held.push_back(r);
        else r->success();
    });
    auto running = f.edit->exportCurrentRecording(nullptr);
    // Waits for the request to reach the native side; from here held[0] is the reply that ends the
    // export.
    ASSERT_TRUE(pumpUntil([&] { return held.size() == 1; }));
    EXPECT_TRUE(f.edit->isExporting());
    EXPECT_FALSE(f.edit->exportProgress()) << "none until the first report";

    // A second start while one runs ends at once as ok without a path, leaves a breadcrumb and
    // sends nothing to the native side.
    auto second = f.edit->exportCurrentRecording(nullptr);
    ASSERT_TRUE(await(second));
    EXPECT_TRUE(second.result().ok() && !second.result().value());
    EXPECT_TRUE(f.hasCrumb("export_duplicate_start_blocked"));
    EXPECT_TRUE(f.edit->isExporting()) << "the running export is not touched";

    // Joins the bridge to the controller by hand, so the native progress call below reaches
    // updateProgress().
    f.bridge.onExportProgress = [&](double p) { f.edit->updateProgress(p); };
    f.native.callUi("updateExportProgress", EncodableValue(25.0));
    EXPECT_EQ(f.edit->exportProgress(), std::optional<double>(0.25)) << "a percentage from the native side";
    f.edit->showExportProgressModal();
    EXPECT_FALSE(f.edit->exportInBackground());
    f.edit->sendExportToBackground();
    EXPECT_TRUE(f.edit->exportInBackground());
    f.edit->showExportProgressModal();
    EXPECT_FALSE(f.edit->exportInBackground());

    auto cancel = f.edit->cancelExport();
    ASSERT_TRUE(await(cancel));
    // The cancel call has been answered, but the request flag stays up until the export itself
    // returns.
    EXPECT_TRUE(f.edit->exportCancelRequested());
    EXPECT_EQ(f.native.count("cancelExport"), 1u);
    EXPECT_TRUE(f.hasCrumb("export_cancel_requested"));

    held[0]->success(EncodableValue("/out/late.mov"));  // finished before the stop took effect
    ASSERT_TRUE(await(running));
    ASSERT_TRUE(running.result().ok());
    // A file that was finished anyway is kept and counts as exported, yet the earlier cancel
    // request still decides the cancelled flag and the trace status.
    EXPECT_EQ(running.result().value(), std::optional<std::string>("/out/late.mov"));
    EXPECT_TRUE(f.edit->hasExported());
    EXPECT_TRUE(f.edit->lastExportCancelled());
    EXPECT_EQ(f.traceStatus(), "cancelled");
    EXPECT_FALSE(f.edit->isExporting());
    // The request flag belongs to the running export and is reset with it, while
    // lastExportCancelled() outlives it to describe how it ended.
    EXPECT_FALSE(f.edit->exportCancelRequested());
    EXPECT_FALSE(f.edit->exportProgress());

    auto idle = f.edit->cancelExport();
    ASSERT_TRUE(await(idle));
    EXPECT_EQ(f.native.count("cancelExport"), 1u) << "no cancel without an export";
}

// hasExported() speaks for the attached recording, so attaching another one must clear it even
// though nothing else was done in between.
TEST(ExportFlow, ANewAttachForgetsTheExport) {
    ExportFlowFixture f;
    f.runExport();
    EXPECT_TRUE(f.edit->hasExported());
    f.edit->attachToRecording("rec_2", "/r2.mov");
    EXPECT_FALSE(f.edit->hasExported());
}
