#pragma once
// One grabbed screen picture: 32-bit pixels (blue, green, red, unused in memory: the layout of
// a 24-bit TrueColor X visual on a little-endian machine) with the monotonic time of the grab.
// The pixel memory belongs to `storage`; when the last copy of the frame goes away the memory
// goes back to the grabber's pool (a shared-memory segment) or is freed.
//
// A source that tracks changes (FrameSource::setChangeTracking) may hand out only what changed
// since its previous frame: `patches` (rectangles at even frame coordinates, each with its own
// pixels), or nothing at all when the picture is unchanged.
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin::capture {

struct VideoFrame {
    enum class Content { whole, patches, unchanged };
    struct Patch {
        int x = 0, y = 0, width = 0, height = 0;  // in the frame; even
        const uint8_t* data = nullptr;
        int stride = 0;
    };

    Content content = Content::whole;
    std::vector<Patch> patches;       // Content::patches: the changed rectangles
    const uint8_t* data = nullptr;    // Content::whole: the picture
    int width = 0;
    int height = 0;
    int stride = 0;               // bytes per row
    int64_t timestampNanos = 0;   // Clock::monotonicNanos() taken right before the grab
    int64_t slot = 0;             // constant-frame-rate slot, set by the pipeline's pacer
    std::shared_ptr<void> storage;

    bool empty() const { return data == nullptr && patches.empty(); }
    // Reads one pixel as 0xRRGGBB (tests and diagnostics).
    uint32_t rgbAt(int x, int y) const {
        const uint8_t* p = data + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * 4;
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
    }
};

}  // namespace pelorin::capture
