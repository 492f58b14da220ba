#pragma once
// ExportCancelDialog: asks "Cancel Export" before an export is stopped. "Stop Export" gives
// true; "Keep Exporting" or a click outside gives false.
#include "App/app/infrastructure/async/task.h"

class QWidget;

namespace pelorin::app {

struct ExportCancelDialog {
    static Task<bool> show(QWidget* context);
};

}  // namespace pelorin::app
