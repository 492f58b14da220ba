/*
 * Feeds the toolbar from the home controllers. A change in one of the five connected sources runs
 * refresh, which computes each value anew, compares it with the copy in shown_ and calls the base
 * class setter only on a difference. The notice is picked from several competing sources by a
 * fixed order of precedence in noticePresentation. Callbacks handed to the toolbar hold plain
 * pointers to the actions or controllers, so these must outlive the toolbar's use of them.
 */
#include "App/app/home/toolbar/home_toolbar.h"

#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/core/devices/device_controller.h"


namespace pelorin::app {

namespace {

ToolbarMessageTone toneOf(HomeUiNoticeTone t) {
    switch (t) {
    case HomeUiNoticeTone::info: return ToolbarMessageTone::info;
    case HomeUiNoticeTone::success: return ToolbarMessageTone::success;
    case HomeUiNoticeTone::warning: return ToolbarMessageTone::warning;
    case HomeUiNoticeTone::error: return ToolbarMessageTone::error;
    }
    // Reached only by a value outside the enumerators; it falls back to the neutral tone.
    return ToolbarMessageTone::info;
}

std::optional<QString> text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

// Two absent notices are equal, an absent and a present one are not; only two present ones are
// compared by content.
bool sameNotice(const std::optional<ToolbarNoticePresentation>& a, const std::optional<ToolbarNoticePresentation>& b) {
    if (!a || !b) return !a && !b;
    return a->sameAs(*b);
}

}  // namespace

HomeToolbar::HomeToolbar(const QString& title, HomeActions& actions, QWidget* parent)
    : DesktopToolbar(parent), actions_(actions) {
    HomeScope& s = actions_.scope();
    for (ChangeNotifier* source : std::initializer_list<ChangeNotifier*>{
             &s.uiState, &s.devices, &s.overlay, &s.postProcessing, &s.recording})
        connect(source, &ChangeNotifier::changed, this, &HomeToolbar::refresh);
    setOnOpenSettings([this] { actions_.openSettings(this).detach(); });
    // Sets the texts and also runs the first refresh, so the toolbar shows the current state
    // without waiting for a change.
    retranslate(title);
}

const AppLocalizations& HomeToolbar::l10n() const { return PlatformApp::l10nOf(this); }

// Call again after a language change. Forgetting the shown notice makes refresh push it without a
// comparison, since its text was built in the former language.
void HomeToolbar::retranslate(const QString& title) {
    const AppLocalizations& t = l10n();
    setTitle(title);
    setTexts(t.text("home.recording"), t.text("home.stopIn"), t.text("home.export"), t.text("home.openAppSettings"),
             t.text("home.exporting"), t.text("home.showProgress"));
    // Mapped texts are in the language: redraw the notice.
    shown_.notice.reset();
    refresh();
}

// Every condition must hold: a preview that is ready, no recording, no processing under way or
// failed, and no export already running. As the result depends on several controllers, it is
// worked out again on each refresh.
bool HomeToolbar::exportAllowed() const {
    HomeScope& s = actions_.scope();
    const HomeExportState e = actions_.exportState();
    return s.recording.phase() == WorkflowPhase::previewReady && !s.recording.isRecording() &&
           !s.postProcessing.isProcessing() && !e.isExporting && !s.postProcessing.hasError();
}

// Needs the error, the path of the finished file and a visible preview shell; if one is absent
// there is no such notice.
std::optional<ToolbarNoticePresentation> HomeToolbar::keptAfterErrorPresentation() const {
    HomeScope& s = actions_.scope();
    const auto& state = s.recording.state();
    if (!state.keptAfterError || !state.finalizedRecordingPath || !s.recording.showPreviewShell()) return std::nullopt;
    RecordingController* rc = &s.recording;
    HomeActions* actions = &actions_;
    // Copied because the button may be pressed later, when the recording state no longer holds
    // this path.
    const std::string path = *state.finalizedRecordingPath;
    ToolbarNoticePresentation p;
    p.message = l10n().format("notice.recordingKept", {text(state.keptAfterError).value_or(QString()),
                                                       QString::fromStdString(path)});
    p.tone = ToolbarMessageTone::warning;
    p.action = ToolbarMessageAction{l10n().text("common.showInFolder"),
                                    [actions, path] { actions->revealSavedFile(path).detach(); }};
    p.onDismiss = [rc] { rc->dismissKeptAfterError(); };
    return p;
}

// Precedence runs from the kept recording, through a notice with a message, to an error code that
// has to be mapped to text. Each result carries a dismiss callback aimed at its own source, so
// closing one lets the next in line appear on a later refresh.
std::optional<ToolbarNoticePresentation> HomeToolbar::noticePresentation() const {
    HomeScope& s = actions_.scope();
    HomeUiState* ui = &s.uiState;
    const auto& notice = s.uiState.notice();
    // Why the recording stopped comes first; a warning that came with its preview (missing
    // cursor data) waits behind it. What the user does next (info, success, error) shows at once.
    auto kept = keptAfterErrorPresentation();
    // With a kept recording present, a warning waits and the kept notice shows, while a success
    // message goes ahead of it. A notice that has only an error code does not go ahead either.
    const bool noticeWaits = notice && notice->hasMessage() && notice->tone == HomeUiNoticeTone::warning;
    if (kept && (!notice || !notice->hasMessage() || noticeWaits)) return kept;
    if (notice && notice->hasMessage()) {
        ToolbarNoticePresentation p;
        p.message = notice->messageIn(l10n());
        p.tone = toneOf(notice->tone);
        if (notice->action) p.action = ToolbarMessageAction{notice->action->labelIn(l10n()), notice->action->onPressed};
        p.onDismiss = [ui] { ui->clearNotice(); };
        return p;
    }
    HomeActions* actions = &actions_;
    const auto& state = s.recording.state();
    auto openPane = [actions](const std::string& pane) { actions->openSystemSettings(pane).detach(); };
    HomeErrorPresentation mapped;
    // The first source with an error wins and the others are not looked at: the notice's code,
    // then recording, devices and overlay. With none of them set, mapped keeps no message and the
    // result is no notice.
    if (notice && notice->errorCode) {
        mapped = HomeErrorMapper::map(l10n(), notice->errorCode, openPane);
    } else if (state.hasError()) {
        mapped = HomeErrorMapper::mapWithDetail(l10n(), text(state.errorCode), text(state.errorMessage), openPane);
    } else if (s.devices.errorMessage()) {
        mapped = HomeErrorMapper::map(l10n(), text(s.devices.errorMessage()), openPane);
    } else if (s.overlay.errorMessage()) {
        mapped = HomeErrorMapper::map(l10n(), text(s.overlay.errorMessage()), openPane);
    }
    if (!mapped.message) return std::nullopt;
    ToolbarNoticePresentation p;
    p.message = *mapped.message;
    p.tone = ToolbarMessageTone::error;
    p.action = mapped.action;
    p.onDismiss = [actions] { actions->clearToolbarErrors(); };
    return p;
}

// Runs on every notification, whichever source sent it, so each block must cost little when
// nothing changed. shown_ is updated before the setter is called, and the blocks are independent
// of each other.
void HomeToolbar::refresh() {
    HomeScope& s = actions_.scope();
    RecordingController& rc = s.recording;
    const bool recording = rc.isRecording();
    const QString elapsed = recording ? rc.formattedElapsed() : QString();
    // The elapsed text counts only while recording. A clock going from 0:04 to 0:05 updates the
    // pill, while repeated refreshes within the same second do not.
    if (shown_.recording != recording || (recording && shown_.recordingLabel != elapsed)) {
        shown_.recording = recording;
        shown_.recordingLabel = elapsed;
        setRecording(recording, recording ? std::optional<QString>(elapsed) : std::nullopt);
    }
    const std::optional<QString> autoStop = rc.countdownText();
    if (shown_.autoStop != autoStop) {
        shown_.autoStop = autoStop;
        setAutoStopLabel(autoStop);
    }
    const bool allowed = exportAllowed();
    // The callback itself is the switch: an empty function makes the base class hide the button.
    if (shown_.exportAllowed != allowed) {
        shown_.exportAllowed = allowed;
        HomeActions* actions = &actions_;
        setOnExport(allowed ? std::function<void()>([this, actions] { actions->exportFromUi(this).detach(); })
                            : std::function<void()>());
    }
    auto notice = noticePresentation();
    if (!shown_.notice || !sameNotice(*shown_.notice, notice)) {
        shown_.notice = notice;
        setNotice(notice);
    }
    const HomeExportState e = actions_.exportState();
    if (shown_.exportState != e) {
        shown_.exportState = e;
        // An export in the foreground gets no status in the strip; the status appears only once
        // the export is in the background, and is removed when it ends or returns to the
        // foreground.
        if (e.isExporting && e.inBackground) {
            HomeActions* actions = &actions_;
            ToolbarExportStatusPresentation status{e.progress, e.cancelRequested, [actions] {
                                                       PelorinTelemetry::shared()
                                                           .addUiBreadcrumb("ui.export", "export_progress_modal_restored")
                                                           .detach();
                                                       if (actions->hooks().showExportProgressModal)
                                                           actions->hooks().showExportProgressModal();
                                                   }};
            setExportStatus(status);
        } else {
            setExportStatus(std::nullopt);
        }
    }
}

}  // namespace pelorin::app
