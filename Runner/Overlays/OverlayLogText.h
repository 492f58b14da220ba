#pragma once
// How the overlays print numbers, points and rectangles in their log messages: a whole number
// keeps one decimal ("950.0"), any other the shortest text that reads back the same ("0.116");
// points as "(x, y)", rectangles as "(x, y, width, height)", a missing value as "nil".
#include "Frameworks/Graphics/Geometry.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace pelorin::logtext {

inline std::string num(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
        return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

inline std::string point(gfx::Point p) {
    return "(" + num(p.x) + ", " + num(p.y) + ")";
}

inline std::string point(const std::optional<gfx::Point>& p) {
    return p ? point(*p) : "nil";
}

inline std::string rect(const gfx::Rect& r) {
    return "(" + num(r.x) + ", " + num(r.y) + ", " + num(r.width) + ", " + num(r.height) + ")";
}

inline const char* boolean(bool b) { return b ? "true" : "false"; }

}  // namespace pelorin::logtext
