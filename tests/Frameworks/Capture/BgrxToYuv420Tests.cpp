// The 4:2:0 converter: known colours come out at their BT.709 limited-range values, and a
// picture brought up to date one even rectangle at a time equals the picture converted whole.
#include "Frameworks/Capture/BgrxToYuv420.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace pelorin::capture;

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Picture(int w, int h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(size_t(w / 2) * (h / 2)) {}
    Yuv420Planes planes() { return {y.data(), u.data(), v.data(), width, width / 2, width / 2}; }
};

std::vector<uint8_t> noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (auto& b : px) b = uint8_t(rng());
    return px;
}

}  // namespace

TEST(BgrxToYuv420, KnownColoursTakeTheirLimitedRangeValues) {
    struct Case {
        const char* name;
        uint32_t rgb;
        int y, u, v;
    };
    const Case cases[] = {
        {"black", 0x000000, 16, 128, 128}, {"white", 0xffffff, 235, 128, 128}, {"red", 0xff0000, 63, 102, 240},
        {"green", 0x00ff00, 173, 42, 26},  {"blue", 0x0000ff, 32, 240, 118},   {"grey", 0x808080, 126, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> px(4 * 4 * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = uint8_t(c.rgb), px[i + 1] = uint8_t(c.rgb >> 8), px[i + 2] = uint8_t(c.rgb >> 16), px[i + 3] = 0xff;
        }
        Picture out(4, 4);
        convertBgrxToYuv420(px.data(), 16, 4, 4, out.planes(), 0, 0);
        EXPECT_NEAR(out.y[5], c.y, 1);
        EXPECT_NEAR(out.u[3], c.u, 1);
        EXPECT_NEAR(out.v[3], c.v, 1);
    }
}

TEST(BgrxToYuv420, ChromaOfATwoByTwoBlockIsTheAverageOfItsOwnPixels) {
    // Left column red, right column blue: the block's chroma lies between the two, whatever is beside it.
    const int w = 4, h = 2;
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        px[size_t(y * w + 0) * 4 + 2] = 0xff;  // red
        px[size_t(y * w + 1) * 4 + 0] = 0xff;  // blue
        px[size_t(y * w + 2) * 4 + 1] = 0xff;  // the next block: green
        px[size_t(y * w + 3) * 4 + 1] = 0xff;
    }
    Picture out(w, h);
    convertBgrxToYuv420(px.data(), w * 4, w, h, out.planes(), 0, 0);
    EXPECT_NEAR(out.u[0], (102 + 240) / 2, 1);
    EXPECT_NEAR(out.v[0], (240 + 118) / 2, 1);
    EXPECT_NEAR(out.u[1], 42, 1);
}

TEST(BgrxToYuv420, PatchesAtEvenCoordinatesEqualTheWholeConversion) {
    const int w = 96, h = 64;
    const auto before = noise(w, h, 1), after = noise(w, h, 2);
    Picture whole(w, h), patched(w, h);
    convertBgrxToYuv420(after.data(), w * 4, w, h, whole.planes(), 0, 0);
    convertBgrxToYuv420(before.data(), w * 4, w, h, patched.planes(), 0, 0);
    // Four patches that tile the picture with uneven (but even-aligned) sizes.
    struct Rect {
        int x, y, w, h;
    };
    for (Rect r : {Rect{0, 0, 34, 22}, Rect{34, 0, 62, 22}, Rect{0, 22, 96, 40}, Rect{0, 62, 96, 2}}) {
        const uint8_t* src = after.data() + (size_t(r.y) * w + r.x) * 4;
        convertBgrxToYuv420(src, w * 4, r.w, r.h, patched.planes(), r.x, r.y);
    }
    EXPECT_EQ(patched.y, whole.y);
    EXPECT_EQ(patched.u, whole.u);
    EXPECT_EQ(patched.v, whole.v);
}

TEST(BgrxToYuv420, EveryWidthMatchesTheFormulaPixelForPixel) {
    // Widths around the vector lengths (tails of 2..30 pixels) and a whole screen row: each
    // value is the 16.16 formula for its own pixel or block.
    for (int w : {2, 6, 14, 16, 18, 30, 34, 62, 66, 1922}) {
        SCOPED_TRACE(w);
        const int h = 4;
        const auto px = noise(w, h, unsigned(w));
        Picture out(w, h);
        convertBgrxToYuv420(px.data(), w * 4, w, h, out.planes(), 0, 0);
        auto at = [&](int x, int y, int c) { return int(px[(size_t(y) * w + x) * 4 + c]); };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out.y[size_t(y) * w + x], (11966 * at(x, y, 2) + 40254 * at(x, y, 1) + 4064 * at(x, y, 0) + (16 << 16) + (1 << 15)) >> 16)
                    << x << "," << y;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                int s[3] = {0, 0, 0};
                for (int c = 0; c < 3; ++c) s[c] = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c);
                ASSERT_EQ(out.u[size_t(y) * (w / 2) + x], (-1649 * s[2] - 5547 * s[1] + 7196 * s[0] + (128 << 16) + (1 << 15)) >> 16);
                ASSERT_EQ(out.v[size_t(y) * (w / 2) + x], (7196 * s[2] - 6537 * s[1] - 659 * s[0] + (128 << 16) + (1 << 15)) >> 16);
            }
    }
}
