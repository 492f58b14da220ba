// The hero panel's grid, drawn from a tiled cell, is the grid of 1-pixel lines every 40 pixels
// from the top-left corner, with the crossings covered by both lines.
#include "App/app/home/shell/hero_panel.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorin::app;

TEST(HeroPanel, GridIsALineEveryFortyPixelsCrossingsCoveredTwice) {
    const QColor line(200, 210, 220, 25);
    for (const QSize size : {QSize(400, 300), QSize(999, 701)}) {
        SCOPED_TRACE(size.width());
        QImage grid(size, QImage::Format_RGB32), lines(size, QImage::Format_RGB32);
        grid.fill(QColor(20, 30, 40));
        lines.fill(QColor(20, 30, 40));
        {
            QPainter p(&grid);
            GridPainter::paint(p, size, line);
        }
        {
            QPainter p(&lines);
            p.setPen(QPen(line, 1));
            for (int x = 0; x < size.width(); x += 40) p.drawLine(x, 0, x, size.height());
            for (int y = 0; y < size.height(); y += 40) p.drawLine(0, y, size.width(), y);
        }
        int differ = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = grid.pixel(x, y), b = lines.pixel(x, y);
                differ += std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
                          std::abs(qBlue(a) - qBlue(b)) > 1;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_NE(grid.pixel(40, 7), grid.pixel(41, 7));   // a line and the cell beside it
        EXPECT_NE(grid.pixel(40, 40), grid.pixel(40, 7));  // a crossing is covered twice
    }
}
