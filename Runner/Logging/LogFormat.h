#pragma once
// Number and rectangle texts for log messages: reals always carry a fractional digit ("12.0").
#include "Frameworks/Graphics/Geometry.h"

#include <string>

namespace pelorin {

std::string logDecimal(double v);
// "(x, y, width, height)"
std::string logRectText(const gfx::Rect& r);

}  // namespace pelorin
