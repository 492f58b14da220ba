#pragma once
// What the compositing capture backend can record and how: the shareable content (displays and
// windows of the X screen), the content filter built from a capture target, and the stream
// configuration built from the recording's settings. Pure builders over plain values, so the
// rules are testable without a display; log category "SCKBackend".
//
// Coordinates: display filters' rectangles (content rectangle, source rectangle) are display-local
// points; a window's frame from the window list is global top-left and is converted to
// display-local before it becomes a source rectangle. The program's own windows are those whose
// _NET_WM_PID is this process.
#include "Engine/ChannelError.h"
#include "Frameworks/Capture/CompositeFrameSource.h"
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Graphics/Coordinates.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Graphics/Windows.h"
#include "Runner/Capture/CaptureTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct ShareableContent {
    std::vector<gfx::DisplayInfo> displays;
    std::vector<gfx::WindowInfo> windows;  // front to back, on screen or not
    gfx::CoordinateSpace space;
    int64_t ownPid = 0;                    // the program's process id

    // Reads the X screen (on the calling thread's own connection).
    static Result<ShareableContent> current();
};

struct ContentFilter {
    enum class Kind { display, windowAlone, hybrid };
    Kind kind = Kind::display;
    DisplayID displayID = 0;
    gfx::Rect displayFrameRoot;        // the display's frame in X root pixels
    gfx::Rect contentRect;             // points: the display's (0, 0, w, h) or the window's size
    double pointPixelScale = 1.0;
    capture::CompositeFilter composite;  // how the compositor draws it
    std::vector<uint32_t> excludedWindows;
};

struct ContentFilterResult {
    ContentFilter filter;
    std::optional<gfx::Rect> sourceRect;  // display-local points
};

struct StreamConfiguration {
    int frameRate = 60;
    bool showsCursor = false;
    int captureResolution = 1;  // best
    bool preservesAspectRatio = true;
    int width = 0, height = 0;  // pixels
    bool scalesToFit = false;
    std::optional<gfx::Rect> sourceRect;
    bool capturesAudio = false;
    bool captureMicrophone = false;
    std::optional<std::string> microphoneCaptureDeviceID;
    bool excludesCurrentProcessAudio = false;
};

// A value or the ChannelError that explains why there is none.
template <class T>
struct ChannelOutcome {
    std::optional<T> value;
    std::optional<engine::ChannelError> error;
    explicit operator bool() const { return value.has_value(); }
};

// The own windows to leave out: every window of this process but the overlay.
std::vector<uint32_t> ownWindowsToExclude(const std::vector<gfx::WindowInfo>& windows, int64_t ownPid,
                                          std::optional<WindowID> overlayWindowID);
ChannelOutcome<gfx::WindowInfo> findWindow(WindowID windowID, const ShareableContent& content);
ChannelOutcome<gfx::DisplayInfo> findDisplay(DisplayID displayID, const ShareableContent& content);
ChannelOutcome<ContentFilterResult> makeContentFilter(const CaptureTarget& target, const ShareableContent& content,
                                                                     bool excludeRecorderApp,
                                                                     std::optional<WindowID> overlayWindowID);
StreamConfiguration makeStreamConfiguration(RecordingQuality quality, const ContentFilter& filter,
                                            const std::optional<capture::AudioDevice>& microphone, bool includeSystemAudio,
                                            bool excludeMicFromSystemAudio, const std::optional<gfx::Rect>& sourceRect,
                                            int frameRate);

// A display-local rectangle of the filter's display in X root pixels (whole pixels).
capture::ScreenRect rootRectOf(const ContentFilter& filter, const std::optional<gfx::Rect>& sourceRect);

}  // namespace pelorin
