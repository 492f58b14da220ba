/*
 * Reads a finished movie's video track and file size and turns them, like the pipeline's counters,
 * into structured log fields. The logging overload that takes a path reads the file first and then
 * passes the result to the one that takes a FinishedMovie.
 */
#include "Runner/Capture/Backends/CaptureDiagnostics.h"

#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <filesystem>

namespace pelorin {

std::optional<FinishedMovie> readFinishedMovie(const std::string& url) {
    auto track = capture::readMovieVideoTrack(url);
    if (!track) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(url, ec);
    // An unreadable size does not discard the track. On failure file_size returns the largest
    // unsigned value, which the cast would turn into -1, so 0 is stored instead.
    return FinishedMovie{url, *track, ec ? 0 : static_cast<int64_t>(size)};
}

// duration_s here is the pipeline's own figure; logFinalTrackInfo uses the same key for the length
// of the movie's track.
engine::EncodableMap captureStatisticsContext(const capture::VideoRecordingStats& s) {
    return {{"framesGrabbed", s.framesGrabbed},
            {"framesEncoded", s.framesEncoded},
            {"framesRepeated", s.framesRepeated},
            {"framesUnchanged", s.framesUnchanged},
            {"framesPatched", s.framesPatched},
            {"framesDroppedLate", s.framesDroppedLate},
            {"framesDroppedQueue", s.framesDroppedQueue},
            {"framesDroppedNoBuffer", s.framesDroppedNoBuffer},
            {"grabErrors", s.grabErrors},
            {"audioChunksDropped", s.audioChunksDropped},
            {"duration_s", s.durationSeconds},
            {"grabMethod", s.grabMethodName}};
}

void logFinalTrackInfo(const char* category, const FinishedMovie& movie) {
    const auto& track = movie.track;
    // The floor prevents a division by zero, and it is also what gets logged: a track of length 0
    // appears as 0.001 s.
    const double duration = std::max(track.durationSeconds, 0.001);
    // Bits per second over the whole file, so any audio and container overhead count too:
    // 10,000,000 bytes over 20 s give 4,000,000.
    const double fileBitrate = 8.0 * double(movie.fileBytes) / duration;
    // A stream that declares no rate is given the file's.
    const double dataRate = track.estimatedDataRate > 0 ? track.estimatedDataRate : fileBitrate;
    NativeLogger::info(category, "Final video track info",
                       {{"url", movie.url},
                        {"w", static_cast<double>(track.width)},
                        {"h", static_cast<double>(track.height)},
                        {"nominalFps", track.nominalFrameRate},
                        {"estimatedDataRate_bps", dataRate},
                        {"file_bytes", movie.fileBytes},
                        {"duration_s", duration},
                        {"bitrate_from_file_bps", fileBitrate}});
}

// Hands back what it read so the caller need not open the file again; after the warning the result
// is empty.
std::optional<FinishedMovie> logFinalTrackInfo(const char* category, const std::string& url) {
    auto movie = readFinishedMovie(url);
    if (movie) logFinalTrackInfo(category, *movie);
    else NativeLogger::warning(category, "No video track found", {{"url", url}});
    return movie;
}

}  // namespace pelorin
