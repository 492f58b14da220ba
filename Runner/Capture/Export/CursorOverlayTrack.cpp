/*
 * Answers what cursor and zoom a frame has at a given time by finding the keyframe before it and
 * blending towards the next. Both lists must be in ascending time, as the lookup is a binary
 * search.
 */
#include "Runner/Capture/Export/CursorOverlayTrack.h"

#include <algorithm>

namespace pelorin {

namespace {

// Index of the last keyframe at or before `time` (0 before the first).
template <class K>
size_t keyAt(const std::vector<K>& keys, double time) {
    // Of several keyframes with the same time, the last one is taken.
    auto it = std::upper_bound(keys.begin(), keys.end(), time, [](double t, const K& k) { return t < k.time; });
    return it == keys.begin() ? 0 : size_t(it - keys.begin()) - 1;
}

double mix(double a, double b, double f) { return a + (b - a) * f; }

}  // namespace

void CursorOverlayTrack::apply(double time, media::CanvasFrameState& state) const {
    if (!zoom.empty()) {
        const size_t i = keyAt(zoom, time);
        const ZoomKeyframe& a = zoom[i];
        ZoomKeyframe z = a;
        // Before the first keyframe and after the last, the values are held. The tiny divisor
        // limit covers equal times.
        if (i + 1 < zoom.size() && time > a.time) {
            const ZoomKeyframe& b = zoom[i + 1];
            const double f = std::clamp((time - a.time) / std::max(b.time - a.time, 1e-9), 0.0, 1.0);
            z.scale = mix(a.scale, b.scale, f);
            z.center = {mix(a.center.x, b.center.x, f), mix(a.center.y, b.center.y, f)};
        }
        state.zoomScale = z.scale;
        state.zoomCenter = z.center;
    }
    // Comes after the zoom, which must apply even when no cursor is drawn.
    if (cursor.empty() || !drawCursor) return;
    const size_t i = keyAt(cursor, time);
    const CursorKeyframe& k = cursor[i];
    gfx::Point position = k.position;
    if (i + 1 < cursor.size() && time > k.time) {
        const CursorKeyframe& n = cursor[i + 1];
        const double f = std::clamp((time - k.time) / std::max(n.time - k.time, 1e-9), 0.0, 1.0);
        position = {mix(k.position.x, n.position.x, f), mix(k.position.y, n.position.y, f)};
    }
    // Only the position blends; sprite, size and visibility switch at the keyframe.
    state.cursorVisible = k.visible && k.sprite != nullptr;
    state.cursor = {k.sprite, position, k.size, k.anchor};
}

}  // namespace pelorin
