/*
 * Stands up the export path for a test and drives it to its end. The constructor starts the crash
 * client, loads the preferences, installs the native answers and the dialog opener, then attaches
 * a recording. A test changes the dialog answer or a native answer before it calls runExport(),
 * since both are read while the export runs. What happened is then read from the recorded native
 * calls, the dialog inputs and the client's last transaction.
 */
#pragma once
// A post-processing controller over the real channels, ready to export: a native stub answers
// the calls, the export dialog is replaced by a scripted answer, and every trace is sampled.
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/preview/player_controller.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>

namespace pelorin::test {

// Members stand in dependency order, as each initializer uses the ones above it. The dialog opener
// captures this, so the object must stay where it was built.
struct ExportFlowFixture {
    NativeStub native;
    app::NativeBridge bridge{native.uiMessenger()};
    std::string storePath = freshStorePath("exportflow");
    app::SettingsController settings{bridge, storeOpener(storePath)};
    crashreport::CrashReportClient client;
    app::PelorinTelemetry telemetry{client};
    app::PlayerController player{bridge};
    std::unique_ptr<app::PostProcessingController> edit;
    // What the scripted dialog answers, and what it was opened with.
    std::optional<app::ExportFileDialogResult> dialogAnswer;
    std::vector<app::ExportFileDialogInput> dialogInputs;

    ExportFlowFixture() {
        crashreport::Options o;
        o.outboxFolder = tempFile("exportflow", "outbox");
        o.tracesSampleRate = 1.0;
        client.init(o);
        auto loading = settings.loadPreferences();
        EXPECT_TRUE(await(loading));
        native.answers["processVideo"] = Answer::of(EncodableValue("/processed.mov"));
        native.answers["exportVideo"] = Answer::of(EncodableValue("/out/clip.mov"));
        edit = std::make_unique<app::PostProcessingController>(bridge, player, settings, telemetry);
        edit->setExportDialogOpener([this](QWidget*, app::ExportFileDialogInput input) {
            dialogInputs.push_back(input);
            return app::Task<std::optional<app::ExportFileDialogResult>>::ready(dialogAnswer);
        });
        // Repeats the stored resolution, so an unmodified export triggers no recomposition.
        dialogAnswer = app::ExportFileDialogResult{"My clip", std::nullopt, settings.postProcessing().resolutionPreset(),
                                                   app::ExportFormat::mov, app::ExportCodec::hevc,
                                                   app::ExportBitratePreset::autoBitrate};
        edit->attachToRecording("rec_1", "/r.mov");
        // Drops the calls made during setup, so a test's counts start at zero.
        native.calls.clear();
    }

    // Runs one export to its end and gives its result.
    app::PostProcessingController::ExportResult runExport() {
        auto task = edit->exportCurrentRecording(nullptr);
        EXPECT_TRUE(await(task));
        return task.result();
    }
    // Needs a finished export: the optional is dereferenced unchecked, and spanStatus() also needs
    // at least one span.
    const crashreport::Json& trace() const { return *client.lastTransaction(); }
    std::string traceStatus() const { return trace()["trace"]["status"].get<std::string>(); }
    std::string spanStatus() const { return trace()["spans"][0]["status"].get<std::string>(); }
    bool hasCrumb(const std::string& message) const {
        for (const auto& b : client.breadcrumbs())
            if (b.category == "ui.export" && b.message == message) return true;
        return false;
    }
};

}  // namespace pelorin::test
