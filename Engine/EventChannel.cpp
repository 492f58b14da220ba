/*
 * Carries a stream of events over one named channel, with both directions sharing the name. The
 * listening side installs a message handler and then sends a "listen" method call; the streaming
 * side answers it by giving its handler a sink, whose events travel back as encoded envelopes,
 * with an empty message marking the end. "cancel" closes the session from the listening side. Each
 * side keeps a shared state with an atomic active flag, and lowering that flag is what silences a
 * sink or subscription that someone still holds.
 */
#include "Engine/EventChannel.h"

#include "Engine/MethodChannel.h"

#include <QtGlobal>

namespace pelorin::engine {

// ---- streaming side ----------------------------------------------------------------------

struct EventSink::State {
    BinaryMessenger* messenger;
    std::string channel;
    const MethodCodec* codec;
    // True from the start, so a handler may already send events from inside onListen().
    std::atomic<bool> active{true};

    State(BinaryMessenger* m, std::string c, const MethodCodec* k) : messenger(m), channel(std::move(c)), codec(k) {}
};

void EventSink::success(const EncodableValue& event) {
    // Events sent after the session ended are dropped silently, so a producer that holds on to its
    // sink needs no check of its own.
    if (!state_ || !state_->active.load()) return;
    auto envelope = state_->codec->encodeSuccessEnvelope(event);
    if (!envelope) return sendEncodeError(envelope.error());
    state_->messenger->send(state_->channel, std::move(envelope).value());
}

void EventSink::error(const std::string& code, const std::optional<std::string>& message,
                      const EncodableValue& details) {
    if (!state_ || !state_->active.load()) return;
    auto envelope = state_->codec->encodeErrorEnvelope(ChannelError{code, message, details});
    if (!envelope) return sendEncodeError(envelope.error());
    state_->messenger->send(state_->channel, std::move(envelope).value());
}

// An event that cannot travel reaches the listener as an error event instead.
void EventSink::sendEncodeError(const Error& why) {
    qWarning("pelorin engine: an event on '%s' could not be encoded: %s", state_->channel.c_str(),
             why.description.c_str());
    // Details stay null instead of repeating the event, as the value that failed would fail again.
    // The session stays active, so later events still go out.
    state_->messenger->send(state_->channel, *state_->codec->encodeErrorEnvelope(
                                                 ChannelError{"ENCODE_ERROR", why.description, EncodableValue()}));
}

void EventSink::endOfStream() {
    // The exchange lets one caller through, so the end marker is sent at most once and not at all
    // after a cancel.
    if (!state_ || !state_->active.exchange(false)) return;
    state_->messenger->send(state_->channel, BinaryMessage{});
}

bool EventSink::active() const { return state_ && state_->active.load(); }

namespace {

// Lives inside the messenger's handler; when the handler goes (replaced, cleared, or the
// messenger pair destroyed), the current sink goes inactive so it never touches a dead messenger.
struct StreamChannelState {
    std::shared_ptr<StreamHandler> handler;
    // The state shared with the sink handed out by the latest listen; null before the first listen
    // and after a cancel or a refused listen.
    std::shared_ptr<EventSink::State> current;

    ~StreamChannelState() {
        if (current) current->active.store(false);
    }
};

}  // namespace

EventChannel::EventChannel(std::string name, BinaryMessenger* messenger, const MethodCodec* codec)
    : name_(std::move(name)), messenger_(messenger), codec_(codec ? codec : &StandardMethodCodec::instance()) {}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
    MethodChannel methods(name_, messenger_, codec_);
    if (!handler) {
        methods.setMethodCallHandler(nullptr);
        return;
    }
    auto state = std::make_shared<StreamChannelState>();
    state->handler = std::move(handler);
    // Copied out of the channel object so that the handler does not capture this: the EventChannel
    // may be gone when a call arrives.
    BinaryMessenger* messenger = messenger_;
    const MethodCodec* codec = codec_;
    std::string name = name_;
    methods.setMethodCallHandler([state, messenger, codec, name](const MethodCall& call, ChannelReply reply) {
        if (call.method == "listen") {
            // Also true after endOfStream(), which lowers the flag but leaves current set; the
            // ended session then gets its onCancel() here, before the next onListen().
            if (state->current) {
                // A new listen while one is active: end the old session first.
                state->current->active.store(false);
                state->current.reset();
                // The arguments are null because no cancel call came with any. An error returned
                // here is discarded and the new listen goes ahead.
                state->handler->onCancel(EncodableValue());
            }
            auto sinkState = std::make_shared<EventSink::State>(messenger, name, codec);
            state->current = sinkState;
            auto error = state->handler->onListen(call.arguments, std::make_unique<EventSink>(sinkState));
            if (error) {
                // The handler may have kept the sink although it refused the listen, so the sink
                // is silenced. onCancel() is not called for a refused session.
                sinkState->active.store(false);
                // The comparison leaves a newer session alone if one took over while onListen()
                // ran.
                if (state->current == sinkState) state->current.reset();
                reply->error(*error);
            } else {
                reply->success();
            }
        } else if (call.method == "cancel") {
            if (!state->current) {
                reply->error("error", std::string("No active stream to cancel"));
                return;
            }
            // Lowered before onCancel(), so whatever the handler sends through its sink while
            // shutting down is dropped.
            state->current->active.store(false);
            state->current.reset();
            auto error = state->handler->onCancel(call.arguments);
            if (error)
                reply->error(*error);
            else
                reply->success();
        } else {
            reply->notImplemented();
        }
    });
}

