// The export operations of PostProcessingController: dialog, native "exportVideo", progress,
// cancel, background and the export trace.
#include "App/app/config/build_config.h"
#include "App/app/home/export/export_file_dialog.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/core/export/flow/export_flow_rules.h"
#include "Frameworks/Foundation/XdgDirs.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

namespace pelorin::app {

namespace {

constexpr const char* kCategory = "PostProcessing";
using crashreport::SpanStatus;

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }
std::string trimmedLower(const std::string& s) { return QString::fromStdString(s).trimmed().toLower().toStdString(); }

engine::EncodableValue optionalText(const std::optional<std::string>& v) {
    return v ? engine::EncodableValue(*v) : engine::EncodableValue();
}

// The folder exports go to when none was chosen, with the home folder written as "~".
QString defaultSaveFolderText() {
    // With no videos folder reported, the path is built under the home folder instead, so the
    // label still names a full folder.
    std::string videos = foundation::XdgDirs::videosDir();
    if (videos.empty()) videos = foundation::XdgDirs::home() + "/Videos";
    QString folder = QString::fromStdString(videos + "/Pelorin");
    const QString home = QString::fromStdString(foundation::XdgDirs::home());
    // The slash added to home keeps a sibling folder from matching: with home "/home/a",
    // "/home/a/Videos/Pelorin" becomes "~/Videos/Pelorin", while "/home/ab/Pelorin" stays whole.
    if (!home.isEmpty() && (folder == home || folder.startsWith(home + "/"))) folder = "~" + folder.mid(home.size());
    return folder;
}

// An empty path held as a success value: the export ended without a file, but without an error to
// show either. Failures travel as a BridgeError in the same result type.
PostProcessingController::ExportResult nothingExported() { return std::optional<std::string>(); }

}  // namespace

ExportFileDialogInput PostProcessingController::exportDialogInput(QWidget* context) {
    auto& exports = settings_.exportSettings();
    auto& workspace = settings_.workspace();
    ExportFileDialogInput input;
    input.initialFileName =
        defaultExportFileName(trimmedLower(exports.exportFormat()), QDateTime::currentDateTime(), BuildConfig::isDev());
    const auto& l10n = PlatformApp::l10nOf(context);
    // A folder the user chose is shown by its own path; without one, the label puts the default
    // folder into a translated text.
    input.folderLabel = (workspace.saveFolderPath() ? l10n.isolate(QString::fromStdString(*workspace.saveFolderPath()))
                                                    : l10n.format("exportFlow.defaultFolder", {defaultSaveFolderText()}))
                            .toStdString();
    input.initialResolution = defaults().resolutionPreset();
    input.initialFormat = exports.exportFormatType();
    input.initialCodec = exports.exportCodecType();
    input.initialBitrate = exports.exportBitrateType();
    // The workspace settings are captured by reference, so they must outlive the dialog that calls
    // this.
    input.chooseFolder = [&workspace] { return workspace.chooseSaveFolderPath(); };
    return input;
}

// Writes back just the choices that differ from the stored ones, one after the other. exportArgs
// takes resolution, format, codec and bitrate from the settings and not from the dialog's result,
// so this has to finish before the arguments are built.
Task<void> PostProcessingController::storeExportChoices(const ExportFileDialogResult& choice) {
    if (choice.resolutionPreset != defaults().resolutionPreset()) setResolutionPreset(choice.resolutionPreset);
    auto& exports = settings_.exportSettings();
    if (wireText(choice.format) != exports.exportFormat()) co_await exports.updateExportFormat(wireText(choice.format));
    if (wireText(choice.codec) != exports.exportCodec()) co_await exports.updateExportCodec(wireText(choice.codec));
    if (wireText(choice.bitrate) != exports.exportBitrate())
        co_await exports.updateExportBitrate(wireText(choice.bitrate));
}

