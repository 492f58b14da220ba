#pragma once
// The one clock of a recording: video frames, audio samples and cursor samples are all
// stamped from std::chrono::steady_clock through this function, so their times compare.
#include <chrono>
#include <cstdint>

namespace pelorin::foundation {

struct Clock {
    // Nanoseconds on the monotonic (steady) clock; meaningful only as differences.
    static int64_t monotonicNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static double monotonicSeconds() { return static_cast<double>(monotonicNanos()) / 1e9; }
};

}  // namespace pelorin::foundation
