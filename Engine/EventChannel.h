#pragma once
// Event channels: a stream of events from the side that owns a StreamHandler (the native
// host) to the side that listens (the App UI).
//
// Wire protocol (the toolkit's): the listening side sends the method calls "listen" and
// "cancel" (with optional arguments) on the channel's name; the streaming side answers
// them and sends each event as a message on the same name: a success envelope for an
// event, an error envelope for an error event, an empty message for the end of the stream.
//
// Streaming side: setStreamHandler() installs the handler. On "listen" it calls
// onListen(arguments, sink) (when a stream is already active, onCancel(null) first) and
// answers the call with null or the ChannelError onListen returned; on "cancel" it
// deactivates the sink and calls onCancel(arguments) ("cancel" with no active stream is
// answered with the error "error"/"No active stream to cancel"). A sink used after cancel,
// after a new listen replaced it, or after endOfStream does nothing. There is no queue:
// an event sent while nobody listens is dropped. An event the codec refuses (nested too
// deeply) is sent as the error event "ENCODE_ERROR" instead.
//
// Listening side: receiveBroadcastStream() installs a message handler for the events,
// sends "listen", and returns an EventSubscription whose cancel() removes the handler and
// sends "cancel". Events arriving when no subscription is active are dropped.
//
// Threads: all of this runs on the main thread (the messenger delivers there). EventSink
// may also be called from another thread — its state is atomic and sending only posts — but
// the host's convention is to use sinks on the main thread.
// Ownership: the channel is a light handle; the messenger keeps the installed handlers
// (and through them the StreamHandler, shared) until they are cleared or replaced. The
// codec must outlive them (the standard codec lives for the process).
#include "Engine/BinaryMessenger.h"
#include "Engine/ChannelError.h"
#include "Engine/StandardCodec.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin::engine {

// Pushes events of one listen session to the listening side.
class EventSink {
public:
    struct State;  // shared with the channel's handler, which deactivates it
    explicit EventSink(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void success(const EncodableValue& event = EncodableValue());
    void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
               const EncodableValue& details = EncodableValue());
    void error(const ChannelError& error) { this->error(error.code, error.message, error.details); }
    void endOfStream();
    // False once cancelled, replaced by a newer listen, or ended.
    bool active() const;

private:
    void sendEncodeError(const Error& why);
    std::shared_ptr<State> state_;
};

class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // The listening side started listening; keep `events` to send. A returned error is the
    // answer to "listen".
    virtual std::optional<ChannelError> onListen(const EncodableValue& arguments, std::unique_ptr<EventSink> events) = 0;
    // The listening side cancelled; the sink is already inactive.
    virtual std::optional<ChannelError> onCancel(const EncodableValue& arguments) = 0;
};

// A StreamHandler made of two callbacks (an empty callback does nothing).
class StreamHandlerFunctions final : public StreamHandler {
public:
    using ListenFn = std::function<std::optional<ChannelError>(const EncodableValue&, std::unique_ptr<EventSink>)>;
    using CancelFn = std::function<std::optional<ChannelError>(const EncodableValue&)>;
    StreamHandlerFunctions(ListenFn onListen, CancelFn onCancel)
        : listen_(std::move(onListen)), cancel_(std::move(onCancel)) {}
    std::optional<ChannelError> onListen(const EncodableValue& a, std::unique_ptr<EventSink> s) override {
        return listen_ ? listen_(a, std::move(s)) : std::nullopt;
    }
    std::optional<ChannelError> onCancel(const EncodableValue& a) override {
        return cancel_ ? cancel_(a) : std::nullopt;
    }

private:
    ListenFn listen_;
    CancelFn cancel_;
};

// The listening side's handle on one listen session.
class EventSubscription {
public:
    struct State;
    explicit EventSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Stops delivery at once and sends "cancel" (with `arguments`). Idempotent.
    void cancel(const EncodableValue& arguments = EncodableValue());
    // False after cancel() or once the stream ended.
    bool active() const;

private:
    std::shared_ptr<State> state_;
};

// What the listening side does with the stream's messages; empty callbacks ignore them.
struct EventStreamCallbacks {
    std::function<void(const EncodableValue& event)> onEvent;
    std::function<void(const ChannelError& error)> onError;  // error events and a failed "listen"
    std::function<void()> onDone;                            // end of stream
};

class EventChannel {
public:
    EventChannel(std::string name, BinaryMessenger* messenger,
                 const MethodCodec* codec = &StandardMethodCodec::instance());

    const std::string& name() const { return name_; }

    // Streaming side: installs (or, with nullptr, removes) the handler. Main thread only.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // Listening side: starts listening; a later receiveBroadcastStream on the same channel
    // and messenger replaces this one (the older subscription goes inactive without
    // sending "cancel"). Main thread only.
    std::shared_ptr<EventSubscription> receiveBroadcastStream(const EncodableValue& arguments,
                                                              EventStreamCallbacks callbacks) const;

private:
    std::string name_;
    BinaryMessenger* messenger_;
    const MethodCodec* codec_;
};

}  // namespace pelorin::engine
