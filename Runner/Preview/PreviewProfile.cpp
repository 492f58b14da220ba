#include "Runner/Preview/PreviewProfile.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

double PreviewProfile::defaultMaxLongEdge() {
    static const double kDefault = 1440.0;
    return kDefault;
}

PreviewProfile PreviewProfile::make(int32_t fpsHint, double viewWidth, double viewHeight, double backingScale,
                                    double targetWidth, double targetHeight, double maxLongEdge) {
    const double tw = std::max(targetWidth, 1.0);
    const double th = std::max(targetHeight, 1.0);
    const double limit = std::max(maxLongEdge, 1.0);

    double w = 0;
    double h = 0;
    if (viewWidth > 0 && viewHeight > 0) {
        const double fit = std::min(viewWidth / tw, viewHeight / th);
        const double scale = backingScale > 0 ? backingScale : 2.0;
        w = tw * fit * scale;
        h = th * fit * scale;
    } else {
        const double k = limit / std::max(tw, th);
        w = tw * k;
        h = th * k;
    }
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
    if (std::max(w, h) > limit) {
        const double k = limit / std::max(w, h);
        w *= k;
        h *= k;
    }

    PreviewProfile p;
    p.canvasRenderWidth = std::max(std::round(w), 1.0);  // std::round rounds halves away from zero
    p.canvasRenderHeight = std::max(std::round(h), 1.0);
    p.renderScale = std::max(std::min(p.canvasRenderWidth / tw, p.canvasRenderHeight / th), 0.0001);
    p.fps = (fpsHint >= 1 && fpsHint <= 29) ? fpsHint : 30;
    p.maxLongEdge = maxLongEdge;
    return p;
}

}  // namespace pelorin
