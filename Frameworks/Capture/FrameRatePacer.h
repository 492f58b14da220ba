#pragma once
// Places a recording's frames on a time line of slots (one frame period each) against the
// monotonic clock.
//
// The grab thread asks the pacer where a grabbed frame belongs: its slot is its time since the
// first frame divided by the frame period, rounded to the nearest slot. A frame that lands on a
// slot already taken (grabbed too early) is dropped; in slots left empty between two frames (the
// grab came late, or a queue dropped a frame) the movie goes on showing the previous frame. The
// first frame defines time 0 of the movie (and of the cursor record).
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelorin::capture {

class FrameRatePacer {
public:
    explicit FrameRatePacer(int framesPerSecond)
        : periodNanos_(1'000'000'000.0 / (framesPerSecond > 0 ? framesPerSecond : 1)) {}

    struct Decision {
        int64_t slot = 0;
        bool drop = false;
    };

    Decision place(int64_t timestampNanos) {
        if (!started_) {
            started_ = true;
            originNanos_ = timestampNanos;
            lastSlot_ = 0;
            return {0, false};
        }
        const int64_t slot = slotOf(timestampNanos);
        if (slot <= lastSlot_) {
            ++dropped_;
            return {slot, true};
        }
        lastSlot_ = slot;
        return {slot, false};
    }

    // The slot a frame stamped `timestampNanos` is placed in, taken or not (valid once started).
    int64_t slotOf(int64_t timestampNanos) const {
        return std::llround(static_cast<double>(timestampNanos - originNanos_) / periodNanos_);
    }
    // The monotonic time at which `slot` is due (valid once the first frame is placed).
    int64_t slotTime(int64_t slot) const { return originNanos_ + std::llround(slot * periodNanos_); }
    // The slot the next grab is for: the first empty one, or the one nearest to `nowNanos` when
    // that is later. A grab that ran past the next slot's time still fills it while less than
    // half a period late, instead of leaving it empty.
    int64_t nextSlotToGrab(int64_t nowNanos) const {
        return std::max(slotOf(nowNanos), lastSlot_ + 1);
    }

    bool started() const { return started_; }
    int64_t originNanos() const { return originNanos_; }
    int64_t lastSlot() const { return lastSlot_; }
    int64_t dropped() const { return dropped_; }
    double periodNanos() const { return periodNanos_; }

private:
    double periodNanos_;
    bool started_ = false;
    int64_t originNanos_ = 0;
    int64_t lastSlot_ = -1;
    int64_t dropped_ = 0;
};

}  // namespace pelorin::capture
