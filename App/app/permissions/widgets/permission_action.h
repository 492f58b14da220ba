#pragma once
// Runs a permission operation that nobody waits for; a failed channel call goes to the
// application's global error handling, as an uncaught error of the UI would.
#include "App/app/infrastructure/async/task.h"
#include "App/core/bridges/bridge_result.h"

namespace pelorin::app {

void runPermissionAction(Task<BridgeStatus> operation);

}  // namespace pelorin::app
