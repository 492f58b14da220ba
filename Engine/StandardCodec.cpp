/*
 * Converts EncodableValue trees to bytes and back, and wraps them as method calls and reply
 * envelopes. Each value is a type byte followed by its payload, with compact lengths,
 * little-endian numbers, and padding before doubles and typed number lists. Writing and reading
 * are a mirrored pair, writeValueTo() and readValueAt(), and a change to one needs the same change
 * in the other. Reading works through a Reader that advances the caller's position, so several
 * values can be read in turn from one message. Both directions limit the nesting of lists and maps
 * to kMaxDepth, which bounds the recursion.
 */
#include "Engine/StandardCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace pelorin::engine {

namespace {

constexpr const char* kDomain = "StandardCodec";

Error codecError(int code, std::string what) { return Error{kDomain, code, std::move(what)}; }

// Excessive nesting has two codes, 3 when reading a message and 7 when writing a value, so a
// caller can tell bad input from a value it built itself.
enum ErrorCode {
    kTruncated = 1,
    kUnknownType = 2,
    kTooDeep = 3,
    kTrailingBytes = 4,
    kBadEnvelope = 5,
    kBadMethodCall = 6,
    kEncodeTooDeep = 7,
};

// ---- writing -------------------------------------------------------------------------

void putU8(BinaryMessage& out, uint8_t b) { out.push_back(b); }

// Writes the lowest byte first whatever the host's byte order: uint16_t 0x012C becomes 2C 01.
// Signed callers convert to unsigned first, so int32_t -2 goes out as FE FF FF FF.
template <class U>
void putLE(BinaryMessage& out, U v) {
    static_assert(std::is_unsigned_v<U>);
    for (size_t i = 0; i < sizeof(U); ++i) out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

void putI32(BinaryMessage& out, int32_t v) { putLE(out, uint32_t(v)); }
void putI64(BinaryMessage& out, int64_t v) { putLE(out, uint64_t(v)); }
// Sends the bit pattern itself, so negative zero and infinities come back unchanged.
void putF64(BinaryMessage& out, double v) { putLE(out, std::bit_cast<uint64_t>(v)); }

// Padding counts from the start of the whole buffer, including an envelope's first byte or a
// method name before the value. The reader counts the same way, so a value encoded in its own
// buffer cannot simply be appended to another message.
void align(BinaryMessage& out, size_t alignment) {
    while (out.size() % alignment != 0) out.push_back(0);
}

// ---- reading -------------------------------------------------------------------------

struct Reader {
    const uint8_t* data;
    size_t size;
    // The caller's own cursor. After a failed read it may stand in the middle of a value, so it is
    // meaningful just after success.
    size_t& pos;
    // Message bytes that lists and maps may still reserve elements for ahead of reading them
    // (an element takes at least `minBytes` of the message). Shared by every nesting level and
    // never given back, so nested containers that each declare a large count reserve, in
    // total, no more elements than the whole message could hold.
    size_t reserveBudget;

    // Grants what the budget still covers. With 100 bytes of budget, a list declaring 60 elements
    // gets 60 and leaves 40; a list inside it declaring 50 then gets 40. A smaller grant is
    // harmless, because the containers still grow as elements are added.
    size_t takeReservation(size_t wanted, size_t minBytes) {
        size_t granted = std::min(wanted, reserveBudget / minBytes);
        reserveBudget -= granted * minBytes;
        return granted;
    }

    // Yields 0 for a position past the end, where the unsigned subtraction would wrap to a huge
    // number. have() compares against this result and not pos + n, which could overflow.
    size_t remaining() const { return pos <= size ? size - pos : 0; }
    bool have(size_t n) const { return n <= remaining(); }

    bool u8(uint8_t& v) {
        if (!have(1)) return false;
        v = data[pos++];
        return true;
    }
    template <class U>
    bool le(U& v) {
        // The whole width is checked before the first byte is touched, so a failed read leaves
        // both `pos` and `v` as they were.
        if (!have(sizeof(U))) return false;
        U r = 0;
        for (size_t i = 0; i < sizeof(U); ++i) r |= U(data[pos + i]) << (8 * i);
        pos += sizeof(U);
        v = r;
        return true;
    }
    bool alignTo(size_t alignment) {
        // The outer modulo turns a full step into none: for alignment 8, position 9 gives 7 and
        // moves to 16, while position 16 gives 8 % 8 = 0 and stays. The padding bytes are skipped
        // without looking at their values.
        size_t pad = (alignment - pos % alignment) % alignment;
        if (!have(pad)) return false;
        pos += pad;
        return true;
    }
    // Reads what writeSize() writes: a byte below 254 is the length itself, 254 announces two more
    // bytes and 255 four more. So FE 2C 01 is 300. The result is just a claim by the message;
    // callers must compare it with the bytes left before using it.
    bool compactSize(size_t& out) {
        uint8_t b;
        if (!u8(b)) return false;
        if (b < 254) {
            out = b;
        } else if (b == 254) {
            uint16_t s;
            if (!le(s)) return false;
            out = s;
        } else {
            uint32_t s;
            if (!le(s)) return false;
            out = s;
        }
        return true;
    }
};

template <class T>
bool readTypedList(Reader& r, std::vector<T>& out) {
    size_t count;
    if (!r.compactSize(count)) return false;
    // Padding comes after the count and is expected for an empty list too, as the writer aligns
    // before it looks at any element.
    if (!r.alignTo(sizeof(T))) return false;
    // Dividing avoids the overflow that count * sizeof(T) could have. With 20 bytes left, a list
    // of 8-byte elements may declare at most 2. This check comes before resize(), so a false count
    // allocates nothing, and it is why the le() results below need no test.
    if (count > r.remaining() / sizeof(T)) return false;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<T, double>) {
            uint64_t bits = 0;
            r.le(bits);
            out[i] = std::bit_cast<double>(bits);
        } else {
            std::make_unsigned_t<T> u = 0;
            r.le(u);
            out[i] = T(u);
        }
    }
    return true;
}

