/*
 * Builds the callbacks and widget factories through which the home page reaches the controllers of
 * a HomeScope. An empty slot gets a default and a filled one is kept, with updatePreview following
 * whatever is decided for preview. The lambdas hold raw pointers to controllers, so those must
 * outlive the hooks, the parts and the widgets made from them. A preview is refreshed by two
 * routes: the shell pushes new state through updatePreview, and the player and post-processing
 * controllers trigger a refresh by their change signals.
 */
#include "App/app/home/home_page_parts.h"

#include "App/app/home/export/export_progress_dock.h"
#include "App/app/home/export/export_progress_modal.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/post_processing/sidebar/post_processing_sidebar_container.h"
#include "App/app/home/preview/close_unexported_recording_dialog.h"
#include "App/app/home/preview/inline_preview.h"
#include "App/app/home/preview/inline_preview_panel.h"
#include "App/app/home/preview/preview_overlay_controls.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/recording_options/recording_sidebar_container.h"
#include "App/app/home/timeline/timeline_bar.h"
#include "App/app/permissions/screens/start_recording_permission_dialog.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"

#include <QPointer>

namespace pelorin::app {

// The lambdas are stored in hooks and run after this call returns, so they capture pointers to the
// controllers and never the scope reference itself, which may be gone by then.
void fillHomeActionHooks(HomeActionHooks& hooks, const HomeScope& scope) {
    PostProcessingController* pp = &scope.postProcessing;
    WorkspaceSettingsController* workspace = &scope.app.settings.workspace();
    if (!hooks.askStartPermission)
        hooks.askStartPermission = [](QWidget* context, const RecordingStartPreflight& preflight) {
            return StartRecordingPermissionDialog::show(context, preflight);
        };
    if (!hooks.exportState)
        hooks.exportState = [pp] {
            // The values are read when the hook is called, so each result is a snapshot and a
            // caller must ask again to see progress move.
            return HomeExportState{pp->isExporting(), pp->exportInBackground(), pp->exportProgress(),
                                   pp->exportCancelRequested()};
        };
    if (!hooks.lastExportCancelled) hooks.lastExportCancelled = [pp] { return pp->lastExportCancelled(); };
    if (!hooks.exportCurrentRecording)
        hooks.exportCurrentRecording = [pp](QWidget* context) { return pp->exportCurrentRecording(context); };
    if (!hooks.updateExportProgress) hooks.updateExportProgress = [pp](double p) { pp->updateProgress(p); };
    if (!hooks.showExportProgressModal) hooks.showExportProgressModal = [pp] { pp->showExportProgressModal(); };
    if (!hooks.confirmCloseUnexported)
        hooks.confirmCloseUnexported = [pp, workspace](QWidget* context) {
            // Both hasExported and the warning preference are read at the moment of closing, not
            // when the hook is filled. The inner lambda switches that preference off, and is only
            // handed over here, not run.
            return confirmCloseUnexportedRecordingIfNeeded(
                context, [workspace] { return workspace->updateWarnBeforeClosingUnexportedRecording(false); },
                pp->hasExported(), workspace->warnBeforeClosingUnexportedRecording());
        };
}

namespace {

// The preview of one session: the inline panel under the play/pause overlay, kept in step
// with the workflow (through the shell) and with the player.
class SessionPreview : public PreviewWithOverlayControls {
public:
    // The base class starts with empty params because state_ and player_ are not yet set at that
    // point; the closing sync supplies the real ones. Both connections have this widget as
    // receiver, so Qt drops them when it is destroyed.
    SessionPreview(InlinePreviewPanel* panel, PlayerController& player, PostProcessingController& pp,
                   const HomePreviewState& state, QWidget* parent)
        : PreviewWithOverlayControls(panel, {}, parent), panel_(panel), player_(player), state_(state) {
        setObjectName(QStringLiteral("home_preview"));
        connect(&player, &ChangeNotifier::changed, this, &SessionPreview::sync);
        connect(&pp, &ChangeNotifier::changed, this, &SessionPreview::sync);
        sync();
    }
    // state_ must be stored before sync, which takes showControls from it. Two separate sets of
    // params are renewed: the panel's own here, and those of the overlay controls inside sync.
    void setState(const HomePreviewState& state, InlinePreviewPanel::Params params) {
        state_ = state;
        panel_->setParams(std::move(params));
        sync();
    }

private:
    // Rebuilds the overlay params in full from the player and state_, so it can run after any
    // change and in any order. One flag feeds both showControls and interactive, so the two cannot
    // disagree.
    void sync() {
        PlayerController* player = &player_;
        Params p;
        p.isPlaying = player_.isPlaying();
        p.showControls = state_.showControls;
        p.interactive = state_.showControls;
        // Captures the player and not this widget, so the callback does not depend on the widget's
        // lifetime. The tasks are detached because nobody here waits for them.
        p.onTogglePlayback = [player](bool play) {
            if (play) player->play().detach();
            else player->pause().detach();
        };
        setParams(std::move(p));
    }

