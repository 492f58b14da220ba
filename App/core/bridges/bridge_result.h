#pragma once
// What a channel call answers the UI: a value, or a BridgeError that says why not (a native
// ChannelError, a method the native side does not implement, a reply of the wrong shape, or
// no answer in time).
// Threads and ownership: plain value types.
#include "Engine/ChannelError.h"
#include "Engine/EncodableValue.h"

#include <string>
#include <utility>
#include <variant>

namespace pelorin::app {

struct BridgeError {
    enum class Kind { channel, notImplemented, badReply, timeout };
    Kind kind = Kind::channel;
    engine::ChannelError error;  // code/message/details of a native error; a code of ours otherwise

    static BridgeError channel(engine::ChannelError e) { return {Kind::channel, std::move(e)}; }
    static BridgeError notImplemented(const std::string& method) {
        return {Kind::notImplemented, {"MISSING_PLUGIN", "No implementation found for method " + method, {}}};
    }
    static BridgeError badReply(const std::string& what) { return {Kind::badReply, {"BAD_REPLY", what, {}}}; }
    static BridgeError timeout(const std::string& method) {
        return {Kind::timeout, {"TIMEOUT", method + " did not answer in time", {}}};
    }
    bool isChannelError() const { return kind == Kind::channel; }
    const std::string& code() const { return error.code; }
    // "ChannelError(CODE, message, details)" style text for logs.
    std::string text() const;
};

template <class T>
class BridgeResult {
public:
    BridgeResult(T value) : v_(std::move(value)) {}
    BridgeResult(BridgeError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const BridgeError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, BridgeError> v_;
};

using BridgeStatus = BridgeResult<std::monostate>;
inline BridgeStatus bridgeOk() { return std::monostate{}; }

}  // namespace pelorin::app
