#pragma once
// Typed reads of a channel call's argument map. A key whose value is of another kind counts
// exactly as an absent key, so each method's default (or its error for a required key)
// applies. A call whose argument is no map reads every key as absent.
//
// Kinds and what counts as present:
//   boolean      a Boolean
//   integer      a whole number (int32 or int64 on the wire)
//   real         a real or a whole number, finite (NaN and infinities count as absent)
//   string       a string
//   identifier   any number that, truncated toward zero, lies in 0..2^32-1 (a display or
//                window id); a number outside that range is absent, never wrapped around
//   signedNumber any finite number in the 64-bit range, truncated toward zero (a mode)
//   screenExtent a real clamped to 0..kMaxScreenExtent (sizes)
//   screenCoordinate a real clamped to -kMaxScreenExtent..kMaxScreenExtent (frame origins)
//   listOfMaps   a list whose every element is a map with string keys
//   stringMap    the whole argument as a map of strings to strings
//
// Threads and ownership: a view over the call's argument, which must outlive it; main thread.
#include "Engine/EncodableValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pelorin::channels {

// The largest extent an X screen can hold (X11 coordinates are 16-bit).
inline constexpr double kMaxScreenExtent = 32767.0;

class ChannelArguments {
public:
    explicit ChannelArguments(const engine::EncodableValue& arguments) : arguments_(arguments) {}

    bool hasMap() const { return arguments_.asMap() != nullptr; }
    const engine::EncodableValue& raw() const { return arguments_; }

    std::optional<bool> boolean(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<uint32_t> identifier(const std::string& key) const;
    std::optional<int64_t> signedNumber(const std::string& key) const;
    std::optional<double> screenExtent(const std::string& key) const;
    std::optional<double> screenCoordinate(const std::string& key) const;
    std::optional<engine::EncodableList> listOfMaps(const std::string& key) const;
    std::optional<std::map<std::string, std::string>> stringMap() const;

    // Same reads on any value (list elements, nested maps).
    static std::optional<int64_t> integerOf(const engine::EncodableValue* value);
    static std::optional<double> realOf(const engine::EncodableValue* value);

private:
    const engine::EncodableValue* value(const std::string& key) const { return arguments_.find(key); }
    const engine::EncodableValue& arguments_;
};

}  // namespace pelorin::channels