// Reads one value at the cursor and calls itself for the contents of lists and maps, with `depth`
// counting the containers around the value. The first error ends the read and is passed up
// unchanged, dropping the partly built containers.
Result<EncodableValue> readValueAt(Reader& r, int depth) {
    const Error truncated = codecError(kTruncated, "message truncated or a length runs past its end");
    uint8_t type;
    if (!r.u8(type)) return truncated;
    switch (StandardType(type)) {
    case StandardType::Null:
        return EncodableValue();
    case StandardType::True:
        return EncodableValue(true);
    case StandardType::False:
        return EncodableValue(false);
    case StandardType::Int32: {
        uint32_t u;
        if (!r.le(u)) return truncated;
        return EncodableValue(int32_t(u));
    }
    case StandardType::Int64: {
        uint64_t u;
        if (!r.le(u)) return truncated;
        // The tagged constructor keeps the wide type even for a small number such as 5. The
        // encoder here sends small numbers as Int32, so this concerns messages written by other
        // senders.
        return EncodableValue(std::in_place_type<int64_t>, int64_t(u));  // kept as int64
    }
    case StandardType::Float64: {
        uint64_t bits;
        // The padding sits between the type byte and the number. For a double at the start of a
        // message the type is byte 0, bytes 1 to 7 are padding and the number fills bytes 8 to 15.
        if (!r.alignTo(8) || !r.le(bits)) return truncated;
        return EncodableValue(std::bit_cast<double>(bits));
    }
    case StandardType::String: {
        size_t n;
        // The length is in bytes, and it is checked against the message before the string is built
        // from the raw pointer.
        if (!r.compactSize(n) || !r.have(n)) return truncated;
        std::string s(reinterpret_cast<const char*>(r.data + r.pos), n);
        r.pos += n;
        return EncodableValue(std::move(s));
    }
    case StandardType::Uint8List: {
        size_t n;
        if (!r.compactSize(n) || !r.have(n)) return truncated;
        std::vector<uint8_t> v(r.data + r.pos, r.data + r.pos + n);
        r.pos += n;
        return EncodableValue(std::move(v));
    }
    case StandardType::Int32List: {
        std::vector<int32_t> v;
        if (!readTypedList(r, v)) return truncated;
        return EncodableValue(std::move(v));
    }
    case StandardType::Int64List: {
        std::vector<int64_t> v;
        if (!readTypedList(r, v)) return truncated;
        return EncodableValue(std::move(v));
    }
    case StandardType::Float64List: {
        std::vector<double> v;
        if (!readTypedList(r, v)) return truncated;
        return EncodableValue(std::move(v));
    }
    case StandardType::List: {
        // The outermost container has depth 0, so kMaxDepth containers inside one another are
        // accepted and one more is refused. A plain value inside the innermost one is still fine.
        if (depth >= StandardMessageCodec::kMaxDepth)
            return codecError(kTooDeep, "values nested too deeply");
        size_t n;
        if (!r.compactSize(n)) return truncated;
        if (n > r.remaining()) return truncated;  // every element takes at least one byte
        EncodableList list;
        // Reserving `n` directly would let a short message with many nested lists, each with a
        // plausible count, ask for far more memory than its own size.
        list.reserve(r.takeReservation(n, 1));
        for (size_t i = 0; i < n; ++i) {
            auto item = readValueAt(r, depth + 1);
            if (!item) return item.error();
            list.push_back(std::move(item).value());
        }
        return EncodableValue(std::move(list));
    }
    case StandardType::Map: {
        if (depth >= StandardMessageCodec::kMaxDepth)
            return codecError(kTooDeep, "values nested too deeply");
        size_t n;
        if (!r.compactSize(n)) return truncated;
        if (n > r.remaining() / 2) return truncated;  // every entry takes at least two bytes
        EncodableMap map;
        map.reserve(r.takeReservation(n, 2));
        for (size_t i = 0; i < n; ++i) {
            auto key = readValueAt(r, depth + 1);
            if (!key) return key.error();
            auto value = readValueAt(r, depth + 1);
            if (!value) return value.error();
            // Entries are appended in message order and keys are not compared, so duplicate keys
            // stay as separate entries. Keys may be of any kind that readValueAt() accepts.
            map.emplace_back(std::move(key).value(), std::move(value).value());
        }
        return EncodableValue(std::move(map));
    }
    default:
        return codecError(kUnknownType, "unknown or unsupported type byte " + std::to_string(type));
    }
}

