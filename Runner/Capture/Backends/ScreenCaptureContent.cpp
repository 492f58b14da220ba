/*
 * Turns a capture target and recording settings into plain values that say what to draw and at
 * what size. The path is a snapshot from ShareableContent::current(), then makeContentFilter(),
 * whose filter and source rectangle feed both makeStreamConfiguration() and rootRectOf(). Apart
 * from logging, only the snapshot step talks to the outside; the others work on its lists, so a
 * window opened later is unknown to them. Rectangles in points are multiplied by the filter's
 * scale to get pixels, and that scale is never below 0.1.
 */
#include "Runner/Capture/Backends/ScreenCaptureContent.h"

#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Logging/LogFormat.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace pelorin {

namespace {
constexpr const char* kCategory = "SCKBackend";

engine::ChannelError channelError(const std::string& code, const std::string& message) {
    return engine::ChannelError{code, message, {}};
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

Result<ShareableContent> ShareableContent::current() {
    auto* conn = gfx::XConnection::forCurrentThread();
    if (!conn) return Error{"SCKBackend", 1, "The X display cannot be opened."};
    auto displays = gfx::queryDisplays(*conn);
    if (!displays) return displays.error();
    gfx::WindowListOptions options;
    // The wide listing lets findWindow() resolve a window that is not on screen, and lets the
    // exclusion list cover our own hidden windows as well.
    options.onScreenOnly = false;
    options.excludeDesktopElements = false;
    auto windows = gfx::listWindows(*conn, options);
    if (!windows) return windows.error();
    ShareableContent c;
    c.displays = std::move(displays).value();
    c.windows = std::move(windows).value();
    // The space is computed from c.displays, so the displays have to be moved in first.
    c.space = gfx::coordinateSpaceFor(c.displays);
    c.ownPid = static_cast<int64_t>(getpid());
    return c;
}

std::vector<uint32_t> ownWindowsToExclude(const std::vector<gfx::WindowInfo>& windows, int64_t ownPid,
                                          std::optional<WindowID> overlayWindowID) {
    std::vector<uint32_t> out;
    // 0 is never the id of a real X window, so without an overlay each window of this process is
    // excluded.
    const uint32_t overlay = overlayWindowID.value_or(0);
    // A window that states no pid cannot be matched to this process and is therefore never
    // excluded.
    for (const auto& w : windows)
        if (w.pid && *w.pid == ownPid && w.id != overlay) out.push_back(w.id);
    return out;
}

ChannelOutcome<gfx::WindowInfo> findWindow(WindowID windowID, const ShareableContent& content) {
    for (const auto& w : content.windows) {
        if (w.id != windowID) continue;
        NativeLogger::debug(kCategory, "Resolved SCWindow",
                            {{"windowID", static_cast<int64_t>(windowID)},
                             {"title", w.title.value_or("")},
                             {"frame", logRectText(content.space.rootToGlobal(w.bounds))},
                             {"owner", w.ownerName.value_or("nil")}});
        return {w, std::nullopt};
    }
    NativeLogger::log("ERROR", kCategory, "SCWindow not found", {{"windowID", static_cast<int64_t>(windowID)}});
    return {std::nullopt, channelError("WINDOW_NOT_AVAILABLE", "Window not found in SCShareableContent")};
}

// A miss comes back as TARGET_ERROR, which makeContentFilter() hands on unchanged to its caller.
ChannelOutcome<gfx::DisplayInfo> findDisplay(DisplayID displayID, const ShareableContent& content) {
    if (auto d = gfx::displayWithID(content.displays, displayID)) {
        NativeLogger::debug(kCategory, "Resolved SCDisplay", {{"displayID", static_cast<int64_t>(displayID)}});
        return {*d, std::nullopt};
    }
    NativeLogger::log("ERROR", kCategory, "SCDisplay not found", {{"displayID", static_cast<int64_t>(displayID)}});
    return {std::nullopt, channelError("TARGET_ERROR", "Display not found in SCShareableContent")};
}

namespace {
ContentFilter displayFilter(const gfx::DisplayInfo& d, const ShareableContent& content, std::vector<uint32_t> excluded) {
    ContentFilter f;
    f.kind = ContentFilter::Kind::display;
    f.displayID = d.id;
    f.displayFrameRoot = d.frame;
    // The floor of 0.1 keeps the divisions below from dividing by zero. At scale 2, a 3840 x 2160
    // pixel frame becomes a content rectangle of 1920 x 1080 points.
    f.pointPixelScale = std::max(content.space.scale, 0.1);
    f.contentRect = {0, 0, d.frame.width / f.pointPixelScale, d.frame.height / f.pointPixelScale};
    f.composite.kind = capture::CompositeFilter::Kind::display;
    // The list is copied here and moved on the next line; swapping the two would leave the
    // compositor an empty list.
    f.composite.excludedWindows = excluded;
    f.excludedWindows = std::move(excluded);
    return f;
}
}  // namespace

// Display-like modes give a whole-display filter, cropped for areas only. A single window gives a
// filter of that window alone, or, with an overlay, a display filter limited to chosen windows and
// cropped to the window's frame. When a lookup fails, the result holds the error and no filter.
ChannelOutcome<ContentFilterResult> makeContentFilter(const CaptureTarget& target, const ShareableContent& content,
                                                       bool excludeRecorderApp, std::optional<WindowID> overlayWindowID) {
    ContentFilterResult result;
    switch (target.mode) {
        case DisplayTargetMode::explicitID:
        case DisplayTargetMode::appWindow:
        case DisplayTargetMode::mouseAtStart:
        case DisplayTargetMode::followMouse:
        case DisplayTargetMode::areaRecording: {
            auto d = findDisplay(target.displayID, content);
            if (!d) return {std::nullopt, d.error};
            std::vector<uint32_t> excluded;
            // Without excludeRecorderApp the list stays empty and our own windows are recorded
            // like others.
            if (excludeRecorderApp) excluded = ownWindowsToExclude(content.windows, content.ownPid, overlayWindowID);
            result.filter = displayFilter(*d.value, content, std::move(excluded));
            // A crop rectangle applies to area recordings only.
            if (target.mode == DisplayTargetMode::areaRecording) result.sourceRect = target.cropRect;
            return {result, std::nullopt};
        }
        case DisplayTargetMode::singleAppWindow: {
            if (!target.windowID) return {std::nullopt, channelError("WINDOW_NOT_AVAILABLE", "Missing windowID")};
            auto w = findWindow(*target.windowID, content);
            if (!w) return {std::nullopt, w.error};
            const double scale = std::max(content.space.scale, 0.1);
            // With no overlay to show, the window can be captured by itself: no source rectangle
            // is set, and the content rectangle carries just the window's size in points.
            if (!overlayWindowID) {
                ContentFilter f;
                f.kind = ContentFilter::Kind::windowAlone;
                f.displayID = target.displayID;
                f.pointPixelScale = scale;
                f.contentRect = {0, 0, w.value->bounds.width / scale, w.value->bounds.height / scale};
                f.composite.kind = capture::CompositeFilter::Kind::windowAlone;
                f.composite.windowID = w.value->id;
                // Unlike the other branches, an unknown display is no error here; the frame simply
                // keeps its default.
                if (auto d = gfx::displayWithID(content.displays, target.displayID)) f.displayFrameRoot = d->frame;
                result.filter = f;
                return {result, std::nullopt};
            }
            // The hybrid filter: the window's application and ours, without our windows but the overlay.
            auto d = findDisplay(target.displayID, content);
            if (!d) return {std::nullopt, d.error};
            // Here our windows are left out whatever excludeRecorderApp says.
            const auto excepted = ownWindowsToExclude(content.windows, content.ownPid, overlayWindowID);
            std::vector<uint32_t> included;
            for (const auto& win : content.windows) {
                const bool sameApp = w.value->pid && win.pid && *win.pid == *w.value->pid;
                const bool ours = win.pid && *win.pid == content.ownPid;
                // The id test keeps the target in even when it has no pid to compare. The
                // exception list wins over all three tests, so of our own windows only the overlay
                // can be included.
                if ((sameApp || ours || win.id == w.value->id) &&
                    std::find(excepted.begin(), excepted.end(), win.id) == excepted.end())
                    included.push_back(win.id);
            }
            NativeLogger::info(kCategory, "Building hybrid filter for Window + Overlay",
                               {{"targetApp", w.value->ownerName.value_or("nil")},
                                {"excepting", static_cast<int64_t>(excepted.size())}});
            result.filter = displayFilter(*d.value, content, excepted);
            // displayFilter() set the kind to display; only the outer kind changes here. The
            // compositor's kind stays display and is narrowed by the included list.
            result.filter.kind = ContentFilter::Kind::hybrid;
            result.filter.composite.includedWindows = included;
            // The window's frame, made display-local so a window on a secondary display is right.
            result.sourceRect = content.space.rootToLocal(w.value->bounds, d.value->frame);
            return {result, std::nullopt};
        }
    }
    // Each case above returns on every path, so only a mode value outside them gets here.
    return {std::nullopt, channelError("TARGET_ERROR", "Unknown target mode")};
}

StreamConfiguration makeStreamConfiguration(RecordingQuality quality, const ContentFilter& filter,
                                            const std::optional<capture::AudioDevice>& microphone, bool includeSystemAudio,
                                            bool excludeMicFromSystemAudio, const std::optional<gfx::Rect>& sourceRect,
                                            int frameRate) {
    StreamConfiguration c;
    c.frameRate = frameRate;
    c.showsCursor = false;
    c.captureResolution = 1;
    c.preservesAspectRatio = true;
    // Both candidates are in points; the scale turns them into pixels. A 400.5 point wide area at
    // scale 2 is 801 pixels.
    const gfx::Rect base = sourceRect ? *sourceRect : filter.contentRect;
    const int pxW = roundHalfAway(base.width * filter.pointPixelScale);
    const int pxH = roundHalfAway(base.height * filter.pointPixelScale);
    if (quality == RecordingQuality::native) {
        c.width = pxW;
        c.height = pxH;
        c.scalesToFit = false;
    } else {
        const PixelSize target = targetPixelSize(quality);
        // The source size caps each axis on its own, so a small source is never enlarged. For fhd,
        // 2560 x 1440 pixels become 1920 x 1080, 800 x 600 stays as it is, and 1000 x 2000 gives
        // 1000 x 1080.
        c.width = std::min(target.width, pxW);
        c.height = std::min(target.height, pxH);
        c.scalesToFit = true;
    }
    c.sourceRect = sourceRect;
    c.capturesAudio = includeSystemAudio;
    c.captureMicrophone = microphone.has_value();
    // A microphone with an empty id is still captured, but no device id is set.
    if (microphone && !microphone->uniqueID.empty()) c.microphoneCaptureDeviceID = microphone->uniqueID;
    if (includeSystemAudio && excludeMicFromSystemAudio) c.excludesCurrentProcessAudio = true;
    return c;
}

// The coordinate space is rebuilt from the filter's own scale, so no snapshot is needed here.
// Without a source rectangle the whole content rectangle is converted. Position and size are
// rounded separately, halves away from zero.
capture::ScreenRect rootRectOf(const ContentFilter& filter, const std::optional<gfx::Rect>& sourceRect) {
    gfx::CoordinateSpace space;
    space.scale = filter.pointPixelScale;
    const gfx::Rect local = sourceRect ? *sourceRect : filter.contentRect;
    const gfx::Rect root = space.localToRoot(local, filter.displayFrameRoot);
    return {static_cast<int>(std::llround(root.x)), static_cast<int>(std::llround(root.y)),
            static_cast<int>(std::llround(root.width)), static_cast<int>(std::llround(root.height))};
}

}  // namespace pelorin
