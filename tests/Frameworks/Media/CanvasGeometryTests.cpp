#include "Frameworks/Media/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace pelorin::media;

namespace {

struct Scale {
    const char* why;
    int sourceSize;
    int count;
    double origin;
    double step;  // source samples per output sample
};

const std::vector<Scale> kScales = {
    {"strong enlargement (zoom)", 300, 997, -3.25, 0.31},
    {"same size, shifted by a fraction", 256, 256, 0.5, 1.0},
    {"mild reduction (padding)", 1920, 1801, 0.0, 1.0666},
    {"4K to 1080p", 3840, 1803, 0.0, 2.13},
    {"too strong for one window per four samples", 4000, 701, 1.0, 5.5},
    {"fewer samples than one SIMD step", 40, 3, 0.0, 1.5},
    {"taps clamped at both edges", 64, 90, 10.0, 0.9},
};

}  // namespace

// The row sampler picks taps out of 16-byte windows with SIMD where they fit and one by one
// where they do not; every scale must give the plain bilinear formula.
TEST(RowSampler, MatchesPlainBilinearAtEveryScale) {
    for (const auto& c : kScales) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> source(size_t(c.sourceSize));
        for (int i = 0; i < c.sourceSize; ++i) source[size_t(i)] = uint8_t((i * 37 + (i * i) % 251) & 0xFF);
        const auto taps = canvas::taps(0, c.count, c.origin, c.step, c.sourceSize);
        const canvas::RowSampler sampler(taps);
        std::vector<uint8_t> line(sampler.lineLength() + 16);
        std::copy_n(source.begin() + sampler.first(), sampler.lineLength(), line.begin());
        std::vector<uint8_t> out(size_t(c.count));
        sampler.sample(line.data(), out.data());
        int wrong = 0;
        for (int k = 0; k < c.count; ++k) {
            const auto& t = taps[size_t(k)];
            const int want = int((source[size_t(t.i0)] * (256 - t.f) + source[size_t(t.i1)] * t.f + 128) >> 8);
            wrong += out[size_t(k)] != want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Pixels sampled eight at a time (gathered neighbours, 16-bit lanes) and the tail one by one
// must give the same bytes as the per-byte bilinear formula, with the set bits in each.
TEST(PixelRowSampler, MatchesPlainBilinearAtEveryScale) {
    for (const auto& c : kScales) {
        SCOPED_TRACE(c.why);
        std::vector<uint32_t> source(size_t(c.sourceSize));
        for (int i = 0; i < c.sourceSize; ++i) source[size_t(i)] = uint32_t(i) * 2654435761u;  // every byte varies
        const auto taps = canvas::taps(0, c.count, c.origin, c.step, c.sourceSize);
        const canvas::PixelRowSampler sampler(taps);
        std::vector<uint32_t> out(size_t(c.count));
        sampler.sample(source.data() + sampler.first(), out.data(), 0xFF000000u);
        int wrong = 0;
        for (int k = 0; k < c.count; ++k) {
            const auto& t = taps[size_t(k)];
            uint32_t want = 0xFF000000u;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t a = (source[size_t(t.i0)] >> shift) & 0xFF, b = (source[size_t(t.i1)] >> shift) & 0xFF;
                want |= ((a * (256 - t.f) + b * t.f + 128) >> 8) << shift;
            }
            wrong += out[size_t(k)] != want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PixelRowSampler, SwapsRedAndBlueForThePainter) {
    std::vector<uint32_t> rgba(19), painter(19);  // two SIMD steps and a tail
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = 0x80000000u | uint32_t(i) << 16 | 0x00004000u | uint32_t(i + 100);
    canvas::swapRedBlue(rgba.data(), painter.data(), rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i)
        EXPECT_EQ(painter[i], 0x80000000u | uint32_t(i + 100) << 16 | 0x00004000u | uint32_t(i)) << "pixel " << i;
}
