#pragma once
// Everything the canvas compositor needs to draw one frame, as plain values: the canvas and its
// background, where the video lies on it and its corner mask, the zoom of the video layer and
// the cursor sprite. Export and live preview both fill one per frame.
//
// Coordinates are canvas pixels with the origin at the canvas's top-left corner, y down.
// The video layer (picture, mask and cursor together) is zoomed as one: a layer point p is
// drawn at zoomAnchor + zoomScale x (p - zoomCenter); with zoomScale 1 and zoomCenter equal to
// zoomAnchor nothing moves.
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Media/RgbaImage.h"

#include <cstdint>

namespace pelorin::media {

struct CanvasCursor {
    SharedImage sprite;          // premultiplied RGBA; none: nothing is drawn
    gfx::Point position;         // the hot spot's place in layer space (canvas pixels before zoom)
    gfx::Size size;              // drawn size in layer space
    gfx::Point anchor;           // the hot spot as a fraction of the size, from the top-left (0..1)
    bool operator==(const CanvasCursor&) const = default;
};

struct CanvasFrameState {
    int canvasWidth = 0;
    int canvasHeight = 0;

    uint32_t backgroundArgb = 0xFF000000;  // 0xAARRGGBB, drawn over black
    SharedImage backgroundImage;           // when set: canvas-sized, drawn instead of the colour

    gfx::Rect contentFrame;      // where the video lies, canvas pixels (may overflow the canvas)
    double cornerRadius = 0;     // rounded mask around the content frame; limited to half its short side

    double zoomScale = 1;
    gfx::Point zoomCenter;       // layer point shown at zoomAnchor
    gfx::Point zoomAnchor;       // normally the content frame's centre

    bool cursorVisible = false;
    CanvasCursor cursor;         // clipped to the content frame like the picture
    bool operator==(const CanvasFrameState&) const = default;

    // A state with no zoom, content centred on the canvas.
    static CanvasFrameState unzoomed(int width, int height, gfx::Rect content) {
        CanvasFrameState s;
        s.canvasWidth = width;
        s.canvasHeight = height;
        s.contentFrame = content;
        s.zoomCenter = s.zoomAnchor = {content.x + content.width / 2, content.y + content.height / 2};
        return s;
    }
};

}  // namespace pelorin::media
