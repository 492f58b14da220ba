#pragma once
// A 256-colour palette made for one GIF export (median cut over the colours of sample
// frames) and the mapping of RGBA pictures onto it through a 15-bit colour lookup table.
// Threads and ownership: build once, then map from any number of threads (read-only).
#include "Frameworks/Media/RgbaImage.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorin::media {

class GifPalette {
public:
    // Adds a picture's colours to the histogram (every pixel, 5 bits per channel).
    void addSample(const RgbaImage& image);
    // Cuts the palette from the histogram and fills the lookup table.
    void build();

    // 256 entries as 0xAARRGGBB (the layout the GIF encoder reads); unused entries are black.
    const std::array<uint32_t, 256>& colours() const { return colours_; }
    int colourCount() const { return count_; }
    // Writes one palette index per pixel (rows `stride` bytes apart).
    void map(const RgbaImage& image, uint8_t* indices, int stride) const;
    uint8_t indexOf(uint8_t r, uint8_t g, uint8_t b) const { return lookup_[key(r, g, b)]; }

private:
    static uint32_t key(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r >> 3) << 10) | (uint32_t(g >> 3) << 5) | (b >> 3); }

    std::vector<uint64_t> histogram_ = std::vector<uint64_t>(1 << 15, 0);
    std::array<uint32_t, 256> colours_{};
    int count_ = 0;
    std::vector<uint8_t> lookup_ = std::vector<uint8_t>(1 << 15, 0);
};

}  // namespace pelorin::media
