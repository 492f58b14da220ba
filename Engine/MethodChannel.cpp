/*
 * Turns method calls into messages and replies back into answers, on both ends of a
 * BinaryMessenger. An outgoing call is encoded and sent with a reply callback, which decodes the
 * envelope and forwards it to the caller's MethodResult. An incoming message is decoded and handed
 * to the installed handler with an EnvelopeReply, which encodes the answer it is given. Both
 * directions pass through MethodResult, whose claim() lets one answer through. The callbacks given
 * to the messenger hold the codec pointer and not the channel, so the channel object may be gone
 * when they run.
 */
#include "Engine/MethodChannel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

namespace pelorin::engine {

// ---- MethodResult ----------------------------------------------------------------------

bool MethodResult::claim() {
    // exchange() sets the flag and returns its old value in one atomic step, so of two threads
    // answering together exactly one sees false and goes on. A separate load and store could let
    // both through.
    if (answered_.exchange(true)) {
        qWarning("pelorin engine: a method call was answered more than once; ignored");
        return false;
    }
    return true;
}

void MethodResult::success(const EncodableValue& value) {
    if (claim()) onSuccess(value);
}

void MethodResult::error(const ChannelError& error) {
    if (claim()) onError(error);
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
    // Claims nothing itself: the overload called here does, and a second claim on this path would
    // drop the answer.
    error(ChannelError{code, message, details});
}

void MethodResult::notImplemented() {
    if (claim()) onNotImplemented();
}

namespace {

// Answers an incoming call by encoding the answer and handing it to the messenger's reply.
class EnvelopeReply final : public MethodResult {
public:
    EnvelopeReply(const MethodCodec* codec, BinaryReply reply) : codec_(codec), reply_(std::move(reply)) {}

protected:
    void onSuccess(const EncodableValue& value) override {
        auto envelope = codec_->encodeSuccessEnvelope(value);
        if (!envelope) return replyEncodeError(envelope.error());
        reply_(envelope.value());
    }
    void onError(const ChannelError& error) override {
        auto envelope = codec_->encodeErrorEnvelope(error);
        if (!envelope) return replyEncodeError(envelope.error());
        reply_(envelope.value());
    }
    // The empty message stands for "not implemented"; decodeEnvelope() on the calling side maps it
    // back.
    void onNotImplemented() override { reply_(BinaryMessage{}); }

private:
    // An answer that cannot travel still answers the call, as an error without details.
    void replyEncodeError(const Error& why) {
        qWarning("pelorin engine: a reply could not be encoded: %s", why.description.c_str());
        // Calls reply_ directly because the answer is already claimed, so going through error()
        // would be ignored. With the standard codec the dereference holds: two strings and a null
        // have no nesting, which is the one thing that encoder refuses.
        reply_(*codec_->encodeErrorEnvelope(ChannelError{"ENCODE_ERROR", why.description, EncodableValue()}));
    }

    const MethodCodec* codec_;
    BinaryReply reply_;
};

// A call that could not be sent is answered with "ENCODE_ERROR", on a later turn of the main
// loop like every other answer.
void failLater(std::shared_ptr<MethodResult> result, const Error& why) {
    // The queued connection keeps the answer from arriving while invokeMethod() is still on the
    // stack, so callers need not handle re-entry. The lambda shares ownership of the result until
    // it has run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [result, why] { result->error(ChannelError{"ENCODE_ERROR", why.description, EncodableValue()}); },
        Qt::QueuedConnection);
}

}  // namespace

// ---- MethodChannel ---------------------------------------------------------------------

MethodChannel::MethodChannel(std::string name, BinaryMessenger* messenger, const MethodCodec* codec)
    : name_(std::move(name)), messenger_(messenger), codec_(codec ? codec : &StandardMethodCodec::instance()) {}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments) const {
    // The typed null pointer selects the overload taking a MethodResult, where null means that the
    // reply is ignored.
    invokeMethod(method, arguments, std::unique_ptr<MethodResult>());
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::unique_ptr<MethodResult> result) const {
    auto encoded = codec_->encodeMethodCall(MethodCall{method, arguments});
    if (!encoded) {
        qWarning("pelorin engine: call '%s' on '%s' could not be encoded: %s", method.c_str(), name_.c_str(),
                 encoded.error().description.c_str());
        // Without a result there is nobody to tell, and the warning above is the sole trace of the
        // failed call.
        if (result) failLater(std::shared_ptr<MethodResult>(std::move(result)), encoded.error());
        return;
    }
    BinaryMessage message = std::move(encoded).value();
    if (!result) {
        messenger_->send(name_, std::move(message));
        return;
    }
    // The reply callback shares ownership, so the result lives as long as the callback does,
    // independently of this call.
    std::shared_ptr<MethodResult> shared(std::move(result));
    const MethodCodec* codec = codec_;
    messenger_->send(name_, std::move(message), [shared, codec](const BinaryMessage& reply) {
        auto decoded = codec->decodeEnvelope(reply);
        // An undecodable reply still ends the call, as an error, so the caller is not left
        // waiting.
        if (!decoded) {
            shared->error(ChannelError{"DECODE_ERROR", decoded.error().description, EncodableValue()});
            return;
        }
        const MethodReply& r = decoded.value();
        switch (r.kind) {
        case MethodReply::Kind::Success: shared->success(r.value); break;
        case MethodReply::Kind::Error: shared->error(r.error); break;
        case MethodReply::Kind::NotImplemented: shared->notImplemented(); break;
        }
    });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodResultFunctions::SuccessFn onSuccess, MethodResultFunctions::ErrorFn onError,
                                 MethodResultFunctions::NotImplementedFn onNotImplemented) const {
    invokeMethod(method, arguments,
                 std::make_unique<MethodResultFunctions>(std::move(onSuccess), std::move(onError),
                                                         std::move(onNotImplemented)));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    const MethodCodec* codec = codec_;
    // The handler is moved into the closure that the messenger keeps; replacing or clearing the
    // closure releases whatever the handler captured.
    messenger_->setMessageHandler(name_, [handler = std::move(handler), codec](const BinaryMessage& message,
                                                                              BinaryReply reply) {
        auto call = codec->decodeMethodCall(message);
        if (!call) {
            // No MethodResult exists yet at this point, so the error envelope is built by hand and
            // sent through the raw reply.
            reply(*codec->encodeErrorEnvelope(
                ChannelError{"DECODE_ERROR", "malformed method call: " + call.error().description, EncodableValue()}));
            return;
        }
        handler(call.value(), std::make_shared<EnvelopeReply>(codec, std::move(reply)));
    });
}

void MethodChannel::deliverPendingCalls(const std::string& method) const {
    const MethodCodec* codec = codec_;
    // The predicate refers to `method` by reference, so it must not be used after this function
    // returns. A message that does not decode as a call yields false and is not selected.
    messenger_->deliverPending(name_, [codec, &method](const BinaryMessage& message) {
        auto call = codec->decodeMethodCall(message);
        return call && call->method == method;
    });
}

}  // namespace pelorin::engine
