/*
 * Composes small synthetic frames and probes single pixels to check where the background, the
 * video, rounded corners, zoom and the cursor end up. Most cases start from one base state, change
 * a few fields and draw a picture of four flat colours, so a probe's colour tells which part of
 * the video landed there. Other tests demand byte-equal results, from several threads at once and
 * from drawing over an earlier frame. Background loading, sprite validation and the GIF palette
 * are checked on their own.
 */
#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Media/GifPalette.h"

#include "support/TempFiles.h"

#include <QImage>
#include <gtest/gtest.h>

#include <thread>

using namespace pelorin;
using namespace pelorin::media;

namespace {

struct Px {
    int r, g, b;
};

// A video picture of four flat quadrants: red, green / blue, white.
RgbaImage quadrants(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes per pixel, in the order red, green, blue, alpha. The split lies at w / 2
            // and h / 2, so even sizes give four equal parts.
            uint8_t* p = img.row(y) + x * 4;
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const Px c = !bottom ? (right ? Px{0, 255, 0} : Px{255, 0, 0}) : (right ? Px{255, 255, 255} : Px{0, 0, 255});
            p[0] = uint8_t(c.r); p[1] = uint8_t(c.g); p[2] = uint8_t(c.b); p[3] = 255;
        }
    return img;
}

Px at(const RgbaImage& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

// The small tolerance absorbs rounding in scaling and blending. Probes are kept away from the
// quadrants' borders, where filtering mixes colours.
void expectPx(const RgbaImage& img, int x, int y, Px want, int tol = 2) {
    Px got = at(img, x, y);
    EXPECT_NEAR(got.r, want.r, tol) << "r at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tol) << "g at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tol) << "b at " << x << "," << y;
}

constexpr Px kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};
constexpr Px kBackground{10, 20, 30};

// 200x100 canvas, content 160x80 at (20, 10) (a 2:1 video with padding), background colour.
CanvasFrameState baseState() {
    auto s = CanvasFrameState::unzoomed(200, 100, {20, 10, 160, 80});
    s.backgroundArgb = 0xFF0A141E;
    return s;
}

// A solid sprite of w x h in one colour (premultiplied, opaque).
SharedImage solidSprite(int w, int h, Px c) {
    // The buffer must hold exactly four bytes for each pixel. With an alpha of 255, premultiplied
    // and plain colours are the same.
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = uint8_t(c.r); px[i + 1] = uint8_t(c.g); px[i + 2] = uint8_t(c.b); px[i + 3] = 255;
    }
    return makeSpriteImage(w, h, px);
}

}  // namespace

