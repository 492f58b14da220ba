#pragma once
// The error that crosses a channel: an upper-case code, an optional message, optional details.
// Threads and ownership: a plain value type; use from any thread.
#include "Engine/EncodableValue.h"

#include <optional>
#include <string>

namespace pelorin::engine {

struct ChannelError {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;  // null when there are none
};

}  // namespace pelorin::engine
