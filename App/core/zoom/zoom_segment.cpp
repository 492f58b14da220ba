/*
 * Converts a ZoomSegment to and from the keyed map form. Reading insists only on the two times and
 * fills in the rest, so a bad time ends in an error result while a missing id, source or baseId
 * does not. Writing produces the same keys, so a written segment reads back equal.
 */
#include "App/core/zoom/zoom_segment.h"

#include "App/app/infrastructure/logging/log.h"

#include <cmath>

namespace pelorin::app {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Integers print exactly; other numbers keep their JSON form, so a fraction is still there when
// the id is built.
std::string numberText(const EncodableValue& v) {
    if (auto i = v.asInt()) return std::to_string(*i);
    return encodableToJson(v).dump();
}

}  // namespace

BridgeResult<ZoomSegment> ZoomSegment::fromMap(const EncodableValue& map) {
    if (!map.asMap()) return BridgeError::badReply("zoom segment is not a map");
    const EncodableValue* start = map.find("startMs");
    const EncodableValue* end = map.find("endMs");
    if (!start || !start->asNumber() || !end || !end->asNumber())
        return BridgeError::badReply("zoom segment without numeric startMs and endMs");
    // Cuts toward zero, so 1999.9 becomes 1999. NaN and infinity become 0, because converting them
    // to an integer is undefined.
    auto whole = [](const EncodableValue& v) -> int64_t {
        if (auto i = v.asInt()) return *i;
        double d = *v.asNumber();
        return std::isfinite(d) ? int64_t(std::trunc(d)) : 0;
    };
    ZoomSegment s;
    const EncodableValue* id = map.find("id");
    // Built from the raw values, not the truncated ones: starts of 10.2 and 10.7 both give startMs
    // 10 but different ids.
    s.id = (id && !id->isNull()) ? encodableText(*id) : numberText(*start) + "_" + numberText(*end);
    s.startMs = whole(*start);
    s.endMs = whole(*end);
    const EncodableValue* source = map.find("source");
    s.source = (source && !source->isNull()) ? encodableText(*source) : "auto";
    const EncodableValue* base = map.find("baseId");
    if (base && !base->isNull()) s.baseId = encodableText(*base);
    return s;
}

EncodableValue ZoomSegment::toMap() const {
    EncodableMap m;
    m.emplace_back("id", id);
    m.emplace_back("startMs", EncodableValue(int64_t(startMs)));
    m.emplace_back("endMs", EncodableValue(int64_t(endMs)));
    m.emplace_back("source", source);
    // Left out when unset, so that fromMap() reads it back as unset.
    if (baseId) m.emplace_back("baseId", *baseId);
    return EncodableValue(m);
}

std::string ZoomSegment::toString() const {
    return "ZoomSegment(id: " + id + ", startMs: " + std::to_string(startMs) + ", endMs: " + std::to_string(endMs) +
           ", source: " + source + ", baseId: " + baseId.value_or("null") + ")";
}

}  // namespace pelorin::app
