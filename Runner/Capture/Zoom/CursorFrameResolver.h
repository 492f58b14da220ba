#pragma once
// Finds the cursor frame shown at a playback time: a forward scan from the last answer while
// time moves on (constant time during playback), a binary search after a jump back.
// Threads and ownership: used by its one owner on one thread.
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

class CursorFrameResolver {
public:
    void load(std::vector<CursorFrame> frames);
    // The last frame whose t is not after `time`; nothing before the first frame or when empty.
    std::optional<CursorFrame> frame(double time);

private:
    std::vector<CursorFrame> frames_;
    int64_t lastIndex_ = 0;
    double lastTime_ = 0;
};

}  // namespace pelorin