// Builds the argument map for the native "exportVideo" call. Only the file name and the folder
// override come from the dialog's choice; the rest is read from the settings and the controller at
// the moment of the call. reportExportFailure looks values up by these same key names, so a
// renamed key must be changed there too.
engine::EncodableValue PostProcessingController::exportArgs(const ExportFileDialogResult& choice) const {
    auto& exports = settings_.exportSettings();
    engine::EncodableMap m;
    m.emplace_back("layoutPreset", wireText(defaults().layoutPreset()));
    m.emplace_back("resolutionPreset", wireText(defaults().resolutionPreset()));
    m.emplace_back("fitMode", wireText(defaults().fitMode()));
    m.emplace_back("path", optionalText(recordingPath_));
    appendEditState(m);
    m.emplace_back("autoNormalizeOnExport", engine::EncodableValue(defaults().postAutoNormalizeEnabled()));
    m.emplace_back("targetLoudnessDbfs", engine::EncodableValue(defaults().postTargetLoudnessDbfs()));
    m.emplace_back("filename", trimmed(choice.filename));
    m.emplace_back("directoryOverride", optionalText(choice.directoryOverride));
    m.emplace_back("sessionId", optionalText(sessionId_));
    m.emplace_back("format", exports.exportFormat());
    m.emplace_back("codec", exports.exportCodec());
    m.emplace_back("bitrate", exports.exportBitrate());
    return engine::EncodableValue(std::move(m));
}

// Runs one export from dialog to native reply. The result is a path when a file was written, an
// empty optional when nothing was exported or the user cancelled, and a BridgeError when the
// export failed. Once isExporting_ is set, each way out goes through endExport unless the
// controller itself is gone.
Task<PostProcessingController::ExportResult> PostProcessingController::exportCurrentRecording(QWidget* context) {
    lastExportCancelled_ = false;
    if (isExporting_) {
        co_await telemetry_.addUiBreadcrumb("ui.export", "export_duplicate_start_blocked");
        co_return nothingExported();
    }
    if (!recordingPath_) co_return nothingExported();

    // The controller can be destroyed during any wait below, so self is tested after a co_await
    // before a member is touched again.
    QPointer<PostProcessingController> self(this);
    // An opener set in exportDialog_ takes the place of the real dialog.
    auto open = exportDialog_ ? exportDialog_ : ExportDialogOpener(&ExportFileDialog::show);
    auto choice = co_await open(context, exportDialogInput(context));
    // A dismissed dialog and a name of nothing but spaces both end here, before any choice is
    // stored.
    if (!self || !choice || trimmed(choice->filename).empty()) co_return nothingExported();
    // The recording may have been closed, or another export started, while the dialog was open.
    if (!recordingPath_ || isExporting_) co_return nothingExported();
    co_await storeExportChoices(*choice);
    // Storing the choices can suspend as well, so the conditions are tested again. Nothing
    // suspends between this test and setting isExporting_, so of two calls that got this far only
    // the first goes on.
    if (!self || !recordingPath_ || isExporting_) co_return nothingExported();

    // State left by the previous export is cleared together with raising the flag, and listeners
    // are told before the slower steps start.
    isExporting_ = true;
    lastExportCancelled_ = false;
    exportCancelRequested_ = false;
    exportInBackground_ = false;
    exportProgress_.reset();
    notifyListeners();

    const bool normalize = defaults().postAutoNormalizeEnabled();
    const double target = defaults().postTargetLoudnessDbfs();
    // Emptied first, so that the previous export's diagnostics are not around while the new ones
    // load.
    exportDiagnostics_ = CaptureDiagnostics{};
    auto diagnostics = co_await telemetry_.loadCaptureDiagnostics(bridge_);
    if (!self) co_return nothingExported();
    exportDiagnostics_ = diagnostics;

    auto& exports = settings_.exportSettings();
    exportTrace_.start(telemetry_.client(),
                       {wireText(defaults().layoutPreset()), wireText(defaults().resolutionPreset()),
                        exports.exportFormat(), exports.exportCodec(), exports.exportBitrate(), audioGainDb_,
                        audioVolumePercent_, normalize, target, exportDiagnostics_});
    const auto args = exportArgs(*choice);
    // Opened after the arguments are built and right before the call, so the span covers the
    // native work and not the preparation.
    exportTrace_.startNativeCallSpan();
    auto reply = co_await bridge_.invokeMethod("exportVideo", args);
    // No endExport here: the flags and the trace it would touch went away with the controller.
    if (!self) co_return nothingExported();

    SpanStatus status = SpanStatus::ok;
    ExportResult result = nothingExported();
    if (reply) {
        if (exportCancelRequested_) {
            status = SpanStatus::cancelled;
            lastExportCancelled_ = true;
        }
        // A path counts even when a cancel was requested: if the file was finished before the
        // cancel took hold, it is returned and hasExported_ is set, while the trace still says
        // cancelled. No path and no cancel request is recorded as aborted.
        if (auto path = reply.value().asString()) {
            Log::i(kCategory, "Export completed successfully");
            hasExported_ = true;
            result = std::optional<std::string>(*path);
        } else if (!exportCancelRequested_) {
            status = SpanStatus::aborted;
        }
    } else {
        const BridgeError& error = reply.error();
        // A channel error is judged by its own error value together with the cancel flag. Other
        // errors count as a cancel when one was requested or when their text reads like one.
        const bool cancelled = error.isChannelError()
                                   ? isExportCancellation(error.error, exportCancelRequested_)
                                   : exportCancelRequested_ || isLikelyCancellationMessage(error.text());
        if (cancelled) {
            lastExportCancelled_ = true;
            status = SpanStatus::cancelled;
        } else {
            status = error.isChannelError() ? statusForExportError(error.error, false) : SpanStatus::internalError;
            Log::e(kCategory, "Export failed: " + error.text());
            // isExporting_ stays set while the report is sent, so no new export can start until
            // endExport has run.
            co_await reportExportFailure(error, args);
            // The error lives in the reply held by this coroutine, so it can still be returned
            // after the controller is gone.
            if (!self) co_return ExportResult(error);
            result = ExportResult(error);
        }
    }
    endExport(status);
    co_return result;
}

