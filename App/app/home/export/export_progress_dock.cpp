/*
 * Mirrors the controller's export state into at most one modal. A change signal leads to
 * rebuild(), which compares a snapshot with the last one, then creates, updates or deletes the
 * modal. The modal's buttons call back into the controller, and the resulting state returns here
 * through the next change signal.
 */
#include "App/app/home/export/export_progress_dock.h"

#include "App/app/home/export/export_cancel_dialog.h"
#include "App/app/home/export/export_progress_modal.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/ui/platform/widgets/app_dialog.h"

namespace pelorin::app {

ExportProgressDock::ExportProgressDock(PostProcessingController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("export_progress_dock"));
    setFixedSize(0, 0);
    connect(&controller_, &ChangeNotifier::changed, this, &ExportProgressDock::rebuild);
    rebuild();
}

ExportProgressDock::~ExportProgressDock() { delete modal_.data(); }

void ExportProgressDock::rebuild() {
    const Shown now{controller_.exportCancelRequested(), controller_.isExporting(), controller_.exportInBackground(),
                    controller_.exportProgress()};
    // Signals that leave these four values as they were stop here, so unrelated controller changes
    // don't touch the modal.
    if (shown_ && *shown_ == now) return;
    shown_ = now;
    if (!now.isExporting && confirmation_ && !confirmation_->isClosed()) confirmation_->finish(std::nullopt);
    if (!now.isExporting || now.inBackground) {
        // The QPointer clears itself on deletion, so a later run in front finds null and builds a
        // new modal.
        delete modal_.data();
        return;
    }
    if (!modal_) {
        modal_ = new ExportProgressModal(
            this,
            [this] {
                controller_.telemetry().addUiBreadcrumb("ui.export", "export_run_in_background").detach();
                controller_.sendExportToBackground();
            },
            [this] { stop(); });
        modal_->present();
    }
    modal_->setState(now.progress, now.cancelRequested);
}

void ExportProgressDock::stop() {
    QPointer<ExportProgressDock> self(this);
    auto confirmed = ExportCancelDialog::show(this, &confirmation_);
    // The answer can arrive after the dock has gone, so self is tested before its controller is
    // reached.
    confirmed.then([self, confirmed] {
        if (self && confirmed.result()) self->controller_.cancelExport().detach();
    });
}

}  // namespace pelorin::app
