#pragma once
// A picture in the encoders' planar 4:2:0 format (BT.709, limited range): a full-size luma
// plane and two half-size chroma planes, each with its own row stride. Chroma sample (i, j)
// stands for the 2x2 block of pixels starting at (2i, 2j). Width and height are even.
// Threads and ownership: the planes belong to `owner` (a decoder's frame or our own buffer);
// share read-only copies as std::shared_ptr<const Yuv420Picture>. Yuv420Planes is a writable
// view of planes someone else owns (an encoder's frame).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin::media {

struct Yuv420Planes {
    int width = 0;
    int height = 0;
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

struct Yuv420Picture {
    int width = 0;
    int height = 0;
    const uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
    std::shared_ptr<const void> owner;

    bool isEmpty() const { return width <= 0 || height <= 0 || !data[0]; }
    const uint8_t* row(int plane, int y) const { return data[plane] + size_t(y) * size_t(stride[plane]); }

    // A picture with planes of its own, filled with black; `planes` writes into them.
    static Yuv420Picture allocate(int width, int height, Yuv420Planes* planes = nullptr) {
        Yuv420Picture p;
        p.width = width;
        p.height = height;
        const int cw = width / 2, ch = height / 2;
        auto buffer = std::make_shared<std::vector<uint8_t>>(size_t(width) * height + 2 * size_t(cw) * ch);
        std::fill(buffer->begin(), buffer->begin() + ptrdiff_t(width) * height, uint8_t(16));
        std::fill(buffer->begin() + ptrdiff_t(width) * height, buffer->end(), uint8_t(128));
        uint8_t* base = buffer->data();
        uint8_t* planeData[3] = {base, base + size_t(width) * height, base + size_t(width) * height + size_t(cw) * ch};
        const int strides[3] = {width, cw, cw};
        for (int i = 0; i < 3; ++i) {
            p.data[i] = planeData[i];
            p.stride[i] = strides[i];
        }
        if (planes) {
            *planes = Yuv420Planes{width, height, {planeData[0], planeData[1], planeData[2]}, {strides[0], strides[1], strides[2]}};
        }
        p.owner = std::move(buffer);
        return p;
    }
};

using SharedYuvPicture = std::shared_ptr<const Yuv420Picture>;

}  // namespace pelorin::media
