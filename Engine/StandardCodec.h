#pragma once
// The UI toolkit's standard binary codecs.
//
// StandardMessageCodec encodes one EncodableValue: a type byte, then for sized types a
// compact size (under 254: one byte; up to 0xFFFF: 254 then uint16; else 255 then uint32),
// everything little-endian; float64 values and the int32/int64/float64 typed lists are
// preceded by zero padding so that their payload starts at a multiple of the element size,
// counted from the start of the whole message (so an envelope's leading byte counts).
// Whole numbers are written as int32 when they fit, else as int64.
//
// StandardMethodCodec frames calls and replies with the message codec: a call is the method
// name (string) then the arguments; a success envelope is byte 0 then the value; an error
// envelope is byte 1 then code (string), message (string or null), details (any value). A
// reply of zero bytes is the "not implemented" marker.
//
// Decoding never trusts its input: every length and alignment is checked against the
// buffer, nesting is limited (kMaxDepth), trailing bytes are rejected, and any failure
// comes back as an Error value (domain "StandardCodec") — never a crash or an out-of-bounds
// read. Declared list and map counts reserve memory only from one budget per message (its
// size in elements), so nested containers never reserve more than the message can hold.
// Encoding refuses values nested deeper than the decoder accepts (an Error, not a deep
// recursion).
//
// Threads and ownership: the codecs are stateless and may be used from any thread; the
// shared instances returned by instance() live for the process.
#include "Engine/ChannelError.h"
#include "Engine/EncodableValue.h"
#include "Frameworks/Foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::engine {

using BinaryMessage = std::vector<uint8_t>;

// Type bytes of the standard codec.
enum class StandardType : uint8_t {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    LargeInt = 5,  // not supported by this codec: decoding it is an error
    Float64 = 6,
    String = 7,
    Uint8List = 8,
    Int32List = 9,
    Int64List = 10,
    Float64List = 11,
    List = 12,
    Map = 13,
    Float32List = 14,  // not supported (no such alternative in EncodableValue): an error
};

class StandardMessageCodec {
public:
    static constexpr int kMaxDepth = 64;  // lists/maps nested deeper than this are rejected

    static const StandardMessageCodec& instance();

    // Error when lists/maps nest deeper than kMaxDepth.
    Result<BinaryMessage> encode(const EncodableValue& value) const;
    // The whole buffer must be exactly one value.
    Result<EncodableValue> decode(const uint8_t* data, size_t size) const;
    Result<EncodableValue> decode(const BinaryMessage& message) const {
        return decode(message.data(), message.size());
    }

    // Building blocks for framing codecs: append a value to `out` (alignment counted from
    // out's start), or read one value at `pos` and advance it.
    // On failure `out` is left as it was.
    Status writeValue(BinaryMessage& out, const EncodableValue& value) const;
    Result<EncodableValue> readValue(const uint8_t* data, size_t size, size_t& pos) const;

    // Compact size helpers (exposed for tests).
    static void writeSize(BinaryMessage& out, size_t size);
};

// A method call as it travels: name and one argument value (null when none).
struct MethodCall {
    std::string method;
    EncodableValue arguments;

    // The argument map's value for `key`, or nullptr when the arguments are no map or lack it.
    const EncodableValue* argument(const std::string& key) const { return arguments.find(key); }
};

// A decoded reply envelope.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value;  // Success
    ChannelError error;    // Error

    static MethodReply success(EncodableValue v) { return {Kind::Success, std::move(v), {}}; }
    static MethodReply failure(ChannelError e) { return {Kind::Error, {}, std::move(e)}; }
    static MethodReply notImplemented() { return {}; }
};

class MethodCodec {
public:
    virtual ~MethodCodec() = default;
    // Encoding fails only for values the decoder would refuse (nested too deeply).
    virtual Result<BinaryMessage> encodeMethodCall(const MethodCall& call) const = 0;
    virtual Result<MethodCall> decodeMethodCall(const BinaryMessage& message) const = 0;
    virtual Result<BinaryMessage> encodeSuccessEnvelope(const EncodableValue& value) const = 0;
    virtual Result<BinaryMessage> encodeErrorEnvelope(const ChannelError& error) const = 0;
    // Zero bytes decode as NotImplemented.
    virtual Result<MethodReply> decodeEnvelope(const BinaryMessage& message) const = 0;
};

class StandardMethodCodec final : public MethodCodec {
public:
    static const StandardMethodCodec& instance();

    Result<BinaryMessage> encodeMethodCall(const MethodCall& call) const override;
    Result<MethodCall> decodeMethodCall(const BinaryMessage& message) const override;
    Result<BinaryMessage> encodeSuccessEnvelope(const EncodableValue& value = {}) const override;
    Result<BinaryMessage> encodeErrorEnvelope(const ChannelError& error) const override;
    Result<MethodReply> decodeEnvelope(const BinaryMessage& message) const override;

    // The not-implemented marker: an empty message.
    static BinaryMessage notImplementedEnvelope() { return {}; }

private:
    const StandardMessageCodec& values_ = StandardMessageCodec::instance();
};

}  // namespace pelorin::engine
