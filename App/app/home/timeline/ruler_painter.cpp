/*
 * Computes where the ruler's ticks and labels go and draws them. The spacing comes first:
 * stepFor() turns the total time and the width into a step, layout() walks that step over the
 * total and gives positions in pixels, and paint() draws the result. The first two are static and
 * hold no state, so the geometry can be had without a painter. A step of 0 means no ruler and
 * passes through as an empty list.
 */
#include "App/app/home/timeline/ruler_painter.h"

#include "App/app/home/timeline/timeline_time_format.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pelorin::app {

namespace {
constexpr int64_t kSteps[] = {1000,   2000,   5000,   10000,  15000,   30000,  60000,
                              120000, 300000, 600000, 900000, 1800000, 3600000};
}

// Since the step is at least total / n, majors stand 100 px or more apart. With 90000 ms on 650
// px, n is 6, d is 15000 and the step is 15000.
int64_t RulerPainter::stepFor(int64_t totalMs, double width) {
    if (totalMs <= 0 || !std::isfinite(width)) return 0;
    const int64_t n = int64_t(std::floor(width / 100.0));
    if (n <= 0) return 0;
    const double d = double(totalMs) / double(n);
    for (int64_t step : kSteps)
        if (double(step) >= d) return step;
    // Past the table the target is rounded up to whole seconds: ten hours on 500 px gives d =
    // 7200000, which is returned unchanged.
    return int64_t(std::ceil(d / 1000.0)) * 1000;
}

std::vector<RulerPainter::MajorTick> RulerPainter::layout(int64_t totalMs, double width) {
    std::vector<MajorTick> ticks;
    const int64_t step = stepFor(totalMs, width);
    if (step <= 0) return ticks;
    const double minorGap = double(step) / double(totalMs) * width / 5.0;
    // The end is included, so a total that is a multiple of the step gets a tick at the right
    // edge. The break below trims minor ticks of a last, partial interval.
    for (int64_t g = 0; g <= totalMs; g += step) {
        MajorTick tick{g, double(g) / double(totalMs) * width, formatRulerLabel(g), {}};
        for (int i = 1; i <= 4; ++i) {
            const double mx = tick.x + i * minorGap;
            if (mx > width) break;
            tick.minorXs.push_back(mx);
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

void RulerPainter::paint(QPainter& painter, const QSizeF& size) const {
    const auto ticks = layout(totalMs, size.width());
    if (ticks.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont font = painter.font();
    font.setPixelSize(10);
    // One text layout, reused for every label of this paint.
    QTextLayout text;
    text.setFont(font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    text.setTextOption(option);
    for (const auto& tick : ticks) {
        painter.setPen(QPen(tickColor, 1));
        painter.drawLine(QPointF(tick.x, 0), QPointF(tick.x, 10));
        for (double mx : tick.minorXs) painter.drawLine(QPointF(mx, 0), QPointF(mx, 5));

        text.setText(tick.label);
        text.beginLayout();
        QTextLine line = text.createLine();
        // The line is far wider than a label, so naturalTextWidth() measures the whole text.
        line.setLineWidth(1e6);
        text.endLayout();
        const double w = line.naturalTextWidth();
        // Centres the label on its tick, then shifts it inside: a 20 px label at x = 650 of 650
        // starts at 630. The inner max keeps the clamp's bounds ordered when the label is wider
        // than the area.
        const double x = std::clamp(tick.x - w / 2.0, 0.0, std::max(0.0, size.width() - w));
        painter.setPen(labelColor);
        text.draw(&painter, QPointF(x, 12));
    }
    painter.restore();
}

}  // namespace pelorin::app
