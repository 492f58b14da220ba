#pragma once
// The icon of a running application, found by its process id: the largest _NET_WM_ICON image
// of a top-level window whose _NET_WM_PID is that process. Read on the calling thread's own X
// connection.
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin::gfx {

struct IconImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, row after row
};

std::optional<IconImage> applicationIcon(int64_t pid);

}  // namespace pelorin::gfx
