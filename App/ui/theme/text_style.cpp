/*
 * Makes changed copies of a text style, turns a style into a QFont and a pixel line height, and
 * blends two styles for an animated theme.
 */
#include "App/ui/theme/text_style.h"

#include "App/ui/theme/colour.h"

#include <cmath>

namespace pelorin::ui {

TextStyle TextStyle::withColour(const QColor& c) const {
    TextStyle s = *this;
    s.colour = c;
    return s;
}

TextStyle TextStyle::withWeight(int w) const {
    TextStyle s = *this;
    s.weight = w;
    return s;
}

TextStyle TextStyle::withSize(double size_) const {
    TextStyle s = *this;
    s.size = size_;
    return s;
}

TextStyle TextStyle::withHeight(double h) const {
    TextStyle s = *this;
    s.height = h;
    return s;
}

QFont TextStyle::font(const QFont& base) const {
    QFont f = base;
    if (!family.isEmpty()) {
        f.setFamily(family);
        if (family == QLatin1String("monospace")) f.setStyleHint(QFont::Monospace);
    }
    // QFont takes whole pixel sizes above zero, so 12.5 becomes 13 and 0.3 is raised to 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// Rounds up to keep the whole line: 13 times 1.2 is 15.6, giving 16.
int TextStyle::lineHeight() const { return static_cast<int>(std::ceil(size * height)); }

TextStyle TextStyle::lerp(const TextStyle& a, const TextStyle& b, double t) {
    TextStyle s = t < 0.5 ? a : b;
    s.size = lerpNumber(a.size, b.size, t);
    // Rounds to a hundred: 400 to 700 at 0.4 is 520, giving 500.
    s.weight = static_cast<int>(std::lround(lerpNumber(a.weight, b.weight, t) / 100.0) * 100);
    s.height = lerpNumber(a.height, b.height, t);
    s.letterSpacing = lerpNumber(a.letterSpacing, b.letterSpacing, t);
    s.colour = lerpColour(a.colour, b.colour, t);
    return s;
}

}  // namespace pelorin::ui
