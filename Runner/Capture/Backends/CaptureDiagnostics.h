#pragma once
// The log records both capture backends write about a finished recording: its frame counts and
// its movie's video track.
#include "Engine/EncodableValue.h"
#include "Frameworks/Capture/MovieInfo.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// What a finished movie file holds.
struct FinishedMovie {
    std::string url;
    capture::MovieVideoTrackInfo track;
    int64_t fileBytes = 0;
};

// Reads the movie's video track and size (file I/O: off the main thread); absent without a track.
std::optional<FinishedMovie> readFinishedMovie(const std::string& url);

// The context of the INFO record "Capture statistics": the recording's frame and drop counts.
engine::EncodableMap captureStatisticsContext(const capture::VideoRecordingStats& stats);

// INFO "Final video track info": size, rates, file size, duration.
void logFinalTrackInfo(const char* category, const FinishedMovie& movie);
// Reads the movie, then "Final video track info", or WARNING "No video track found".
std::optional<FinishedMovie> logFinalTrackInfo(const char* category, const std::string& url);

}  // namespace pelorin
