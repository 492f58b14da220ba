#pragma once
// How many pictures an export keeps in flight, counted in bytes rather than in pictures, so
// that its memory stays about the same whatever the picture's size: many frames of a small
// movie, few of a huge one. Three budgets: the session's own queues (decoded pictures waiting
// for a compose thread, frames being composed, composed frames waiting for the encoder), the
// decoder's frame threads, and the frames the encoder holds (its threads, lookahead and
// B-frames). Small pictures keep every core busy and the encoder's presets; the largest canvas
// (16384) runs one frame at a time through each stage.
#include <cstddef>
#include <cstdint>

namespace pelorin::media {

struct ExportMemoryPlan {
    int composeThreads = 2;
    size_t queuedPictures = 2;   // decoded pictures waiting for a compose thread
    int64_t reorderWindow = 4;   // composed frames waiting for their turn at the encoder
    int decoderThreads = 4;
    int encoderThreads = 0;      // frames encoded at once; 0: the encoder's choice (H.264 held
                                 // to 1 encodes its slices in parallel)
    int encoderLookahead = -1;   // frames; -1: the preset's
    int encoderBFrames = -1;     // -1: the preset's
    double sessionBytes = 0;     // the most the session's own queues and threads hold
};

struct ExportPictureSizes {
    int sourceWidth = 0, sourceHeight = 0;
    int canvasWidth = 0, canvasHeight = 0;
    bool yuv = true;             // movies: 4:2:0 throughout; GIF: RGBA pictures and canvas
    bool hevc = false;           // the encoder: HEVC or H.264 (movies)
};

// `cores`: the cores the export may use; `composeThreads` > 0 fixes the compose thread count.
ExportMemoryPlan planExportMemory(const ExportPictureSizes& sizes, int cores, int composeThreads = 0);

}  // namespace pelorin::media
