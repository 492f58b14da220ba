/*
 * Connects the home screen to the export code through stored callables, so the actions and the
 * shell need not know the classes behind them. The hooks forward to the post-processing controller
 * and read its state afresh at each call, while the parts are factories that the shell runs with
 * its own parent widget.
 */
#include "App/app/home/export/export_screens.h"

#include "App/app/home/actions/home_actions.h"
#include "App/app/home/export/export_progress_dock.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/post_processing/sidebar/post_processing_sidebar_container.h"
#include "App/app/home/preview/close_unexported_recording_dialog.h"
#include "App/app/home/shell/home_shell.h"
#include "App/app/settings/settings_controller.h"

namespace pelorin::app {

void installExportScreens(HomeActionHooks& hooks, HomeShellParts& parts, PostProcessingController& post,
                          SettingsController& settings, RecordingController& recording) {
    // The lambdas run long after this function returns, so they copy plain pointers to the
    // controllers.
    auto* p = &post;
    hooks.exportState = [p] {
        // Filled by position: the order must match the fields of HomeExportState.
        return HomeExportState{p->isExporting(), p->exportInBackground(), p->exportProgress(),
                               p->exportCancelRequested()};
    };
    hooks.lastExportCancelled = [p] { return p->lastExportCancelled(); };
    hooks.showExportProgressModal = [p] { p->showExportProgressModal(); };
    hooks.exportCurrentRecording = [p](QWidget* context) { return p->exportCurrentRecording(context); };
    hooks.updateExportProgress = [p](double progress) { p->updateProgress(progress); };
    auto* s = &settings;
    auto* r = &recording;
    hooks.confirmCloseUnexported = [p, s](QWidget* context) {
        auto& workspace = s->workspace();
        // The callback switches the warning off in the workspace settings. Both the export flag
        // and the setting are read when the question comes up, not at installation.
        return confirmCloseUnexportedRecordingIfNeeded(
            context, [&workspace] { return workspace.updateWarnBeforeClosingUnexportedRecording(false); },
            p->hasExported(), workspace.warnBeforeClosingUnexportedRecording());
    };
    parts.postProcessingSidebar = [p, s, r](QWidget* parent) -> QWidget* {
        return new PostProcessingSidebarContainer(*s, *p, *r, parent);
    };
    parts.exportProgressDock = [p](QWidget* parent) -> QWidget* { return new ExportProgressDock(*p, parent); };
}

}  // namespace pelorin::app
