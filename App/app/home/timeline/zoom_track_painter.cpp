/*
 * Draws the zoom lane in one pass from plain fields: the lane itself, then the selection band, the
 * segments and the draft, so later layers lie over earlier ones. lookOf ranks a segment and gives
 * its fill opacity and height, segmentRect joins that height with the segment's times into a
 * rectangle, and paint uses both. Times map linearly to x by a division by durationMs, so
 * segmentRect needs a positive duration, which paint checks first. shouldRepaint compares two
 * painters to tell whether a new drawing would differ.
 */
#include "App/app/home/timeline/zoom_track_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelorin::app {

namespace {
QColor alpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}
}  // namespace

// The first match wins: a primary segment keeps the full height even when it is also in the
// selected set, and the playhead changes the opacity of unselected segments only. With h at 26 the
// heights are 26, 24, 22 for manual and 18 for the rest.
ZoomTrackPainter::SegmentLook ZoomTrackPainter::lookOf(const ZoomSegment& s, double h) const {
    if (primarySelectedId && s.id == *primarySelectedId) return {0.9, h};
    if (selectedSegmentIds.count(s.id)) return {0.74, h - 2};
    const bool inside = playheadInside(s);
    if (s.source == "manual") return {inside ? 0.7 : 0.52, h - 4};
    return {inside ? 0.42 : 0.2, h - 8};
}

QRectF ZoomTrackPainter::segmentRect(const ZoomSegment& s, const QSizeF& size) const {
    const double h = size.height() - 4;
    const double x0 = xOf(s.startMs, size.width());
    double x1 = xOf(s.endMs, size.width());
    // Keeps an empty or reversed segment visible: over 10000 ms and a width of 500, one from 2000
    // to 2000 spans x 100 to 102.
    if (x1 <= x0) x1 = x0 + 2;
    const double height = lookOf(s, h).height;
    return QRectF(x0, size.height() / 2.0 - height / 2.0, x1 - x0, height);
}

void ZoomTrackPainter::paint(QPainter& p, const QSizeF& size) const {
    if (durationMs <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height() - 4;

    p.setPen(Qt::NoPen);
    p.setBrush(laneColor);
    p.drawRoundedRect(QRectF(0, 2, w, size.height() - 4), 5, 5);

    // A drag to the left leaves the start after the end, so the two are ordered to keep the width
    // from going negative.
    if (bandStartMs && bandEndMs) {
        const double a = xOf(std::min(*bandStartMs, *bandEndMs), w), b = xOf(std::max(*bandStartMs, *bandEndMs), w);
        p.setBrush(alpha(accentColor, 0.10));
        p.setPen(QPen(alpha(accentColor, 0.58), 1.1));
        p.drawRoundedRect(QRectF(a, 2, b - a, size.height() - 4), 6, 6);
    }

    if (segments) {
        for (const auto& s : *segments) {
            const QRectF r = segmentRect(s, size);
            const auto look = lookOf(s, h);
            const bool primary = primarySelectedId && s.id == *primarySelectedId;
            const bool selected = primary || selectedSegmentIds.count(s.id);
            if (playheadInside(s)) {
                // A soft glow: the shape widened in fading rings.
                p.setPen(Qt::NoPen);
                // The rings overlap and each adds an alpha of 0.125: the outermost pixel gets one
                // layer, the pixel next to the segment all three, about 0.33 together.
                for (int i = 3; i >= 1; --i) {
                    p.setBrush(alpha(accentColor, 0.5 / 4.0));
                    p.drawRoundedRect(r.adjusted(-i, -i, i, i), 4 + i, 4 + i);
                }
            }
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(accentColor, look.opacity));
            p.drawRoundedRect(r, 4, 4);
            p.setBrush(Qt::NoBrush);
            if (primary) {
                p.setPen(QPen(alpha(outlineColor, 0.92), 1.6));
                p.drawRoundedRect(r, 4, 4);
                p.setPen(QPen(alpha(outlineColor, 0.88), 2.5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(r.left() + 3, r.top() + 3), QPointF(r.left() + 3, r.bottom() - 3));
                p.drawLine(QPointF(r.right() - 3, r.top() + 3), QPointF(r.right() - 3, r.bottom() - 3));
            } else if (selected) {
                p.setPen(QPen(alpha(outlineColor, 0.62), 1.1));
                p.drawRoundedRect(r, 4, 4);
            } else if (s.source == "manual") {
                p.setPen(QPen(alpha(outlineColor, 0.28), 1.8, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(r.left() + 2.5, r.top() + 4), QPointF(r.left() + 2.5, r.bottom() - 4));
                p.drawLine(QPointF(r.right() - 2.5, r.top() + 4), QPointF(r.right() - 2.5, r.bottom() - 4));
            }
        }
    }

    if (draft) {
        const double x0 = xOf(draft->startMs, w);
        const double x1 = std::max(xOf(draft->endMs, w), x0 + 2);
        const double dh = h - 2;
        const QRectF r(x0, size.height() / 2.0 - dh / 2.0, x1 - x0, dh);
        p.setBrush(alpha(accentColor, 0.18));
        p.setPen(QPen(alpha(accentColor, 0.60), 1.2));
        p.drawRoundedRect(r, 4, 4);
    }
    p.restore();
}

// Segments are compared by pointer, so a vector edited in place counts as unchanged.
bool ZoomTrackPainter::shouldRepaint(const ZoomTrackPainter& old) const {
    return old.segments != segments || old.draft != draft || old.durationMs != durationMs ||
           old.positionMs != positionMs || old.primarySelectedId != primarySelectedId ||
           old.bandStartMs != bandStartMs || old.bandEndMs != bandEndMs ||
           old.selectedSegmentIds != selectedSegmentIds;
}

}  // namespace pelorin::app
