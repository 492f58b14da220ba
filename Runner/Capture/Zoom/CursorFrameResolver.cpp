/*
 * Keeps the last index and time between lookups, so steady playback only steps forward from the
 * previous answer. The frames must be sorted by t, as both searches rely on it.
 */
#include "Runner/Capture/Zoom/CursorFrameResolver.h"

namespace pelorin {

void CursorFrameResolver::load(std::vector<CursorFrame> frames) {
    frames_ = std::move(frames);
    lastIndex_ = 0;
    lastTime_ = 0;
}

std::optional<CursorFrame> CursorFrameResolver::frame(double time) {
    if (frames_.empty()) return std::nullopt;
    const int64_t count = int64_t(frames_.size());
    if (time < frames_.front().t) {
        lastTime_ = time;
        lastIndex_ = 0;
        return std::nullopt;
    }
    if (time >= lastTime_ && lastIndex_ >= 0 && lastIndex_ < count) {
        while (lastIndex_ + 1 < count && time >= frames_[size_t(lastIndex_ + 1)].t) ++lastIndex_;
    } else {
        // Starting found at 0 is valid, since times before the first frame have returned already.
        // With t = 0, 1, 2 a jump back to 1.5 ends at index 1.
        int64_t lo = 0, hi = count - 1, found = 0;
        while (lo <= hi) {
            const int64_t mid = (lo + hi) / 2;
            if (time >= frames_[size_t(mid)].t) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        lastIndex_ = found;
    }
    lastTime_ = time;
    return frames_[size_t(lastIndex_)];
}

}  // namespace pelorin
