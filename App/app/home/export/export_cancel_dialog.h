#pragma once
// ExportCancelDialog: asks "Cancel Export" before an export is stopped. "Stop Export" gives
// true; "Keep Exporting", a click outside or a close from outside gives false.
#include "App/app/infrastructure/async/task.h"

#include <QPointer>

class QWidget;

namespace pelorin::ui { class AppDialog; }

namespace pelorin::app {

struct ExportCancelDialog {
    // `shown`, when given, gets the open dialog (so that its owner can close it).
    static Task<bool> show(QWidget* context, QPointer<ui::AppDialog>* shown = nullptr);
};

}  // namespace pelorin::app
