#pragma once
// A text style of the theme: size and line height in logical pixels, weight on the
// 100..900 scale, optional letter spacing and family, and its colour.
#include <QColor>
#include <QFont>
#include <QString>

namespace pelorin::ui {

struct TextStyle {
    double size = 13;
    int weight = 400;
    double height = 1.2;  // line height as a multiple of the size
    double letterSpacing = 0;
    QString family;  // empty: the application font
    QColor colour;

    TextStyle withColour(const QColor& c) const;
    TextStyle withWeight(int w) const;
    TextStyle withSize(double s) const;
    TextStyle withHeight(double h) const;

    QFont font(const QFont& base = QFont()) const;
    int lineHeight() const;

    // Numbers and the colour interpolate; the family switches at the midpoint.
    static TextStyle lerp(const TextStyle& a, const TextStyle& b, double t);
    bool operator==(const TextStyle&) const = default;
};

}  // namespace pelorin::ui