// Writes `value`; containers nested deeper than the decoder accepts are refused before the
// recursion goes further, so the stack stays bounded whatever the caller built.
bool writeValueTo(BinaryMessage& out, const EncodableValue& value, int depth) {
    // The visitor returns nothing, so failure travels out through this flag; a `return` inside the
    // lambda leaves just the lambda.
    bool ok = true;
    std::visit(
        [&out, &ok, depth](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                putU8(out, uint8_t(StandardType::Null));
            } else if constexpr (std::is_same_v<T, bool>) {
                putU8(out, uint8_t(v ? StandardType::True : StandardType::False));
            } else if constexpr (std::is_same_v<T, int32_t>) {
                putU8(out, uint8_t(StandardType::Int32));
                putI32(out, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                // Numbers that fit go out in the shorter form: int64_t 5 takes a type byte and
                // four bytes and is read back as int32_t, while 2147483648 is one too large and
                // keeps eight. The receiver must therefore accept either width for the same field.
                if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
                    putU8(out, uint8_t(StandardType::Int32));
                    putI32(out, int32_t(v));
                } else {
                    putU8(out, uint8_t(StandardType::Int64));
                    putI64(out, v);
                }
            } else if constexpr (std::is_same_v<T, double>) {
                putU8(out, uint8_t(StandardType::Float64));
                align(out, 8);
                putF64(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                putU8(out, uint8_t(StandardType::String));
                StandardMessageCodec::writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                putU8(out, uint8_t(StandardType::Uint8List));
                StandardMessageCodec::writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                putU8(out, uint8_t(StandardType::Int32List));
                StandardMessageCodec::writeSize(out, v.size());
                // One alignment serves the whole list, since the elements follow without gaps.
                // Three elements at the start of a message take a type byte, a length byte, 2
                // bytes of padding and 12 bytes of data, 16 in all.
                align(out, 4);
                for (int32_t x : v) putI32(out, x);
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                putU8(out, uint8_t(StandardType::Int64List));
                StandardMessageCodec::writeSize(out, v.size());
                align(out, 8);
                for (int64_t x : v) putI64(out, x);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                putU8(out, uint8_t(StandardType::Float64List));
                StandardMessageCodec::writeSize(out, v.size());
                align(out, 8);
                for (double x : v) putF64(out, x);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                // The same limit as in readValueAt(), so nesting accepted here is accepted there.
                // The test stands before the type byte and before any recursion.
                if (depth >= StandardMessageCodec::kMaxDepth) {
                    ok = false;
                    return;
                }
                putU8(out, uint8_t(StandardType::List));
                StandardMessageCodec::writeSize(out, v.size());
                // The assignment inside the condition is intended: it records a nested failure in
                // `ok` and stops at once, leaving the partial output for writeValue() to cut off.
                for (const auto& item : v)
                    if (!(ok = writeValueTo(out, item, depth + 1))) return;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                if (depth >= StandardMessageCodec::kMaxDepth) {
                    ok = false;
                    return;
                }
                putU8(out, uint8_t(StandardType::Map));
                StandardMessageCodec::writeSize(out, v.size());
                for (const auto& [k, item] : v) {
                    if (!(ok = writeValueTo(out, k, depth + 1))) return;
                    if (!(ok = writeValueTo(out, item, depth + 1))) return;
                }
            } else {
                // The condition depends on T so that it fires when this branch is instantiated. An
                // alternative added to the variant without a branch above stops the build instead
                // of being dropped silently.
                static_assert(sizeof(T) == 0, "unhandled EncodableValue alternative");
            }
        },
        static_cast<const EncodableVariant&>(value));
    return ok;
}

