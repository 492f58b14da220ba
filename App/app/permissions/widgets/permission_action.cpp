/*
 * Runs bridge operations as detached coroutines that wait for the status and act only on failure,
 * either by raising it to the global error handler or by showing a message.
 */
#include "App/app/permissions/widgets/permission_action.h"

#include "App/app/infrastructure/error/global_error_handlers.h"
#include "App/app/shell/platform_app.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_message_dialog.h"

#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace pelorin::app {

namespace {
Task<void> reportFailure(Task<BridgeStatus> operation) {
    BridgeStatus status = co_await operation;
    if (!status) GlobalErrorHandlers::reportUncaught(std::make_exception_ptr(std::runtime_error(status.error().text())));
}

// The task and the guarded pointer are taken by value because the coroutine outlives the call that
// started it.
Task<void> tellSettingsFailure(QPointer<QWidget> context, Task<BridgeStatus> operation) {
    BridgeStatus status = co_await operation;
    // The widget may have been destroyed during the wait; there is then no screen to show the
    // message over.
    if (status || !context) co_return;
    const AppLocalizations& l10n = PlatformApp::l10nOf(context);
    ui::showAppMessage(context, l10n.text("common.openSettings"), openSettingsFailureText(l10n, status.error()));
}
}  // namespace

void runPermissionAction(Task<BridgeStatus> operation) { reportFailure(std::move(operation)).detach(); }

void runOpenSettingsAction(QWidget* context, Task<BridgeStatus> operation) {
    tellSettingsFailure(QPointer<QWidget>(context), std::move(operation)).detach();
}

QString openSettingsFailureText(const AppLocalizations& l10n, const BridgeError& error) {
    QString why;
    // A known code gets a translated reason, otherwise a non-empty message is used, and the bare
    // code is the last resort.
    if (error.code() == "SETTINGS_UNAVAILABLE") why = l10n.text("notice.noSettingsPanel");
    else if (error.error.message && !error.error.message->empty()) why = QString::fromStdString(*error.error.message);
    else why = QString::fromStdString(error.code());
    return l10n.text("notice.openSystemSettingsFailed") + why;
}

}  // namespace pelorin::app
