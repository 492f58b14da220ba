/*
 * Builds log texts for reals, in the shortest form that reads back to the same value, and for
 * rectangles.
 */
#include "Runner/Logging/LogFormat.h"

#include <charconv>

namespace pelorin {

std::string logDecimal(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // 12 prints as "12" and becomes "12.0"; "1e+30", "inf" and "nan" stay as they are.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string logRectText(const gfx::Rect& r) {
    return "(" + logDecimal(r.x) + ", " + logDecimal(r.y) + ", " + logDecimal(r.width) + ", " + logDecimal(r.height) + ")";
}

}  // namespace pelorin
