/*
 * Turns the callback of a confirm dialog into an awaitable bool. The callback holds its own copy
 * of the promise, so it can still resolve the task after show() has returned.
 */
#include "App/app/home/export/export_cancel_dialog.h"

#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_dialog.h"

namespace pelorin::app {

Task<bool> ExportCancelDialog::show(QWidget* context, QPointer<ui::AppDialog>* shown) {
    Promise<bool> promise;
    const auto& l10n = PlatformApp::l10nOf(context);
    ui::AppDialog* dialog = ui::AppDialog::confirm(
        context, l10n.text("export.stop"), l10n.text("export.keepExporting"), l10n.text("export.confirmStop"),
        l10n.text("export.cancel"), [promise](bool stop) { promise.resolve(stop); }, false, true);
    if (shown) *shown = dialog;
    return promise.task();
}

}  // namespace pelorin::app
