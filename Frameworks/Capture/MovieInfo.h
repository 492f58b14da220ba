#pragma once
// Questions about movie files and encoders that the recording code asks without touching the
// media libraries itself: whether a video encoder can be used, and what a finished movie's
// video track holds (for the log written when a recording ends).
#include "Frameworks/Capture/MovieWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin::capture {

// True when the encoder MovieWriter uses for `codec` (libx264, libx265) is present.
bool videoEncoderAvailable(VideoCodecKind codec);

struct MovieVideoTrackInfo {
    int width = 0;                  // pixels, as stored
    int height = 0;
    double nominalFrameRate = 0;    // frames per second; 0 when the movie does not say
    double estimatedDataRate = 0;   // bits per second the stream declares; 0 when it declares none
    double durationSeconds = 0;     // the movie's duration (the track's when the movie has none); may be 0
};

// The movie's best video track; absent when the file cannot be opened or has no video track.
std::optional<MovieVideoTrackInfo> readMovieVideoTrack(const std::string& path);

}  // namespace pelorin::capture
