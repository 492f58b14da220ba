/*
 * Reads typed values out of a call's argument map. Each read looks the key up, checks the kind and
 * returns an empty optional on a mismatch, leaving defaults and errors to the handlers. The
 * numeric reads build on two shared helpers, one for whole numbers and one for finite reals.
 * Collection reads accept everything or nothing.
 */
#include "Runner/Channels/ChannelArguments.h"

#include <algorithm>
#include <cmath>

namespace pelorin::channels {

using engine::EncodableValue;

std::optional<int64_t> ChannelArguments::integerOf(const EncodableValue* v) {
    return v ? v->asInt() : std::nullopt;
}

std::optional<double> ChannelArguments::realOf(const EncodableValue* v) {
    if (!v) return std::nullopt;
    auto n = v->asNumber();
    // Dropping NaN and infinities here lets the callers clamp and convert without testing for them
    // again.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

std::optional<bool> ChannelArguments::boolean(const std::string& key) const {
    auto v = value(key);
    if (auto b = v ? v->getIf<bool>() : nullptr) return *b;
    return std::nullopt;
}

std::optional<int64_t> ChannelArguments::integer(const std::string& key) const { return integerOf(value(key)); }

std::optional<double> ChannelArguments::real(const std::string& key) const { return realOf(value(key)); }

std::optional<std::string> ChannelArguments::string(const std::string& key) const {
    auto v = value(key);
    if (auto s = v ? v->asString() : nullptr) return *s;
    return std::nullopt;
}

std::optional<uint32_t> ChannelArguments::identifier(const std::string& key) const {
    auto v = value(key);
    if (auto i = integerOf(v)) {
        // Checked in 64 bits before narrowing: 4294967296 would otherwise wrap to display or
        // window 0.
        if (*i < 0 || *i > int64_t(UINT32_MAX)) return std::nullopt;
        return uint32_t(*i);
    }
    auto r = realOf(v);
    if (!r) return std::nullopt;
    // Truncation comes before the range test, so -0.5 becomes 0 and is accepted, while -1.0 is
    // refused.
    double whole = std::trunc(*r);
    if (whole < 0 || whole > double(UINT32_MAX)) return std::nullopt;
    return uint32_t(whole);
}

std::optional<int64_t> ChannelArguments::signedNumber(const std::string& key) const {
    auto v = value(key);
    // Whole numbers are returned directly because a detour through double would lose digits above
    // 2^53.
    if (auto i = integerOf(v)) return i;
    auto r = realOf(v);
    // 2^63 itself does not fit; the largest double below it does.
    if (!r || *r >= 9223372036854775808.0 || *r < -9223372036854775808.0) return std::nullopt;
    return int64_t(std::trunc(*r));
}

std::optional<double> ChannelArguments::screenExtent(const std::string& key) const {
    auto r = real(key);
    if (!r) return std::nullopt;
    // An infinite extent is already absent at this point, so it is not clamped to the maximum.
    return std::clamp(*r, 0.0, kMaxScreenExtent);
}

std::optional<double> ChannelArguments::screenCoordinate(const std::string& key) const {
    auto r = real(key);
    if (!r) return std::nullopt;
    return std::clamp(*r, -kMaxScreenExtent, kMaxScreenExtent);
}

std::optional<engine::EncodableList> ChannelArguments::listOfMaps(const std::string& key) const {
    auto v = value(key);
    auto list = v ? v->asList() : nullptr;
    if (!list) return std::nullopt;
    for (const auto& item : *list) {
        auto m = item.asMap();
        // One bad element rejects the whole list; an empty list is accepted.
        if (!m) return std::nullopt;
        for (const auto& [k, _] : *m)
            if (!k.asString()) return std::nullopt;
    }
    return *list;
}

std::optional<std::map<std::string, std::string>> ChannelArguments::stringMap() const {
    auto m = arguments_.asMap();
    if (!m) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : *m) {
        auto key = k.asString();
        auto text = v.asString();
        // A single non-string entry discards the whole map, so callers never see a partial one.
        if (!key || !text) return std::nullopt;
        out[*key] = *text;
    }
    return out;
}

}  // namespace pelorin::channels
