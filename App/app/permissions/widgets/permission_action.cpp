#include "App/app/permissions/widgets/permission_action.h"

#include "App/app/infrastructure/error/global_error_handlers.h"

#include <stdexcept>

namespace pelorin::app {

namespace {
Task<void> reportFailure(Task<BridgeStatus> operation) {
    BridgeStatus status = co_await operation;
    if (!status) GlobalErrorHandlers::reportUncaught(std::make_exception_ptr(std::runtime_error(status.error().text())));
}
}  // namespace

void runPermissionAction(Task<BridgeStatus> operation) { reportFailure(std::move(operation)).detach(); }

}  // namespace pelorin::app