TEST(CanvasCompositor, DrawsBackgroundContentCornersZoomAndCursor) {
    const RgbaImage video = quadrants(64, 32);
    struct Probe { int x, y; Px colour; };
    struct Case {
        const char* why;
        CanvasFrameState state;
        std::vector<Probe> probes;
    };
    auto rounded = baseState();
    rounded.cornerRadius = 20;
    auto hugeRadius = baseState();
    // The content is 160 x 80, so the radius can be at most 40, which turns the short sides into
    // half circles.
    hugeRadius.cornerRadius = 1e6;
    auto zoomed = baseState();
    zoomed.zoomScale = 2;
    // At zoom 2 the content area shows an 80 x 40 part of the picture. Centred on (60, 30) that is
    // x 20 to 100 and y 10 to 50, exactly the red quadrant.
    zoomed.zoomCenter = {60, 30};  // the centre of the red quadrant
    auto withCursor = baseState();
    withCursor.cursorVisible = true;
    // A 10 x 10 cursor with its hot spot at its middle covers x 135 to 145 and y 65 to 75, so
    // (136, 66) is black and (147, 70) is not.
    withCursor.cursor = {solidSprite(4, 4, kBlack), {140, 70}, {10, 10}, {0.5, 0.5}};
    auto hiddenCursor = withCursor;
    hiddenCursor.cursorVisible = false;
    auto zoomedCursor = withCursor;
    zoomedCursor.zoomScale = 2;
    zoomedCursor.zoomCenter = {140, 70};
    // With the anchor equal to the centre, the zoomed point stays where it is. The cursor doubles
    // to 20 x 20 and covers x 130 to 150, so (131, 61) turns black and (152, 70) stays white.
    zoomedCursor.zoomAnchor = {140, 70};
    auto translucentBackground = baseState();
    // Alpha 0x80 is 128 of 255, so full red over black comes out as 128.
    translucentBackground.backgroundArgb = 0x80FF0000;
    auto fill = CanvasFrameState::unzoomed(200, 100, {-60, -10, 320, 120});  // fill: overflows the canvas
    const std::vector<Case> cases = {
        {"background around the content and each quadrant in place", baseState(),
         {{5, 5, kBackground}, {195, 95, kBackground}, {60, 30, kRed}, {140, 30, kGreen}, {60, 70, kBlue}, {140, 70, kWhite}}},
        {"rounded corners show the background; edges stay video", rounded,
         {{21, 11, kBackground}, {178, 88, kBackground}, {60, 11, kRed}, {21, 40, kRed}, {40, 30, kRed}}},
        {"a radius past half the short side is limited, the middle stays", hugeRadius,
         {{21, 11, kBackground}, {140, 70, kWhite}, {60, 70, kBlue}}},
        {"zoom 2 about the red quadrant fills the content with red", zoomed,
         {{25, 15, kRed}, {175, 85, kRed}, {100, 50, kRed}, {5, 5, kBackground}}},
        {"cursor drawn centred on its hot spot", withCursor, {{140, 70, kBlack}, {136, 66, kBlack}, {147, 70, kWhite}}},
        {"hidden cursor draws nothing", hiddenCursor, {{140, 70, kWhite}}},
        {"cursor grows with the zoom", zoomedCursor, {{140, 70, kBlack}, {131, 61, kBlack}, {152, 70, kWhite}}},
        {"translucent background colour over black", translucentBackground, {{5, 5, {128, 0, 0}}}},
        {"fill overflows and is cropped by the canvas", fill, {{0, 0, kRed}, {199, 0, kGreen}, {0, 99, kBlue}, {199, 99, kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RgbaImage out;
        composeCanvasFrame(c.state, video, out);
        ASSERT_EQ(out.width, 200);
        ASSERT_EQ(out.height, 100);
        for (const auto& p : c.probes) expectPx(out, p.x, p.y, p.colour);
    }
}

TEST(CanvasCompositor, BackgroundImageFillsTheCanvas) {
    const auto path = test::tempFile("compositor", "bg.png");
    QImage image(40, 10, QImage::Format_RGB32);  // wider than the canvas: cropped at the sides
    image.fill(QColor(0, 128, 255));
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    // Filling 200 x 100 without distortion takes a scale of 10, set by the height; the picture
    // becomes 400 wide and loses 100 at each side.
    auto bg = loadBackgroundImage(path, 200, 100);
    ASSERT_TRUE(bg.ok()) << bg.error().description;
    auto state = baseState();
    state.backgroundImage = *bg;
    RgbaImage out;
    composeCanvasFrame(state, quadrants(64, 32), out);
    expectPx(out, 2, 2, {0, 128, 255});
    expectPx(out, 197, 97, {0, 128, 255});
    EXPECT_FALSE(loadBackgroundImage("/nonexistent.png", 200, 100).ok());
}

TEST(CanvasCompositor, SpriteBitmapsAreCheckedBeforeUse) {
    struct Case { const char* why; int64_t w, h; size_t bytes; bool usable; };
    const std::vector<Case> cases = {
        {"good", 4, 4, 64, true}, {"zero width", 0, 4, 64, false}, {"negative height", 4, -4, 64, false},
        {"too few bytes", 4, 4, 63, false}, {"oversized", 100000, 4, 64, false},
        {"overflowing product", int64_t(1) << 40, int64_t(1) << 40, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A 4 x 4 sprite needs 64 bytes, so 63 must be refused. In the overflow case the byte
        // count is 2^82, which wraps to 0 in 64 bits and would seem to fit any buffer.
        EXPECT_EQ(makeSpriteImage(c.w, c.h, std::vector<uint8_t>(c.bytes, 255)) != nullptr, c.usable);
    }
}

TEST(CanvasCompositor, SameResultFromManyThreads) {
    const RgbaImage video = quadrants(64, 32);
    auto state = baseState();
    state.cornerRadius = 12;
    state.zoomScale = 1.5;
    state.zoomCenter = {80, 40};
    RgbaImage reference;
    composeCanvasFrame(state, video, reference);
    // All six buffers exist before the first thread starts, so the vector never moves them. Each
    // thread writes only its own, while the state and the video are shared and only read.
    std::vector<RgbaImage> outs(6);
    std::vector<std::thread> threads;
    for (auto& o : outs) threads.emplace_back([&] { for (int i = 0; i < 20; ++i) composeCanvasFrame(state, video, o); });
    for (auto& t : threads) t.join();
    for (const auto& o : outs) EXPECT_EQ(o.pixels, reference.pixels);
}

TEST(GifPalette, KeepsTheColoursOfASimplePicture) {
    const RgbaImage video = quadrants(64, 32);
    GifPalette palette;
    palette.addSample(video);
    palette.build();
    for (Px c : {kRed, kGreen, kBlue, kWhite}) {
        // Samples go in first, then build, then lookups. An entry packs red, green and blue from
        // bits 16, 8 and 0, and may differ a little from the input because the palette is an
        // approximation.
        const uint32_t entry = palette.colours()[palette.indexOf(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b))];
        EXPECT_NEAR(int((entry >> 16) & 0xFF), c.r, 8);
        EXPECT_NEAR(int((entry >> 8) & 0xFF), c.g, 8);
        EXPECT_NEAR(int(entry & 0xFF), c.b, 8);
    }
}

TEST(CanvasCompositor, DrawingOverThePreviousFrameGivesTheWholeFrame) {
    // Each step is drawn over the buffer of the one before it and must equal a frame drawn whole.
    const RgbaImage first = quadrants(64, 32), second = quadrants(96, 48);
    auto rounded = baseState();
    rounded.cornerRadius = 12;
    auto withCursor = rounded;
    withCursor.cursorVisible = true;
    withCursor.cursor = {solidSprite(6, 6, kWhite), {60, 40}, {12, 12}, {0, 0}};
    auto cursorMoved = withCursor;
    cursorMoved.cursor.position = {150, 70};
    auto zoomed = cursorMoved;
    zoomed.zoomScale = 1.5;
    zoomed.zoomCenter = {70, 40};
    auto otherBackground = rounded;
    otherBackground.backgroundArgb = 0xFF336699;
    // The order of the steps matters: each one changes something other than the step before, and
    // whatever is not redrawn stays behind as a wrong pixel. A null video stands for a frame
    // without a picture.
    struct Step {
        const char* why;
        CanvasFrameState state;
        const RgbaImage* video;
    } steps[] = {{"rounded corners", rounded, &first},
                 {"the next picture", rounded, &second},
                 {"a cursor appears", withCursor, &first},
                 {"the cursor moves", cursorMoved, &second},
                 {"zoomed in", zoomed, &first},
                 {"zoomed, next picture", zoomed, &second},
                 {"another background", otherBackground, &first},
                 {"no picture", otherBackground, nullptr},
                 {"the picture again", otherBackground, &second}};
    // The buffer and the previous state both start out empty, so the first step also covers
    // drawing with no earlier frame.
    RgbaImage over;
    CanvasFrameState previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        const RgbaImage none;
        const RgbaImage& video = step.video ? *step.video : none;
        RgbaImage whole;
        composeCanvasFrame(step.state, video, whole);
        composeCanvasFrameOver(step.state, previous, video, over);
        // The previous state must describe what the buffer holds now, so it is updated only after
        // the drawing.
        previous = step.state;
        ASSERT_EQ(over.width, whole.width);
        ASSERT_EQ(over.height, whole.height);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two buffers of 80000 bytes
        // each.
        EXPECT_TRUE(over.pixels == whole.pixels);
    }
}