Error tooDeepToEncode() {
    return codecError(kEncodeTooDeep, "value nested deeper than " + std::to_string(StandardMessageCodec::kMaxDepth) +
                                          " lists or maps cannot be encoded");
}

}  // namespace

// ---- StandardMessageCodec ------------------------------------------------------------

const StandardMessageCodec& StandardMessageCodec::instance() {
    static const StandardMessageCodec codec;
    return codec;
}

// Takes the shortest form: 253 is one byte, 254 becomes FE FE 00 because 254 and 255 are reserved
// as markers, and 65536 is the first length to use the four-byte form.
void StandardMessageCodec::writeSize(BinaryMessage& out, size_t size) {
    if (size < 254) {
        putU8(out, uint8_t(size));
    } else if (size <= 0xFFFF) {
        putU8(out, 254);
        putLE(out, uint16_t(size));
    } else {
        putU8(out, 255);
        putLE(out, uint32_t(size));
    }
}

Status StandardMessageCodec::writeValue(BinaryMessage& out, const EncodableValue& value) const {
    // `out` may already hold an envelope byte or earlier values, so a failure must cut back to
    // this point and not clear the buffer.
    const size_t start = out.size();
    if (writeValueTo(out, value, 0)) return okStatus();
    out.resize(start);  // leave no half-written value behind
    return tooDeepToEncode();
}

Result<BinaryMessage> StandardMessageCodec::encode(const EncodableValue& value) const {
    BinaryMessage out;
    if (auto written = writeValue(out, value); !written) return written.error();
    return out;
}

Result<EncodableValue> StandardMessageCodec::readValue(const uint8_t* data, size_t size, size_t& pos) const {
    if (data == nullptr && size != 0) return codecError(kTruncated, "no data");
    // The reservation budget starts as the bytes left after `pos`, or 0 when the position is
    // already past the end. It is fresh for each top-level value.
    Reader r{data, size, pos, size > pos ? size - pos : 0};
    return readValueAt(r, 0);
}

Result<EncodableValue> StandardMessageCodec::decode(const uint8_t* data, size_t size) const {
    size_t pos = 0;
    auto value = readValue(data, size, pos);
    if (!value) return value;
    // A message must be exactly one value. Callers that expect more to follow use readValue() and
    // check the end themselves.
    if (pos != size) return codecError(kTrailingBytes, "trailing bytes after the value");
    return value;
}