    InlinePreviewPanel* panel_;
    PlayerController& player_;
    HomePreviewState state_;
};

// Shared by the factory and by updatePreview, so a new state never loses the callbacks. The page
// is held as a QPointer, which reads as null once the page is destroyed instead of dangling.
InlinePreviewPanel::Params panelParams(const HomePreviewState& state, RecordingController* rc, HomeActions* actions,
                                       QPointer<QWidget> page) {
    InlinePreviewPanel::Params p;
    p.previewPath = state.path;
    p.onHostMounted = [rc] { rc->handlePreviewHostMounted().detach(); };
    p.showLoadingOverlay = state.loadingOverlay;
    p.surfaceVisible = state.surfaceVisible;
    p.onClosePreview = [actions, page] { actions->closePreview(page).detach(); };
    return p;
}

}  // namespace

// The factories capture with [=], which would copy the object behind a reference parameter.
// Everything they use is therefore first turned into a local pointer.
void fillHomeShellParts(HomeShellParts& parts, const HomeScope& scope, HomeActions& actions, QWidget* page,
                        StoreOpener openStore) {
    RecordingController* rc = &scope.recording;
    DeviceController* devices = &scope.devices;
    OverlayController* overlay = &scope.overlay;
    HomeUiState* ui = &scope.uiState;
    SettingsController* settings = &scope.app.settings;
    PlayerController* player = &scope.player;
    PostProcessingController* pp = &scope.postProcessing;
    HomeActions* a = &actions;
    QPointer<QWidget> context(page);
    if (!parts.recordingOptions)
        parts.recordingOptions = [=](QWidget* parent) -> QWidget* {
            RecordingOptionsDeps deps{*rc, *devices, *overlay, *ui, *settings,
                                      [a](DisplayTargetMode mode) { a->setDisplayTargetMode(mode).detach(); }, openStore};
            return new RecordingSidebarContainer(std::move(deps), parent);
        };
    if (!parts.postProcessingSidebar)
        parts.postProcessingSidebar = [=](QWidget* parent) -> QWidget* {
            auto* sidebar = new PostProcessingSidebarContainer(*settings, *pp, *rc, parent);
            // The sidebar is the context object of this connection, so deleting it also ends the
            // connection and the captured pointer is not used afterwards.
            QObject::connect(rc, &ChangeNotifier::changed, sidebar, [sidebar, rc] { sidebar->setRecording(rc->isRecording()); });
            return sidebar;
        };
    // The two slots go together, since updatePreview understands only the SessionPreview that this
    // factory makes. A caller that sets its own preview must therefore also set its own
    // updatePreview.
    if (!parts.preview) {
        parts.preview = [=](const QString& key, const HomePreviewState& state, QWidget* parent) -> QWidget* {
            auto* panel = new InlinePreviewPanel(*player, ui, [a] { a->openSaveFolder().detach(); },
                                                 panelParams(state, rc, a, context));
            // The key names the inner panel, while the widget returned is named home_preview, so a
            // lookup by key finds the panel and not its wrapper.
            panel->setObjectName(key);
            return new SessionPreview(panel, *player, *pp, state, parent);
        };
        parts.updatePreview = [=](QWidget* preview, const HomePreviewState& state) {
            // A null pointer or a widget of another type fails the cast and is left alone.
            if (auto* p = dynamic_cast<SessionPreview*>(preview)) p->setState(state, panelParams(state, rc, a, context));
        };
    }
    if (!parts.timelineBar)
        parts.timelineBar = [=](QWidget* parent) -> QWidget* {
            auto* bar = new TimelineBar(*player, [a, context] { a->closePreview(context).detach(); }, parent);
            bar->setObjectName(QStringLiteral("timeline_bar"));
            return bar;
        };
    if (!parts.exportProgressDock)
        parts.exportProgressDock = [=](QWidget* parent) -> QWidget* { return new ExportProgressDock(*pp, parent); };
}

}  // namespace pelorin::app
