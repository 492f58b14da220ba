#pragma once
// The one table of the UI-to-native methods of "com.pelorin/screen_recorder": each name with
// the handler that reads its arguments and answers it. Two names share a handler
// ("previewPeekTo" is "previewSeekTo", "setPreRecordingBarVisible" is
// "setPreRecordingBarEnabled"). Names are matched exactly, case included.
//
// Threads and ownership: constant data; handlers run on the main thread.
#include "Engine/MethodChannel.h"
#include "Runner/Channels/ChannelArguments.h"

#include <span>
#include <string_view>

namespace pelorin { class MainWindow; }

namespace pelorin::channels {

// What a handler works with: the window that owns the channel, and the call's arguments.
struct MethodContext {
    MainWindow& window;
    const engine::MethodCall& call;
    ChannelArguments args;
};

using MethodHandler = void (*)(MethodContext& context, engine::ChannelReply reply);

struct MethodRow {
    std::string_view name;
    MethodHandler handler;
};

std::span<const MethodRow> methodTable();
// The row of `name`, or nullptr.
const MethodRow* findMethod(std::string_view name);

}  // namespace pelorin::channels
