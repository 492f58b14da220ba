/*
 * Draws the same canvas states once in RGBA and once directly in 4:2:0, and compares the results
 * plane by plane. Both ways start from one generated four-colour picture: the RGBA way converts
 * its finished canvas to 4:2:0, while the other converts the picture first and composes in that
 * format. The two therefore halve the chroma at different points, which is why the limits are
 * tight for luma and looser for chroma. A further test gives the 4:2:0 compositor planes of the
 * wrong size and of an odd width, which it has to refuse.
 */
#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Media/Yuv420Compositor.h"
#include "Frameworks/Media/YuvConversion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelorin;
using namespace pelorin::media;

namespace {

// A 128x64 picture of four quadrants (red, green / blue, white), each with a soft ramp, so
// both flat areas and sharp edges are sampled.
RgbaImage quadrantPicture() {
    RgbaImage img(128, 64);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t* p = img.row(y) + x * 4;
            const bool right = x >= 64, bottom = y >= 32;
            // The ramp starts again in each quadrant and runs from 0 to 63 + 31 = 94, so the
            // colour jumps at x = 64 and y = 32 and changes gently elsewhere.
            const int ramp = (x % 64) + (y % 32);
            const int r = !bottom ? (right ? 0 : 255) : (right ? 255 : 0);
            const int g = !bottom ? (right ? 255 : 0) : (right ? 255 : 0);
            const int b = !bottom ? 0 : 255;
            // The clamp has to come before the cast: a channel at 0 less a ramp of 94 is -94,
            // which would wrap to 162 as a byte.
            p[0] = uint8_t(std::clamp(r - ramp, 0, 255));
            p[1] = uint8_t(std::clamp(g - ramp / 2, 0, 255));
            // Blue falls more slowly in the right half: at a ramp of 90 the white quadrant has 255
            // - 90 + 30 = 195.
            p[2] = uint8_t(std::clamp(b - ramp + (right ? ramp / 3 : 0), 0, 255));
            p[3] = 255;
        }
    return img;
}

SharedImage flatImage(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    auto img = std::make_shared<RgbaImage>(w, h);
    for (size_t i = 0; i < img->pixels.size(); i += 4) {
        // Colours are stored multiplied by their alpha: 250 at alpha 200 becomes 250 * 200 / 255 =
        // 196.
        img->pixels[i] = uint8_t(r * a / 255);
        img->pixels[i + 1] = uint8_t(g * a / 255);
        img->pixels[i + 2] = uint8_t(b * a / 255);
        img->pixels[i + 3] = a;
    }
    return img;
}

// A background image: a vertical ramp from dark blue to orange.
SharedImage rampBackground(int w, int h) {
    auto img = std::make_shared<RgbaImage>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->row(y) + x * 4;
            // Multiplying before dividing keeps the integer steps: at y = 179 of 180, red is 20 +
            // 198 = 218. Green runs across the width instead, so a mix-up of columns shows as well
            // as one of rows.
            p[0] = uint8_t(20 + 200 * y / h);
            p[1] = uint8_t(30 + 100 * x / w);
            p[2] = uint8_t(160 - 120 * y / h);
            p[3] = 255;
        }
    return img;
}

// How far two 4:2:0 pictures of the same size lie apart, plane by plane.
struct PlaneDifference {
    int largest = 0;
    double meanAbs = 0;
    double shareAbove4 = 0;  // of the samples differing by more than 4
};

PlaneDifference difference(const Yuv420Picture& a, const Yuv420Picture& b, int plane) {
    // Plane 0 is luma at full size; the other two have half the width and height, so a 320x180
    // canvas has 160x90 chroma samples. Only the size of `a` is read, so `b` must be at least as
    // large.
    const int w = plane ? a.width / 2 : a.width, h = plane ? a.height / 2 : a.height;
    PlaneDifference d;
    int64_t sum = 0, above = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int diff = std::abs(int(a.row(plane, y)[x]) - int(b.row(plane, y)[x]));
            d.largest = std::max(d.largest, diff);
            sum += diff;
            above += diff > 4;
        }
    d.meanAbs = double(sum) / (w * h);
    d.shareAbove4 = double(above) / (w * h);
    return d;
}

}  // namespace

