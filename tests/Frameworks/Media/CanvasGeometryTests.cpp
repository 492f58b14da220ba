#include "Frameworks/Media/CanvasGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Pixels in memory shared with a child process.
struct SharedPixels {
    explicit SharedPixels(size_t count, uint32_t fill) : count(count) {
        void* p = ::mmap(nullptr, count * sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        pixels = p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
        if (pixels) std::fill_n(pixels, count, fill);
    }
    ~SharedPixels() {
        if (pixels) ::munmap(pixels, count * sizeof(uint32_t));
    }
    size_t count;
    uint32_t* pixels;
};

// Samples `line` into `out` (shared memory) in a child process, so that a read past the
// sampler's tables that crashes fails the case alone. Empty when it ran through, else why not.
std::string sampleApart(const canvas::PixelRowSampler& sampler, const uint32_t* line, uint32_t* out, uint32_t set) {
    const pid_t child = ::fork();
    if (child < 0) return std::strerror(errno);
    if (child == 0) {
        sampler.sample(line, out, set);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return std::string("the sampler crashed: ") + ::strsignal(WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string() : "the sampler did not end cleanly";
}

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
// must give the same bytes as the per-byte bilinear formula, with the set bits in each, and write
// nothing outside the row: rows one to seven pixels longer than whole steps lie between guards.
TEST(PixelRowSampler, MatchesPlainBilinearAtEveryScale) {
    std::vector<Scale> scales = kScales;
    const std::string tails[] = {"8n+1", "8n+2", "8n+3", "8n+4", "8n+5", "8n+6", "8n+7"};
    for (int tail = 1; tail <= 7; ++tail) scales.push_back({tails[tail - 1].c_str(), 64, 16 + tail, 0.25, 0.9});
    constexpr size_t kGuard = 16;
    constexpr uint32_t kUntouched = 0x00C0FFEEu;  // no result has a zero alpha
    for (const auto& c : scales) {
        SCOPED_TRACE(c.why);
        std::vector<uint32_t> source(size_t(c.sourceSize));
        for (int i = 0; i < c.sourceSize; ++i) source[size_t(i)] = uint32_t(i) * 2654435761u;  // every byte varies
        const auto taps = canvas::taps(0, c.count, c.origin, c.step, c.sourceSize);
        const canvas::PixelRowSampler sampler(taps);
        SharedPixels guarded(kGuard + size_t(c.count) + kGuard, kUntouched);
        ASSERT_NE(guarded.pixels, nullptr);
        uint32_t* out = guarded.pixels + kGuard;
        const std::string failed = sampleApart(sampler, source.data() + sampler.first(), out, 0xFF000000u);
        EXPECT_EQ(failed, "");
        if (!failed.empty()) continue;
        int wrong = 0;
        for (int k = 0; k < c.count; ++k) {
            const auto& t = taps[size_t(k)];
            uint32_t want = 0xFF000000u;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t a = (source[size_t(t.i0)] >> shift) & 0xFF, b = (source[size_t(t.i1)] >> shift) & 0xFF;
                want |= ((a * (256 - t.f) + b * t.f + 128) >> 8) << shift;
            }
            wrong += out[k] != want;
        }
        EXPECT_EQ(wrong, 0);
        for (size_t g = 0; g < kGuard; ++g) {
            EXPECT_EQ(guarded.pixels[g], kUntouched) << "written " << kGuard - g << " pixels before the row";
            EXPECT_EQ(out[size_t(c.count) + g], kUntouched) << "written " << g + 1 << " pixels past the row";
        }
    }
}

TEST(PixelRowSampler, SwapsRedAndBlueForThePainter) {
    std::vector<uint32_t> rgba(19), painter(19);  // two SIMD steps and a tail
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = 0x80000000u | uint32_t(i) << 16 | 0x00004000u | uint32_t(i + 100);
    canvas::swapRedBlue(rgba.data(), painter.data(), rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i)
        EXPECT_EQ(painter[i], 0x80000000u | uint32_t(i + 100) << 16 | 0x00004000u | uint32_t(i)) << "pixel " << i;
}
