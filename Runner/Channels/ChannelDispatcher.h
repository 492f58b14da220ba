#pragma once
// The one handler of the UI-to-native direction of "com.pelorin/screen_recorder": finds the
// method in the table and runs its handler; an unknown name (case counts) is answered with the
// not-implemented marker and nothing else happens. Every call is answered once, at once or
// later from a completion; "relaunchApp" is never answered.
// Threads and ownership: main thread; keeps no state between calls.
#include "Engine/MethodChannel.h"

namespace pelorin { class MainWindow; }

namespace pelorin::channels {

void dispatchMethodCall(MainWindow& window, const engine::MethodCall& call, engine::ChannelReply reply);

}  // namespace pelorin::channels