// The export draws its movies in 4:2:0; the preview draws RGBA. Both must show the same canvas.
TEST(Yuv420Compositor, AgreesWithTheRgbaCompositorOnEveryLayout) {
    const RgbaImage rgbaVideo = quadrantPicture();
    const Yuv420Picture yuvVideo = rgbaToYuv420Picture(rgbaVideo);
    constexpr int kW = 320, kH = 180;

    auto plain = CanvasFrameState::unzoomed(kW, kH, {0, 0, kW, kH});
    // The content starts on odd row 17, so its top edge runs through the middle of a chroma row,
    // which covers rows 16 and 17.
    auto decorated = CanvasFrameState::unzoomed(kW, kH, {24, 17, 272, 136});
    decorated.cornerRadius = 18;
    decorated.backgroundImage = rampBackground(kW, kH);
    auto zoomed = CanvasFrameState::unzoomed(kW, kH, {24, 17, 272, 136});
    zoomed.backgroundArgb = 0xFF336699;
    zoomed.cornerRadius = 10;
    zoomed.zoomScale = 1.73;
    zoomed.zoomCenter = {97.3, 61.8};
    zoomed.zoomAnchor = {160, 85};
    auto cursor = CanvasFrameState::unzoomed(kW, kH, {24, 17, 272, 136});
    cursor.backgroundArgb = 0x80FF8000;
    cursor.cursorVisible = true;
    cursor.cursor = {flatImage(6, 9, 250, 250, 20, 200), {151.5, 88.25}, {13, 19}, {0.2, 0.1}};
    auto zoomedCursor = cursor;
    zoomedCursor.zoomScale = 2.4;
    zoomedCursor.zoomCenter = {150, 90};
    zoomedCursor.zoomAnchor = {163, 80};
    auto oddContent = CanvasFrameState::unzoomed(kW, kH, {31.5, 20.25, 251.3, 139.7});
    oddContent.cornerRadius = 7.5;

    struct Case {
        const char* why;
        CanvasFrameState state;
    };
    const std::vector<Case> cases = {
        {"plain: the picture scaled over the whole canvas", plain},
        {"padding, rounded corners and a background image", decorated},
        {"zoomed about an off-centre point", zoomed},
        {"translucent cursor sprite over a translucent background colour", cursor},
        {"cursor enlarged by the zoom", zoomedCursor},
        {"content at fractional places and sizes", oddContent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RgbaImage rgba;
        composeCanvasFrame(c.state, rgbaVideo, rgba);
        const Yuv420Picture reference = rgbaToYuv420Picture(rgba);

        Yuv420Planes planes;
        // The compositor writes through `planes` and the comparison reads `drawn`, so both have to
        // refer to the same memory, and `drawn` must stay alive while `planes` is in use.
        const Yuv420Picture drawn = Yuv420Picture::allocate(kW, kH, &planes);
        // A new compositor for each case, so nothing kept from one layout can affect the next.
        Yuv420Compositor compositor;
        ASSERT_TRUE(compositor.compose(c.state, yuvVideo, planes));
        for (int plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE(plane == 0 ? "luma" : plane == 1 ? "blue chroma" : "red chroma");
            const PlaneDifference d = difference(drawn, reference, plane);
            // Luma is the same function of the same samples, so it agrees to rounding. Chroma
            // is interpolated from half-resolution samples instead of averaged after the
            // scaling, which differs only along the quadrants' sharp colour edges.
            EXPECT_LE(d.largest, plane == 0 ? 2 : 48);
            EXPECT_LT(d.meanAbs, plane == 0 ? 0.05 : 1.5);
            // For luma the limit means no sample at all; for chroma it allows fewer than 1152 of
            // the 14400 samples in a plane.
            EXPECT_LT(d.shareAbove4, plane == 0 ? 0.0 + 1e-9 : 0.08);
        }
    }
}

TEST(Yuv420Compositor, RefusesPlanesThatAreNotTheCanvas) {
    const Yuv420Picture video = rgbaToYuv420Picture(quadrantPicture());
    Yuv420Compositor compositor;
    Yuv420Planes planes;
    const Yuv420Picture small = Yuv420Picture::allocate(100, 50, &planes);
    EXPECT_FALSE(compositor.compose(CanvasFrameState::unzoomed(200, 100, {0, 0, 200, 100}), video, planes));
    const Yuv420Picture odd = Yuv420Picture::allocate(100, 50, &planes);
    // The width now equals the canvas's 99, so the sizes agree and what is left to refuse is the
    // odd width, which has no whole half for chroma.
    planes.width = 99;
    EXPECT_FALSE(compositor.compose(CanvasFrameState::unzoomed(99, 50, {0, 0, 99, 50}), video, planes));
}
