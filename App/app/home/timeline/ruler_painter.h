#pragma once
// RulerPainter: the time ruler behind the scrub bar. At most one major tick per 100 px, the
// step taken from a table of round intervals (or the target interval rounded up to whole
// seconds beyond an hour), four minor ticks between majors and an "m:ss" label under each
// major tick, kept inside the area.
#include <QColor>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

namespace pelorin::app {

class RulerPainter {
public:
    struct MajorTick {
        int64_t ms;
        double x;
        QString label;
        std::vector<double> minorXs;
    };

    int64_t totalMs = 0;
    QColor tickColor;
    QColor labelColor;

    // The step between major ticks for `width`, or 0 when nothing is drawn.
    static int64_t stepFor(int64_t totalMs, double width);
    // The major ticks with their minor ticks and labels, as painted.
    static std::vector<MajorTick> layout(int64_t totalMs, double width);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const RulerPainter& old) const {
        return old.totalMs != totalMs || old.tickColor != tickColor || old.labelColor != labelColor;
    }
};

}  // namespace pelorin::app
