#pragma once
// How far a painted label stands out from its fill, read off the widget's own picture: the WCAG
// contrast ratio between the fill at one point and the pixel of the text's area that differs
// most from it.
#include "App/ui/theme/colour.h"

#include <QImage>
#include <gtest/gtest.h>
#include <QWidget>

#include <algorithm>

namespace pelorin::test {

struct PaintedColours {
    QColor fill;
    QColor text;
    double contrast = 1;
};

inline double contrastRatio(const QColor& a, const QColor& b) {
    const double la = ui::relativeLuminance(a), lb = ui::relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline PaintedColours paintedColours(QWidget* widget, QPoint fillAt, QRect textArea) {
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = picture.width() / qreal(std::max(1, widget->width()));
    PaintedColours out;
    out.fill = QColor(picture.pixel(int(fillAt.x() * scale), int(fillAt.y() * scale)));
    out.text = out.fill;
    const QRect area(QPoint(int(textArea.left() * scale), int(textArea.top() * scale)),
                     QPoint(int(textArea.right() * scale), int(textArea.bottom() * scale)));
    for (int y = std::max(0, area.top()); y <= std::min(picture.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(picture.width() - 1, area.right()); ++x) {
            const QColor c(picture.pixel(x, y));
            const double ratio = contrastRatio(out.fill, c);
            if (ratio > out.contrast) {
                out.contrast = ratio;
                out.text = c;
            }
        }
    return out;
}

// The "Granted" badge as painted: green text on a green fill, the fill the lighter of the two in
// the light theme and the darker in the dark one, 4.5:1 apart or more.
inline void expectReadableGrantedBadge(QWidget* badge, ui::Brightness brightness) {
    ASSERT_TRUE(badge);
    ASSERT_TRUE(badge->isVisible());
    const PaintedColours c = paintedColours(badge, QPoint(badge->width() / 2, 2), badge->rect().adjusted(8, 3, -8, -3));
    EXPECT_GE(c.contrast, 4.5) << c.text.name().toStdString() << " on " << c.fill.name().toStdString();
    auto green = [](const QColor& k) { return k.green() > k.red() && k.green() > k.blue(); };
    EXPECT_TRUE(green(c.fill)) << c.fill.name().toStdString();
    EXPECT_TRUE(green(c.text)) << c.text.name().toStdString();
    const bool fillLighter = ui::relativeLuminance(c.fill) > ui::relativeLuminance(c.text);
    EXPECT_EQ(fillLighter, brightness == ui::Brightness::light);
}

}  // namespace pelorin::test
