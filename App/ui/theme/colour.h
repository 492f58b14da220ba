#pragma once
// Colour arithmetic of the theme: opacity replacement, blending over an opaque base,
// linear interpolation and the light/dark estimate of a colour.
#include <QColor>
#include <QRgb>

namespace pelorin::ui {

enum class Brightness { light, dark };

// An opaque or translucent colour from 0xAARRGGBB.
inline QColor argb(QRgb value) { return QColor::fromRgba(value); }

// X at a %: the colour channels unchanged, the opacity replaced.
QColor withOpacity(const QColor& colour, double opacity);

// `colour` at `alpha` composited over the opaque `over`, each channel rounded to 8 bits.
QColor blend(const QColor& colour, const QColor& over, double alpha);

// Channel by channel, opacity included.
QColor lerpColour(const QColor& a, const QColor& b, double t);

double lerpNumber(double a, double b, double t);

// WCAG relative luminance of the sRGB channels.
double relativeLuminance(const QColor& colour);

// Light when (L + 0.05)^2 is above 0.15.
Brightness estimateBrightness(const QColor& colour);

}  // namespace pelorin::ui
