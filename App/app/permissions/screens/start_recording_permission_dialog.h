#pragma once
// The dialog a recording start shows when permissions are missing: the missing required
// permission (screen recording) and the missing optional ones, and the user's choice of
// giving up, granting them, or (only when nothing required is missing) recording without the
// features whose permission is missing. It cannot be dismissed by a click outside it.
// Threads and ownership: main thread; the dialog is a child of the context's window and
// deletes itself when closed.
#include "App/app/infrastructure/async/task.h"
#include "App/core/permissions/permission_models.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelorin::app {

class AppLocalizations;

class StartRecordingPermissionDialog {
public:
    using Decision = std::optional<StartRecordingPermissionDecision>;
    // Shows the dialog over `context`'s window; `done` gets the choice, or nothing when the
    // dialog was closed otherwise.
    static void open(QWidget* context, const RecordingStartPreflight& preflight, std::function<void(Decision)> done);
    static Task<Decision> show(QWidget* context, const RecordingStartPreflight& preflight);
    static QString labelFor(MissingPermissionKind kind, const AppLocalizations& texts);
};

}  // namespace pelorin::app
