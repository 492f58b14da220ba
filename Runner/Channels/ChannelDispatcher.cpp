/*
 * Routes a call to the handler its method name selects.
 */
#include "Runner/Channels/ChannelDispatcher.h"

#include "Runner/Channels/MethodTable.h"

namespace pelorin::channels {

void dispatchMethodCall(MainWindow& window, const engine::MethodCall& call, engine::ChannelReply reply) {
    const MethodRow* row = findMethod(call.method);
    if (!row) return reply->notImplemented();
    // Lives on this stack frame, so a handler that answers later must not keep a reference to it.
    MethodContext context{window, call, ChannelArguments(call.arguments)};
    row->handler(context, std::move(reply));
}

}  // namespace pelorin::channels
