#pragma once
// Which of a camera's advertised capture modes (format, size, frame intervals) to stream.
//
// A mode must be in a format we read and fit 1280 x 720. Of the modes that reach 30 frames a
// second (29.97 counts), the largest picture wins, and at equal size the format read first in
// `readable`; when none reaches 30, the fastest mode wins, then the larger one. The interval
// asked for is the slowest one that still reaches 30 frames a second (no CPU spent on frames
// the overlay does not need), else the fastest. When only larger modes exist, the smallest
// of them is taken. Pure: the V4L2 stream enumerates the modes and applies the choice.
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin::capture {

// Seconds per frame, as a fraction.
struct FrameInterval {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    double framesPerSecond() const { return numerator == 0 ? 0.0 : double(denominator) / double(numerator); }
    bool operator==(const FrameInterval&) const = default;
};

struct CameraMode {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::vector<FrameInterval> intervals;  // empty when the camera does not say
};

struct CameraModeChoice {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::optional<FrameInterval> interval;  // none: leave the camera's own rate
    bool operator==(const CameraModeChoice&) const = default;
};

inline constexpr int kCameraMaxWidth = 1280;
inline constexpr int kCameraMaxHeight = 720;
inline constexpr double kCameraWantedFps = 29.5;

// `readable`: the formats we read, best first. None when no mode is in a readable format.
std::optional<CameraModeChoice> chooseCameraMode(const std::vector<CameraMode>& modes, const std::vector<uint32_t>& readable);

}  // namespace pelorin::capture
