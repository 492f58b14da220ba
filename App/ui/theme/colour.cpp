/*
 * Does the colour arithmetic that the palette and the theme animation rest on, as pure functions
 * without shared state.
 */
#include "App/ui/theme/colour.h"

#include <algorithm>
#include <cmath>

namespace pelorin::ui {

QColor withOpacity(const QColor& colour, double opacity) {
    QColor out = colour;
    out.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return out;
}

QColor blend(const QColor& colour, const QColor& over, double alpha) {
    auto channel = [alpha](int top, int base) {
        // For example, red 59 at 0.10 over 255 is 5.9 + 229.5 = 235.4, stored as 235.
        return static_cast<int>(std::lround(alpha * top + (1.0 - alpha) * base));
    };
    return QColor(channel(colour.red(), over.red()), channel(colour.green(), over.green()),
                  channel(colour.blue(), over.blue()), 255);
}

double lerpNumber(double a, double b, double t) { return a + (b - a) * t; }

QColor lerpColour(const QColor& a, const QColor& b, double t) {
    auto mix = [t](float x, float y) {
        // lerpNumber extrapolates when t leaves 0 to 1; the clamp keeps such a channel within the
        // range fromRgbF accepts.
        return std::clamp(static_cast<float>(lerpNumber(x, y, t)), 0.0f, 1.0f);
    };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
}

double relativeLuminance(const QColor& colour) {
    auto linear = [](double c) {
        // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

Brightness estimateBrightness(const QColor& colour) {
    // The limit lies at a luminance of about 0.337, as the square root of 0.15 is about 0.387.
    const double l = relativeLuminance(colour) + 0.05;
    return l * l > 0.15 ? Brightness::light : Brightness::dark;
}

}  // namespace pelorin::ui
