#pragma once
// What to record and with which settings, the facade's state, and the CaptureBackend
// interface both recording engines implement. Backends run their work on their own threads
// and deliver every callback on the main thread.
#include "Engine/ChannelError.h"
#include "Frameworks/Capture/AudioDevice.h"
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

enum class RecordingQuality { sd, hd720, fhd, uhd2k, uhd4k, uhd8k, vertical4k, native };

struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Exact, case-sensitive parse of the raw string.
std::optional<RecordingQuality> recordingQualityFromRaw(const std::string& raw);
std::string rawValue(RecordingQuality q);
// Fixed table by case position; native holds 0 x 0 (callers test for native first).
PixelSize targetPixelSize(RecordingQuality q);

enum class DisplayTargetMode : int {
    explicitID = 0,
    appWindow = 1,
    singleAppWindow = 2,
    areaRecording = 3,
    mouseAtStart = 4,
    followMouse = 5,
};
std::optional<DisplayTargetMode> displayTargetModeFromRaw(int64_t raw);
inline int rawValue(DisplayTargetMode m) { return static_cast<int>(m); }
// "explicitID", "appWindow", ... (the mode's case name, as logged).
std::string caseName(DisplayTargetMode mode);

enum class RecorderState { idle, starting, recording, stopping };

using DisplayID = uint32_t;
using WindowID = uint32_t;

struct CaptureTarget {
    DisplayTargetMode mode = DisplayTargetMode::explicitID;
    DisplayID displayID = 0;
    // Area: display-local, top-left origin, y down. Single window: global top-left space.
    std::optional<gfx::Rect> cropRect;
    std::optional<WindowID> windowID;
    bool operator==(const CaptureTarget&) const = default;
};

// Prepares the recording's file pair and returns the in-progress movie path.
using MakeOutputURL = std::function<Result<std::string>()>;
// Calls the function; a config without one fails with "No output location.".
Result<std::string> makeOutputLocation(const std::shared_ptr<MakeOutputURL>& makeOutputURL);

// The error that ended a recording as the channel tells it: code "DISK_FULL" when a write found
// no space left (ENOSPC, or EDQUOT: the user's quota), else "RECORDING_ERROR"; the message is
// the error's description.
engine::ChannelError recordingFailure(const Error& error);
// A start that failed on `error`: DISK_FULL as recordingFailure tells it when the disk or the
// quota is full, else `otherwise`.
engine::ChannelError startFailure(const Error& error, engine::ChannelError otherwise);

struct CaptureStartConfig {
    CaptureTarget target;
    RecordingQuality quality = RecordingQuality::native;
    int frameRate = 60;
    std::optional<capture::AudioDevice> includeAudioDevice;
    bool includeSystemAudio = false;
    std::shared_ptr<MakeOutputURL> makeOutputURL;  // shared with the facade
    bool excludeRecorderApp = false;
    bool excludeMicFromSystemAudio = true;
    std::optional<WindowID> cameraOverlayWindowID;
};

struct MicrophoneLevelSample {
    double linear = 0;    // smoothed peak, 0..1
    double dbfs = -160;   // silence is -160
    // False for the silence a meter reports when it stops or gives up: nothing was measured,
    // so it is no low input (a measured silence, such as a muted source, is -180 and low).
    bool measured = true;
};

class CaptureBackend {
public:
    using StartedCallback = std::function<void(const std::string& movieURL)>;
    using FinishedCallback =
        std::function<void(const std::optional<std::string>& movieURL, const std::optional<engine::ChannelError>& error)>;
    using LevelCallback = std::function<void(const MicrophoneLevelSample&)>;

    virtual ~CaptureBackend() = default;

    StartedCallback onStarted;
    FinishedCallback onFinished;
    LevelCallback onMicrophoneLevel;

    virtual std::optional<std::string> recordingURL() const = 0;
    virtual void start(const CaptureStartConfig& config) = 0;
    virtual void stop() = 0;
    virtual void updateOverlay(std::optional<WindowID> overlayWindowID) = 0;
};

}  // namespace pelorin
