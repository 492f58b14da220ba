#pragma once
// Method channels: named, bidirectional call/reply traffic over a BinaryMessenger with a
// MethodCodec (the standard one by default).
//
// Calling: invokeMethod() encodes the call and sends it; the answer arrives later (never
// during invokeMethod) on the main thread through a MethodResult or callbacks: success,
// error (a ChannelError) or notImplemented (the empty reply: no handler, or the handler
// said so). A reply that cannot be decoded reaches the caller as an error with code
// "DECODE_ERROR"; a call whose arguments the codec refuses (nested too deeply) is not sent
// and fails with "ENCODE_ERROR". The overload without a result handler ignores the reply.
//
// Handling: setMethodCallHandler() installs a handler on this channel's end of the
// messenger; it runs on the main thread with the decoded MethodCall and a ChannelReply
// (std::shared_ptr<MethodResult>) that may be kept and answered later, from any thread.
// The reply answers once: the first of success/error/notImplemented wins, later calls are
// ignored; a reply never answered leaves the caller waiting forever (allowed, e.g. a call
// that relaunches the process). Incoming bytes that do not decode as a method call are
// answered with an error "DECODE_ERROR" and never reach the handler. An answer the codec
// refuses reaches the caller as the error "ENCODE_ERROR".
//
// Ownership: the channel is a light handle (name, messenger, codec). The messenger must
// outlive it; the codec must outlive it and every handler it installed (the standard
// codec lives for the process). The installed handler belongs to the messenger and stays
// after the channel object is gone, until cleared with setMethodCallHandler(nullptr).
// Threads: invokeMethod may be called from any thread (the messenger hops to the main
// thread); setMethodCallHandler only on the main thread.
#include "Engine/BinaryMessenger.h"
#include "Engine/ChannelError.h"
#include "Engine/StandardCodec.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace pelorin::engine {

// Receives the one answer to a call. The public operations answer at most once; later
// answers are ignored. Thread-safe as far as answering once goes.
class MethodResult {
public:
    virtual ~MethodResult() = default;

    void success(const EncodableValue& value = EncodableValue());
    void error(const ChannelError& error);
    void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
               const EncodableValue& details = EncodableValue());
    void notImplemented();

    bool answered() const { return answered_.load(); }

protected:
    virtual void onSuccess(const EncodableValue& value) = 0;
    virtual void onError(const ChannelError& error) = 0;
    virtual void onNotImplemented() = 0;

private:
    bool claim();
    std::atomic<bool> answered_{false};
};

// A MethodResult made of three callbacks; an empty callback ignores that answer.
class MethodResultFunctions final : public MethodResult {
public:
    using SuccessFn = std::function<void(const EncodableValue&)>;
    using ErrorFn = std::function<void(const ChannelError&)>;
    using NotImplementedFn = std::function<void()>;

    MethodResultFunctions(SuccessFn onSuccess, ErrorFn onError, NotImplementedFn onNotImplemented = {})
        : success_(std::move(onSuccess)), error_(std::move(onError)), notImplemented_(std::move(onNotImplemented)) {}

protected:
    void onSuccess(const EncodableValue& value) override { if (success_) success_(value); }
    void onError(const ChannelError& error) override { if (error_) error_(error); }
    void onNotImplemented() override { if (notImplemented_) notImplemented_(); }

private:
    SuccessFn success_;
    ErrorFn error_;
    NotImplementedFn notImplemented_;
};

// The callback that answers one incoming call once (`ChannelReply`).
using ChannelReply = std::shared_ptr<MethodResult>;
using MethodCallHandler = std::function<void(const MethodCall& call, ChannelReply reply)>;

class MethodChannel {
public:
    MethodChannel(std::string name, BinaryMessenger* messenger,
                  const MethodCodec* codec = &StandardMethodCodec::instance());

    const std::string& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }
    const MethodCodec& codec() const { return *codec_; }

    // Calls `method`; the reply is ignored (native-to-UI calls, the native logger).
    void invokeMethod(const std::string& method, const EncodableValue& arguments = EncodableValue()) const;
    // Calls `method`; `result` (may be null) gets the answer on the main thread.
    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      std::unique_ptr<MethodResult> result) const;
    // Calls `method` with callbacks for the three answers.
    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      MethodResultFunctions::SuccessFn onSuccess, MethodResultFunctions::ErrorFn onError,
                      MethodResultFunctions::NotImplementedFn onNotImplemented = {}) const;

    // Installs (or, with an empty handler, removes) this side's handler. Main thread only.
    void setMethodCallHandler(MethodCallHandler handler) const;

    // Once the event loop has ended: runs now the calls of `method` still queued on this channel,
    // in either direction, and nothing else (BinaryMessenger::deliverPending). Main thread only.
    void deliverPendingCalls(const std::string& method) const;

private:
    std::string name_;
    BinaryMessenger* messenger_;
    const MethodCodec* codec_;
};

}  // namespace pelorin::engine
