#include "Engine/MethodChannel.h"

#include <QtGlobal>

namespace pelorin::engine {

// ---- MethodResult ----------------------------------------------------------------------

bool MethodResult::claim() {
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
    void onSuccess(const EncodableValue& value) override { reply_(codec_->encodeSuccessEnvelope(value)); }
    void onError(const ChannelError& error) override { reply_(codec_->encodeErrorEnvelope(error)); }
    void onNotImplemented() override { reply_(BinaryMessage{}); }

private:
    const MethodCodec* codec_;
    BinaryReply reply_;
};

}  // namespace

// ---- MethodChannel ---------------------------------------------------------------------

MethodChannel::MethodChannel(std::string name, BinaryMessenger* messenger, const MethodCodec* codec)
    : name_(std::move(name)), messenger_(messenger), codec_(codec ? codec : &StandardMethodCodec::instance()) {}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments) const {
    invokeMethod(method, arguments, std::unique_ptr<MethodResult>());
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::unique_ptr<MethodResult> result) const {
    BinaryMessage message = codec_->encodeMethodCall(MethodCall{method, arguments});
    if (!result) {
        messenger_->send(name_, std::move(message));
        return;
    }
    std::shared_ptr<MethodResult> shared(std::move(result));
    const MethodCodec* codec = codec_;
    messenger_->send(name_, std::move(message), [shared, codec](const BinaryMessage& reply) {
        auto decoded = codec->decodeEnvelope(reply);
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
    messenger_->setMessageHandler(name_, [handler = std::move(handler), codec](const BinaryMessage& message,
                                                                              BinaryReply reply) {
        auto call = codec->decodeMethodCall(message);
        if (!call) {
            reply(codec->encodeErrorEnvelope(
                ChannelError{"DECODE_ERROR", "malformed method call: " + call.error().description, EncodableValue()}));
            return;
        }
        handler(call.value(), std::make_shared<EnvelopeReply>(codec, std::move(reply)));
    });
}

}  // namespace pelorin::engine
