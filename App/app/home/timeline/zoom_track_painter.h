#pragma once
// ZoomTrackPainter: the zoom track's lane, the band of a running band selection, the segments
// (drawn taller and more opaque the more they matter: primary selected, selected, manual,
// automatic; a soft glow where the playhead is inside) and the draft being drawn.
#include "App/core/zoom/zoom_segment.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPainter;

namespace pelorin::app {

class ZoomTrackPainter {
public:
    struct SegmentLook {
        double opacity;
        double height;
    };

    const std::vector<ZoomSegment>* segments = nullptr;  // compared by identity
    std::optional<ZoomSegment> draft;
    int64_t durationMs = 0;
    int64_t positionMs = 0;
    QColor accentColor;
    QColor laneColor;
    QColor outlineColor;
    std::set<std::string> selectedSegmentIds;
    std::optional<std::string> primarySelectedId;
    std::optional<int64_t> bandStartMs;
    std::optional<int64_t> bandEndMs;

    // The fill opacity and height of `segment` on a lane whose inner height is `innerHeight`.
    SegmentLook lookOf(const ZoomSegment& segment, double innerHeight) const;
    // The rectangle `segment` is drawn in on a lane of `size`.
    QRectF segmentRect(const ZoomSegment& segment, const QSizeF& size) const;

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const ZoomTrackPainter& old) const;

private:
    double xOf(int64_t ms, double width) const { return double(ms) / double(durationMs) * width; }
    bool playheadInside(const ZoomSegment& s) const { return s.startMs <= positionMs && positionMs < s.endMs; }
};

}  // namespace pelorin::app