// ---- StandardMethodCodec -------------------------------------------------------------

const StandardMethodCodec& StandardMethodCodec::instance() {
    static const StandardMethodCodec codec;
    return codec;
}

Result<BinaryMessage> StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
    BinaryMessage out;
    // The status is not needed: writing fails on nesting alone, and a string has none. The
    // arguments can be nested, so the next line does check.
    values_.writeValue(out, EncodableValue(call.method));
    if (auto written = values_.writeValue(out, call.arguments); !written) return written.error();
    return out;
}

Result<MethodCall> StandardMethodCodec::decodeMethodCall(const BinaryMessage& message) const {
    // Shared by both reads: the first leaves it just behind the name, where the arguments begin.
    // For the name "ab" that is position 4, after the type byte, the length byte and two
    // characters.
    size_t pos = 0;
    auto name = values_.readValue(message.data(), message.size(), pos);
    if (!name) return name.error();
    const std::string* method = name.value().asString();
    if (!method) return codecError(kBadMethodCall, "method call without a method name");
    auto args = values_.readValue(message.data(), message.size(), pos);
    if (!args) return args.error();
    if (pos != message.size()) return codecError(kTrailingBytes, "trailing bytes after the method call");
    return MethodCall{*method, std::move(args).value()};
}

Result<BinaryMessage> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) const {
    // The braces make one byte holding 0, the mark of success. It shifts the alignment of what
    // follows: a double then has its type at byte 1, six bytes of padding and its data from byte
    // 8.
    BinaryMessage out{0};
    if (auto written = values_.writeValue(out, value); !written) return written.error();
    return out;
}

Result<BinaryMessage> StandardMethodCodec::encodeErrorEnvelope(const ChannelError& error) const {
    BinaryMessage out{1};
    values_.writeValue(out, EncodableValue(error.code));
    // A missing message is written as null and not left out, so the details keep their place as
    // the third value.
    values_.writeValue(out, error.message ? EncodableValue(*error.message) : EncodableValue());
    if (auto written = values_.writeValue(out, error.details); !written) return written.error();
    return out;
}

Result<MethodReply> StandardMethodCodec::decodeEnvelope(const BinaryMessage& message) const {
    if (message.empty()) return MethodReply::notImplemented();
    const uint8_t* data = message.data();
    const size_t size = message.size();
    // Starts behind the kind byte but still counts from the start of the message, as the padding
    // requires.
    size_t pos = 1;
    if (data[0] == 0) {
        auto value = values_.readValue(data, size, pos);
        if (!value) return value.error();
        if (pos != size) return codecError(kTrailingBytes, "trailing bytes after the success value");
        return MethodReply::success(std::move(value).value());
    }
    if (data[0] != 1) return codecError(kBadEnvelope, "unknown envelope kind");
    auto code = values_.readValue(data, size, pos);
    if (!code) return code.error();
    auto message_ = values_.readValue(data, size, pos);
    if (!message_) return message_.error();
    auto details = values_.readValue(data, size, pos);
    if (!details) return details.error();
    // The kinds are checked after all three values have been read, so a message that is cut short
    // is reported as truncated and not as a bad envelope.
    if (!code.value().asString()) return codecError(kBadEnvelope, "error envelope without a string code");
    if (!message_.value().isNull() && !message_.value().asString())
        return codecError(kBadEnvelope, "error envelope message is neither string nor null");
    if (pos != size) {
        // Some senders append a stack trace (string or null); accept exactly that.
        auto trace = values_.readValue(data, size, pos);
        if (!trace) return trace.error();
        if (!trace.value().isNull() && !trace.value().asString())
            return codecError(kBadEnvelope, "error envelope stack trace is neither string nor null");
        if (pos != size) return codecError(kTrailingBytes, "trailing bytes after the error envelope");
    }
    ChannelError err;
    // The dereference relies on the string check above. A null message leaves err.message unset,
    // which keeps "no message" distinct from an empty one.
    err.code = *code.value().asString();
    if (auto s = message_.value().asString()) err.message = *s;
    err.details = std::move(details).value();
    return MethodReply::failure(std::move(err));
}

}  // namespace pelorin::engine
