#pragma once
// Runs a permission operation that nobody waits for. A failed request goes to the
// application's global error handling, as an uncaught error of the UI would; a settings page
// that could not be opened is told to the user in a message over the screen it was asked from.
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/bridge_result.h"

#include <QString>

class QWidget;

namespace pelorin::app {

class AppLocalizations;

void runPermissionAction(Task<BridgeStatus> operation);
void runOpenSettingsAction(QWidget* context, Task<BridgeStatus> operation);

// "Failed to open system settings: " and why, in the language shown.
QString openSettingsFailureText(const AppLocalizations& l10n, const BridgeError& error);

}  // namespace pelorin::app