// Sends the failure with a chosen part of the export arguments. Keys missing from the map are
// skipped, and the recording's path, the file name and the session id are not among those copied.
Task<void> PostProcessingController::reportExportFailure(const BridgeError& error, const engine::EncodableValue& args) {
    Json data = Json::object();
    for (const char* key : {"layoutPreset", "resolutionPreset", "fitMode", "format", "codec", "bitrate", "audioGainDb",
                            "audioVolumePercent", "autoNormalizeOnExport", "targetLoudnessDbfs", "directoryOverride"})
        if (auto v = args.find(key)) data[key] = encodableToJson(*v);
    if (exportDiagnostics_.backend && !exportDiagnostics_.backend->empty())
        data["backend"] = *exportDiagnostics_.backend;
    if (auto free = exportDiagnostics_.freeSpace()) data["diskFreeBytes"] = *free;
    co_await telemetry_.captureError(error, std::nullopt, "exportVideo", data);
}

// The single place where a started export is closed: it finishes the trace, clears the flags and
// progress, then notifies once, so listeners see the whole change together.
void PostProcessingController::endExport(SpanStatus status) {
    // Has to come before the cancel flag is cleared below. Only ok is turned into cancelled; an
    // error status is kept.
    if (exportCancelRequested_ && status == SpanStatus::ok) status = SpanStatus::cancelled;
    exportTrace_.finish(status);
    isExporting_ = false;
    exportCancelRequested_ = false;
    exportInBackground_ = false;
    exportProgress_.reset();
    notifyListeners();
}

// Only asks for the cancel. The export stays marked as running until exportCurrentRecording gets
// its native reply, reads the flag and calls endExport.
Task<void> PostProcessingController::cancelExport() {
    if (!isExporting_) co_return;
    // Set before the waits below, because the export's reply may arrive during them and must
    // already find the request.
    exportCancelRequested_ = true;
    notifyListeners();
    QPointer<PostProcessingController> self(this);
    co_await telemetry_.addUiBreadcrumb("ui.export", "export_cancel_requested");
    if (!self) co_return;
    auto reply = co_await bridge_.invokeMethod("cancelExport");
    // A failed cancel call is just logged; the request flag stays set until the export ends.
    if (!reply) Log::e(kCategory, "Error cancelling export: " + reply.error().text());
}

// Changes only how the export is presented; the native work goes on untouched. Does nothing when
// no export runs or it is already in the background.
void PostProcessingController::sendExportToBackground() {
    if (!isExporting_ || exportInBackground_) return;
    exportInBackground_ = true;
    notifyListeners();
}

void PostProcessingController::showExportProgressModal() {
    if (!isExporting_ || !exportInBackground_) return;
    exportInBackground_ = false;
    notifyListeners();
}

void PostProcessingController::updateProgress(double reported) {
    auto fraction = exportProgressFraction(reported);
    // A report that yields no fraction leaves the last shown progress in place.
    if (!fraction) return;
    exportProgress_ = fraction;
    notifyListeners();
}

}  // namespace pelorin::app
