#pragma once
// Places audio chunks on a movie's audio time line, which starts at the first video frame.
//
// A chunk carries the monotonic time of its first sample. Its place on the time line is that
// time minus the first video frame's time, in samples. Samples before the time line's start,
// or before what was already written, are skipped; a gap larger than the tolerance is filled
// with silence; smaller differences (clock jitter) are absorbed by writing the chunk next.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelorin::capture {

struct AudioPlacement {
    int64_t silenceFrames = 0;  // silence to write before the chunk
    int64_t skipFrames = 0;     // leading frames of the chunk to leave out
    int64_t keepFrames = 0;     // frames of the chunk to write after the skipped ones
};

inline AudioPlacement placeAudioChunk(int64_t originNanos, int64_t framesWritten, int64_t chunkStartNanos, int64_t chunkFrames,
                                      int sampleRate = 48000, int64_t toleranceFrames = 960) {
    AudioPlacement p;
    const int64_t position = std::llround(static_cast<double>(chunkStartNanos - originNanos) * sampleRate / 1e9);
    int64_t delta = position - framesWritten;
    if (position < 0 && framesWritten == 0) {
        p.skipFrames = std::min(chunkFrames, -position);  // before the first video frame: dropped
    } else if (delta > toleranceFrames) {
        p.silenceFrames = delta;
    } else if (delta < -toleranceFrames) {
        p.skipFrames = std::min(chunkFrames, -delta);  // overlaps what is already written
    }
    p.keepFrames = chunkFrames - p.skipFrames;
    return p;
}

}  // namespace pelorin::capture