// ---- listening side ----------------------------------------------------------------------

struct EventSubscription::State {
    BinaryMessenger* messenger;
    std::string channel;
    const MethodCodec* codec;
    EventStreamCallbacks callbacks;
    std::atomic<bool> active{true};
};

namespace {

// Held by the installed message handler: when the handler is dropped (cancel, a newer
// listen on the same channel, the messenger going away) the subscription goes inactive.
struct SubscriptionGuard {
    std::shared_ptr<EventSubscription::State> state;
    ~SubscriptionGuard() {
        if (state) state->active.store(false);
    }
};

}  // namespace

void EventSubscription::cancel(const EncodableValue& arguments) {
    // A second cancel, or one after the stream ended or a newer listen replaced this one, does
    // nothing and sends nothing.
    if (!state_ || !state_->active.exchange(false)) return;
    // Still active means our handler is the installed one and the messenger is alive.
    BinaryMessenger* messenger = state_->messenger;
    // Events already queued then find no handler, so no event callback runs after this. The
    // handler's guard goes with it and lowers the flag again, which is harmless.
    messenger->setMessageHandler(state_->channel, {});
    MethodChannel(state_->channel, messenger, state_->codec).invokeMethod("cancel", arguments);
}

bool EventSubscription::active() const { return state_ && state_->active.load(); }

std::shared_ptr<EventSubscription> EventChannel::receiveBroadcastStream(const EncodableValue& arguments,
                                                                        EventStreamCallbacks callbacks) const {
    auto state = std::make_shared<EventSubscription::State>();
    state->messenger = messenger_;
    state->channel = name_;
    state->codec = codec_;
    state->callbacks = std::move(callbacks);

    auto guard = std::make_shared<SubscriptionGuard>();  // (no temporary: its destructor deactivates)
    guard->state = state;
    // Installing replaces (and so deactivates) an older subscription on this channel.
    messenger_->setMessageHandler(name_, [guard](const BinaryMessage& message, BinaryReply reply) {
        auto st = guard->state;  // keep alive across callbacks that may cancel
        reply(BinaryMessage{});
        if (!st->active.load()) return;
        if (message.empty()) {
            st->active.store(false);
            // The flag and the handler are cleared before onDone() runs. A cancel() made there
            // sends nothing, and a fresh listen on the same channel keeps its new handler, which a
            // later clear would remove.
            st->messenger->setMessageHandler(st->channel, {});
            if (st->callbacks.onDone) st->callbacks.onDone();
            return;
        }
        auto decoded = st->codec->decodeEnvelope(message);
        if (!decoded) {
            // A message that cannot be decoded, like an error event, is reported and leaves the
            // subscription running; only the empty message ends it here.
            if (st->callbacks.onError)
                st->callbacks.onError(ChannelError{"DECODE_ERROR", decoded.error().description, EncodableValue()});
            return;
        }
        const MethodReply& r = decoded.value();
        if (r.kind == MethodReply::Kind::Success) {
            if (st->callbacks.onEvent) st->callbacks.onEvent(r.value);
        } else if (r.kind == MethodReply::Kind::Error) {
            if (st->callbacks.onError) st->callbacks.onError(r.error);
        }
    });

    // Weak, so a reply still under way does not keep the callbacks alive. Together with the active
    // check below, a refusal that arrives after cancel() is not reported.
    std::weak_ptr<EventSubscription::State> weak = state;
    std::string name = name_;
    // With a second subscription on the same channel, the old one has just gone inactive without
    // sending "cancel"; this call makes the streaming side run onCancel() for it and then
    // onListen() for the new one.
    MethodChannel(name_, messenger_, codec_)
        .invokeMethod(
            "listen", arguments, [](const EncodableValue&) {},
            [weak](const ChannelError& error) {
                auto st = weak.lock();
                if (st && st->active.load() && st->callbacks.onError) st->callbacks.onError(error);
            },
            [weak, name]() {
                auto st = weak.lock();
                if (st && st->active.load() && st->callbacks.onError)
                    st->callbacks.onError(ChannelError{"NOT_IMPLEMENTED",
                                                       "no stream handler on channel " + name, EncodableValue()});
            });
    return std::make_shared<EventSubscription>(state);
}

}  // namespace pelorin::engine
