#pragma once
// Argument maps for channel calls, built by plain functions so that no braced list sits
// inside a co_await expression (GCC cannot keep its backing array in a coroutine frame).
#include "Engine/EncodableValue.h"

#include <utility>

namespace pelorin::app {

inline engine::EncodableMap channelArgs(const char* key, engine::EncodableValue value) {
    engine::EncodableMap m;
    m.emplace_back(engine::EncodableValue(key), std::move(value));
    return m;
}

inline engine::EncodableMap channelArgs(const char* key1, engine::EncodableValue value1, const char* key2,
                                        engine::EncodableValue value2) {
    engine::EncodableMap m = channelArgs(key1, std::move(value1));
    m.emplace_back(engine::EncodableValue(key2), std::move(value2));
    return m;
}

}  // namespace pelorin::app
