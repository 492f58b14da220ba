/*
 * Shows live camera pictures in a floating square window, cut to a shape and styled. show opens a
 * stream, builds the window around it and starts it; frames are keyed if wanted on the stream's
 * thread, pass through a one-picture sink to the main thread and end in the window's view.
 * Position, size, device and style are stored apart from the window, so they outlast hide and
 * shape the next show. Changing the device or switching keying rebuilds stream and window, while
 * style changes go through applyStyle on the existing window. Teardown stops the stream first,
 * because its frame handler uses the overlay directly.
 */
#include "Runner/Overlays/Camera/CameraOverlay.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/Camera/CameraOverlayGeometry.h"
#include "Runner/Overlays/Camera/CameraOverlayShapes.h"
#include "Runner/Overlays/Camera/CameraOverlayWindow.h"
#include "Runner/Overlays/Camera/ChromaKey.h"
#include "Runner/Overlays/OverlayLogText.h"
#include "Runner/Overlays/OverlayScreens.h"
#include "Runner/Overlays/OverlayWindow.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace pelorin {

namespace {

constexpr const char* kCategory = "CameraOverlay";
// Margin on each side of the picture inside the window. Sizes named s or S are the picture's side
// and d is the window's, so d = s + 2 * kPad; mixing them shifts the overlay.
constexpr double kPad = CameraOverlay::kShadowPadding;
const QColor kSystemRed(255, 59, 48);

void logDebug(const std::string& m, NativeLogger::Context c = {}) { NativeLogger::debug(kCategory, m, std::move(c)); }
void logInfo(const std::string& m) { NativeLogger::info(kCategory, m); }

std::string deviceText(const std::optional<std::string>& id) { return id ? *id : "default"; }

// NaN needs its own test: it is not below 0, and std::min would hand it back unchanged.
double unitClamp(double v) {
    if (std::isnan(v) || v < 0) return 0;
    return std::min(v, 1.0);
}

gfx::Point centre(const gfx::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the stream's thread.

struct ChromaKeySettings {
    // Read by the stream's thread for each keyed frame and written by the main thread. The flag
    // can be atomic by itself, but the colour has several components, so the lock keeps a frame
    // from seeing half of an old colour and half of a new one.
    std::atomic<bool> enabled{false};
    std::mutex lock;
    KeyColor color;
    KeyColor currentColor() {
        std::lock_guard g(lock);
        return color;
    }
};

// Hands pictures from the stream's thread to the main thread, one waiting at most: a newer
// picture replaces a waiting one (counted). Dropped with its build, so late pictures of an old
// session never reach the window.
struct CameraOverlay::FrameSink {
    // Not owned. It is used by the main-thread task below, after that task has found the sink
    // still alive.
    CameraOverlay* overlay;
    std::mutex lock;
    QImage waiting;
    bool posted = false;
    uint64_t replaced = 0;

    explicit FrameSink(CameraOverlay* o) : overlay(o) {}

    static void offer(const std::shared_ptr<FrameSink>& self, QImage picture) {
        {
            // Storing the picture and testing posted happen under one lock, so a picture is either
            // picked up by the task already queued or queues a new one. If A, B and C arrive
            // before the main thread runs, A queues the task, B and C replace the waiting picture,
            // replaced grows by 2 and C is shown.
            std::lock_guard g(self->lock);
            self->waiting = std::move(picture);
            if (self->posted) {
                ++self->replaced;
                return;
            }
            self->posted = true;
        }
        // A weak reference, so that a queued task does not keep the sink alive after hide has
        // dropped it.
        std::weak_ptr<FrameSink> weak = self;
        foundation::MainQueue::async([weak] {
            auto sink = weak.lock();
            if (!sink) return;
            QImage next;
            {
                // Clearing posted together with taking the picture lets the next offer queue a
                // fresh task. The lock is released before presenting, so the stream's thread does
                // not wait for the view.
                std::lock_guard g(sink->lock);
                next = std::move(sink->waiting);
                sink->posted = false;
            }
            sink->overlay->presentFrame(std::move(next));
        });
    }
};

// ---------------------------------------------------------------------------------------------
// The window.

CameraOverlayWindow::CameraOverlayWindow() : view_(new OverlayInteractiveView(this)) {
    setObjectName(QStringLiteral("camera_overlay_window"));
    setWindowTitle(QStringLiteral("Pelorin Camera"));
    prepareOverlayWindow(this, OverlayWindowStyle{OverlayLevel::floating, false, false});
}

void CameraOverlayWindow::resizeEvent(QResizeEvent* e) {
    view_->setGeometry(0, 0, e->size().width(), e->size().height());
}

// ---------------------------------------------------------------------------------------------

CameraOverlay::CameraOverlay() : CameraOverlay(capture::defaultCameraSystem()) {}

CameraOverlay::CameraOverlay(std::shared_ptr<capture::CameraSystem> cameras)
    : cameras_(std::move(cameras)), keySettings_(std::make_shared<ChromaKeySettings>()) {}

CameraOverlay::~CameraOverlay() {
    // The frame handler captures this and reads chromaKeyStrength through it, so the stream has to
    // stop before any member goes away.
    if (stream_) stream_->stop();
    stream_.reset();
    sink_.reset();
}

QWidget* CameraOverlay::window() const { return window_.get(); }

OverlayInteractiveView* CameraOverlay::view() const { return window_ ? window_->view() : nullptr; }

std::optional<WindowID> CameraOverlay::windowNumber() const {
    if (!window_) return std::nullopt;
    // winId makes Qt create the native window if there is none yet, so this call can have that
    // side effect.
    return WindowID(window_->winId());
}

std::optional<gfx::Rect> CameraOverlay::windowFrame() const {
    if (!window_) return std::nullopt;
    return OverlayScreens::fromQt(window_->geometry());
}

// --- Show and hide ---------------------------------------------------------------------------

bool CameraOverlay::pipelineChanged() const {
    // True until a first start has succeeded, since nothing is recorded before then. A missing
    // device id compares as the text "default", the same form show records.
    return !activeChromaKeyEnabled_ || *activeChromaKeyEnabled_ != chromaKeyEnabled_ || !activeDeviceId_ ||
           *activeDeviceId_ != deviceText(deviceId_);
}

// Either resizes the running overlay or tears it down and builds a new one. Each path calls
// completion once, with nullopt for success; every error path leaves no window and no stream.
void CameraOverlay::show(std::optional<double> size, const char* callerFile, int callerLine, Completion completion) {
    logDebug(std::string("Show file= ") + (callerFile ? callerFile : "") + ":" + std::to_string(callerLine));
    double S = size.value_or(preferredSize);
    logInfo("SHOW requested. Size: " + logtext::num(S) + ". DeviceID: " + deviceText(deviceId_));
    // Must come before hide below, because without a stored centre the position is worked out from
    // the window's present frame.
    if (isCustomPosition_ && window_) preserveCustomPosition(S);

    // Kept before preferredSize is overwritten, as the test below needs the earlier size. An
    // unchanged size and pipeline take the short path; a show with a different size rebuilds,
    // unlike a direct call to resize.
    double old = preferredSize;
    double s = std::max(S, kMinimumSize);
    preferredSize = s;
    bool changed = pipelineChanged();
    if (window_ && stream_ && !changed && s == old) {
        logInfo("show() - resize applied (no rebuild)");
        resize(S);
        completion(std::nullopt);
        return;
    }
    if (changed)
        logInfo(std::string("show() - pipeline changed (rebuild required). ChromaKey: ") +
                logtext::boolean(chromaKeyEnabled_) + ", Device: " + deviceText(deviceId_));
    // The old stream is stopped before the new one is opened, so the two never compete for the
    // same camera. The old overlay stays gone even if no device is found afterwards.
    if (window_) {
        logDebug("Window already exists, hiding first.");
        hide();
    }

    std::optional<capture::CameraDevice> device;
    auto all = cameras_ ? cameras_->devices() : std::vector<capture::CameraDevice>{};
    if (deviceId_) {
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.uniqueID == *deviceId_; });
        if (it != all.end()) device = *it;
    }
    // A requested device that is not in the list falls back to the default one instead of failing.
    // With no camera system at all, device stays empty and the return below protects buildSession,
    // which uses cameras_ and the device unchecked.
    if (!device && cameras_) device = cameras_->defaultDevice();
    if (!device) {
        NativeLogger::log("ERROR", kCategory, "No camera device available");
        completion(engine::ChannelError{"NO_CAMERA", std::string(), engine::EncodableValue()});
        return;
    }
    // The session comes before the window: buildWindow ties its callback to sink_, and applyStyle
    // reads stream_ and sessionKeyed_.
    if (auto error = buildSession(device)) {
        completion(std::move(error));
        return;
    }
    buildWindow(originForNewWindow(s), s);
    logInfo("Window constructed & Ordered Front. Starting session...");
    orderFront(window_.get());
    if (auto started = stream_->start(); !started) {
        // A camera that opens but does not stream (a busy bus) would leave an empty shape on
        // screen: it fails like an input that cannot be made.
        NativeLogger::log("ERROR", kCategory, "Input Error: " + started.error().description);
        // Takes down the window that was just put on screen, so onWindowChanged fires a second
        // time after the call made in buildWindow.
        hide();
        completion(engine::ChannelError{"CAMERA_INPUT_ERROR", started.error().description, engine::EncodableValue()});
        return;
    }
    // Recorded after a successful start, so they describe what is running. The device entry is the
    // requested id, even when the default camera took its place.
    activeChromaKeyEnabled_ = chromaKeyEnabled_;
    activeDeviceId_ = deviceText(deviceId_);
    completion(std::nullopt);
}

// Adapts the stored custom position to the window side that the coming show will use. A normalized
// centre is preferred when the target display is present; otherwise the current window's centre is
// kept.
void CameraOverlay::preserveCustomPosition(double requestedSize) {
    double d = std::max(requestedSize, kMinimumSize) + 2 * kPad;
    auto target = OverlayScreens::withID(targetDisplayID);
    if (customNormalizedCenter_ && target) {
        const gfx::Rect& V = target->visibleFrame;
        customNormalizedCenter_ = camera_geometry::clampNormalizedCenter(*customNormalizedCenter_, V, d, d);
        customOrigin_ = placement::originForNormalizedCenter(*customNormalizedCenter_, V, d, d);
    } else {
        gfx::Rect frame = *windowFrame();
        gfx::Point c = centre(frame);
        gfx::Rect V;
        if (auto own = OverlayScreens::forFrame(frame)) V = own->visibleFrame;
        else if (auto m = OverlayScreens::main()) V = m->visibleFrame;
        // Growing happens around the centre: a window centred at (500, 400) with a new side d of
        // 400 gets origin (300, 200), before clamping to the visible frame.
        customOrigin_ = placement::clampOrigin({c.x - d / 2, c.y - d / 2}, V, d, d);
    }
    logDebug("Preserving custom position for re-show using NormalizedCenter: " +
             logtext::point(customNormalizedCenter_));
}

// Opens the stream and installs its frame handler but does not start it; show does that once the
// window exists. On failure it returns before touching stream_ or sink_.
std::optional<engine::ChannelError> CameraOverlay::buildSession(std::optional<capture::CameraDevice> device) {
    auto opened = cameras_->openStream(*device);
    if (!opened) {
        NativeLogger::log("ERROR", kCategory, "Input Error: " + opened.error().description);
        return engine::ChannelError{"CAMERA_INPUT_ERROR", opened.error().description, engine::EncodableValue()};
    }
    stream_ = std::move(opened).value();
    sink_ = std::make_shared<FrameSink>(this);
    keySettings_->enabled.store(chromaKeyEnabled_);
    // Remembers how this stream was built. The look and the mirroring rule follow this value,
    // since chromaKeyEnabled_ can already hold the setting for the next build.
    sessionKeyed_ = chromaKeyEnabled_;
    logDebug(chromaKeyEnabled_ ? "Setting up ChromaKey Pipeline" : "Setting up Standard Preview Pipeline");
    if (stream_->supportsMirroring()) stream_->setMirrored(isMirrored_);

    // The stream's thread: key (when on) and hand over. It stops before the overlay goes away.
    std::weak_ptr<FrameSink> weakSink = sink_;
    // The handler gets its own reference to the settings and a copy of the mode, so it does not
    // read members the main thread may be changing.
    auto settings = keySettings_;
    bool keyedPipeline = chromaKeyEnabled_;
    stream_->setFrameHandler([this, weakSink, settings, keyedPipeline](capture::CameraFrame&& frame) {
        auto sink = weakSink.lock();
        if (!sink || frame.isEmpty()) return;
        if (keyedPipeline) {
            // Switching keying off takes effect here at once: a keyed stream drops its frames
            // until the rebuild replaces it. Colour and strength are read per frame, so changing
            // them needs no rebuild.
            if (!settings->enabled.load()) return;
            applyChromaKey(frame, settings->currentColor(), float(chromaKeyStrength.load()));
        }
        // QImage wraps this memory without copying it, so the vector moves to the heap and the
        // cleanup function deletes it when the last copy of the picture is gone.
        auto* pixels = new std::vector<uint8_t>(std::move(frame.pixels));
        QImage picture(pixels->data(), frame.width, frame.height, frame.stride, QImage::Format_ARGB32,
                       [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); }, pixels);
        FrameSink::offer(sink, std::move(picture));
    });
    return std::nullopt;
}

// Picks the origin for a window about to be built. A normalized centre wins over customOrigin_
// because it can be mapped onto whatever visible frame the display has now, while an absolute
// origin can only be clamped into it.
gfx::Point CameraOverlay::originForNewWindow(double s) {
    double d = s + 2 * kPad;
    if (!isCustomPosition_) {
        gfx::Point o = gridOrigin(position, s);
        logDebug("Using Grid Origin: " + logtext::point(o) + " on screen " + logtext::rect(gridRect()) +
                 " (Position index: " + std::to_string(position) + ")");
        return o;
    }
    gfx::Rect V = customVisibleFrame(true);
    gfx::Point o;
    if (!customNormalizedCenter_) {
        o = placement::clampOrigin(customOrigin_, V, d, d);
    } else {
        customNormalizedCenter_ = camera_geometry::clampNormalizedCenter(*customNormalizedCenter_, V, d, d);
        o = placement::originForNormalizedCenter(*customNormalizedCenter_, V, d, d);
    }
    logDebug("Using Custom Origin (re-mapped): " + logtext::point(o));
    return o;
}

void CameraOverlay::buildWindow(gfx::Point origin, double s) {
    double d = s + 2 * kPad;
    window_ = std::make_unique<CameraOverlayWindow>();
    window_->setGeometry(OverlayScreens::toQt(gfx::Rect{origin.x, origin.y, d, d}));
    OverlayInteractiveView* v = window_->view();
    // Qt holds back resize events for a widget that is not shown yet, so the view is sized by hand
    // before applyStyle runs.
    v->setGeometry(0, 0, window_->width(), window_->height());
    // Tied to this build's sink: hide drops the sink before the window, so a move reported during
    // teardown does not overwrite the stored position.
    v->onPositionChanged = [this, alive = std::weak_ptr<FrameSink>(sink_)](std::optional<gfx::Point> n, gfx::Point o) {
        if (alive.expired()) return;
        handlePositionChanged(n, o);
    };
    applyStyle();
    updateRecordingHighlight();
    if (onWindowChanged) onWindowChanged();
}

// Can be called with nothing shown; onWindowChanged then stays quiet. The window is released
// before that callback, so a listener asking for window() gets null.
void CameraOverlay::hide() {
    logInfo("Hide called");
    if (stream_) stream_->stop();
    stream_.reset();
    sink_.reset();
    if (window_) {
        logDebug("Ordering window out");
        orderOut(window_.get());
        WindowStacker::shared().untrack(window_.get());
        window_.reset();
        if (onWindowChanged) onWindowChanged();
    }
}

void CameraOverlay::presentFrame(QImage picture) {
    if (!window_ || picture.isNull()) return;
    window_->view()->setPicture(std::move(picture));
}

// --- Placement -------------------------------------------------------------------------------

gfx::Rect CameraOverlay::gridRect() const {
    // Falls back from the target display to the main one, then to a fixed rectangle, so a preset
    // can be computed even when no display is found.
    if (auto t = OverlayScreens::withID(targetDisplayID)) return camera_geometry::placementRect(*t);
    if (auto m = OverlayScreens::main()) return camera_geometry::placementRect(*m);
    return placement::fallbackScreenRect();
}

gfx::Point CameraOverlay::gridOrigin(int index, double s) {
    gfx::Rect R = gridRect();
    logDebug("cameraOverlayPresetOrigin: pos=" + std::to_string(index) + ", contentSize=" + logtext::num(s) +
             ", screen=" + logtext::rect(R));
    return camera_geometry::presetOrigin(index, R, s, kPad);
}

// Same fallback order as gridRect, but with visible frames and one extra step: without the target
// display, an existing window uses the display it lies on. A window being built has no frame to
// ask about.
gfx::Rect CameraOverlay::customVisibleFrame(bool windowBeingBuilt) const {
    if (auto t = OverlayScreens::withID(targetDisplayID)) return t->visibleFrame;
    if (!windowBeingBuilt && window_) {
        if (auto own = OverlayScreens::forFrame(*windowFrame())) return own->visibleFrame;
    }
    if (auto m = OverlayScreens::main()) return m->visibleFrame;
    return placement::fallbackScreenRect();
}

void CameraOverlay::setWindowFrame(const gfx::Rect& frame) {
    window_->setGeometry(OverlayScreens::toQt(frame));
    window_->view()->setGeometry(0, 0, window_->width(), window_->height());
}

void CameraOverlay::moveWindowOrigin(gfx::Point origin) {
    gfx::Rect f = *windowFrame();
    // The whole rectangle is converted, not just the origin, because Qt moves a window by its
    // top-left corner and that corner also depends on the height.
    window_->move(OverlayScreens::toQt(gfx::Rect{origin.x, origin.y, f.width, f.height}).topLeft());
}

void CameraOverlay::resize(double S) {
    logInfo("resize to: " + logtext::num(S) + ". isCustomPos: " + logtext::boolean(isCustomPosition_));
    if (!window_) return;
    // Read before the frame changes; the branch without a normalized centre grows or shrinks
    // around this point. With no window the call has already returned, and the new size is not
    // stored.
    gfx::Point oldCentre = centre(*windowFrame());
    double s = std::max(S, kMinimumSize);
    preferredSize = s;
    double d = s + 2 * kPad;
    gfx::Point origin;
    if (isCustomPosition_) {
        gfx::Rect V = customVisibleFrame(false);
        if (customNormalizedCenter_) {
            customNormalizedCenter_ = camera_geometry::clampNormalizedCenter(*customNormalizedCenter_, V, d, d);
            origin = placement::originForNormalizedCenter(*customNormalizedCenter_, V, d, d);
        } else {
            origin = placement::clampOrigin({oldCentre.x - d / 2, oldCentre.y - d / 2}, V, d, d);
        }
        customOrigin_ = origin;
        logDebug("Resize maintaining Custom Normalized Center: " + logtext::point(customNormalizedCenter_) +
                 " -> NewOrigin: " + logtext::point(origin));
    } else {
        origin = gridOrigin(position, s);
        logDebug("Resize maintaining Grid Position: " + std::to_string(position) +
                 " -> NewOrigin: " + logtext::point(origin));
    }
    // Frame and style change together, since the shape's path and the interactive area are both
    // derived from preferredSize.
    setWindowFrame({origin.x, origin.y, d, d});
    applyStyle();
}

void CameraOverlay::setFrame(double x, double y, double width, double height) {
    logInfo("setFrame explicit: x=" + logtext::num(x) + ", y=" + logtext::num(y) + ", w=" + logtext::num(width));
    if (!window_) return;
    // The frame given here is the window's, padding included, so the picture's side is the width
    // less both margins, and at least 10. The stored position is not updated: a later resize
    // places the window from the grid index or custom position again.
    setWindowFrame({x, y, width, height});
    preferredSize = std::max(width - 2 * kPad, 10.0);
    applyStyle();
}

void CameraOverlay::updatePosition(int index) {
    logInfo("updatePosition: " + std::to_string(index) + " (Current isCustomPosition: " +
            logtext::boolean(isCustomPosition_) + ")");
    // Stored even without a window, so the next show uses the preset. The custom centre is kept
    // but ignored while isCustomPosition_ is false.
    position = index;
    isCustomPosition_ = false;
    if (!window_) {
        NativeLogger::warning(kCategory, "updatePosition called but window is nil");
        return;
    }
    gfx::Point o = gridOrigin(index, preferredSize);
    logDebug("Moving window to Grid Origin: " + logtext::point(o) + " on screen " + logtext::rect(gridRect()));
    moveWindowOrigin(o);
}

void CameraOverlay::applyCustomNormalizedCenter(double x, double y) {
    isCustomPosition_ = true;
    gfx::Point p{unitClamp(x), unitClamp(y)};
    if (!window_) {
        // Without a window there is no size to clamp against, so just the 0 to 1 limit is applied;
        // originForNewWindow does the rest at the next show.
        customNormalizedCenter_ = p;
        logDebug("Stored custom normalized center for next show", {{"normalizedX", p.x}, {"normalizedY", p.y}});
        return;
    }
    gfx::Rect V = customVisibleFrame(false);
    gfx::Rect f = *windowFrame();
    gfx::Point c = camera_geometry::clampNormalizedCenter(p, V, f.width, f.height);
    customNormalizedCenter_ = c;
    gfx::Point o = placement::originForNormalizedCenter(c, V, f.width, f.height);
    customOrigin_ = o;
    moveWindowOrigin(o);
    logDebug("Applied custom normalized center",
             {{"normalizedX", c.x}, {"normalizedY", c.y}, {"originX", o.x}, {"originY", o.y}});
}

// Records a move reported by the view and does not move the window itself. onMovedNormalized fires
// here and not in applyCustomNormalizedCenter, so a position set by the caller is not echoed back.
void CameraOverlay::handlePositionChanged(std::optional<gfx::Point> n, gfx::Point origin) {
    isCustomPosition_ = true;
    customOrigin_ = origin;
    if (n) {
        gfx::Point limited{std::clamp(n->x, 0.0, 1.0), std::clamp(n->y, 0.0, 1.0)};
        // std::clamp passes NaN through, so these two lines replace it afterwards.
        if (std::isnan(n->x)) limited.x = 0;
        if (std::isnan(n->y)) limited.y = 0;
        customNormalizedCenter_ = limited;
        if (onMovedNormalized) onMovedNormalized(limited.x, limited.y);
    }
    logDebug("User moved overlay to: " + logtext::point(origin) + " (Normalized: " + logtext::point(n) + ")");
}

// --- Device and pipeline ---------------------------------------------------------------------

void CameraOverlay::setDevice(std::optional<std::string> id) {
    logInfo("setDevice: " + (id ? *id : std::string("nil")));
    // Compared before id is moved from. With no window the new id simply waits for the next show.
    bool changed = id != deviceId_;
    deviceId_ = std::move(id);
    if (changed && window_) {
        logDebug("Device changed while showing, restarting stream...");
        // The empty completion means a failed restart is not reported to the caller: it is logged
        // and the overlay stays hidden.
        show(std::nullopt, __FILE__, __LINE__, [](auto) {});
    }
}

void CameraOverlay::setChromaKeyEnabled(bool enabled) {
    if (enabled == chromaKeyEnabled_) return;
    logInfo(std::string("setChromaKeyEnabled: ") + logtext::boolean(enabled));
    chromaKeyEnabled_ = enabled;
    // Set before the rebuild, so a running keyed stream stops delivering pictures at once.
    keySettings_->enabled.store(enabled);
    if (window_) show(std::nullopt, __FILE__, __LINE__, [](auto) {});
}

void CameraOverlay::setChromaKeyColor(const QColor& colour) {
    chromaKeyColor_ = colour;
    // The member above is the main thread's copy; the one the stream's thread reads is changed
    // under its lock and applies from the next keyed frame.
    std::lock_guard g(keySettings_->lock);
    keySettings_->color = KeyColor{colour.redF(), colour.greenF(), colour.blueF()};
}

// --- Look ------------------------------------------------------------------------------------

void CameraOverlay::updateStyle(CameraOverlayShapeID shape, int shadow, int border, double roundness) {
    shape_ = shape, shadow_ = shadow, border_ = border, roundness_ = roundness;
    logDebug(std::string("updateStyle: shape=") + camera_shapes::shapeName(shape) + ", border=" + std::to_string(border));
    // Presets 1 to 4 are white, black, green and cyan, so border 3 picks index 2, green. Zero
    // hides the border, and other values show it in the colour already set.
    static const QColor kPresetColours[] = {Qt::white, Qt::black, QColor(0, 255, 0), QColor(0, 255, 255)};
    if (border >= 1 && border <= 4) {
        borderColor_ = kPresetColours[border - 1];
        // A preset chosen while the width is 0 would draw nothing, so it gets a width of 4; a
        // width already set is kept.
        if (borderWidth_ == 0) borderWidth_ = 4;
    }
    if (window_) applyStyle();
}

void CameraOverlay::setOpacity(double value) {
    // The floor of 0.3 keeps the overlay visible, and NaN counts as fully opaque.
    opacity_ = std::isnan(value) ? 1.0 : std::clamp(value, 0.3, 1.0);
    if (window_) applyStyle();
}

void CameraOverlay::setBorderWidth(double width) {
    borderWidth_ = width;
    if (window_) applyStyle();
}

void CameraOverlay::setBorderColor(const QColor& colour) {
    borderColor_ = colour;
    if (window_) applyStyle();
}

bool CameraOverlay::mirrorInView() const {
    // The stream mirrors when it can; the standard pipeline mirrors in the view otherwise, the
    // keyed one shows its frames as they arrive.
    return isMirrored_ && stream_ && !stream_->supportsMirroring() && !sessionKeyed_;
}

void CameraOverlay::setMirrored(bool mirrored) {
    isMirrored_ = mirrored;
    // Either the stream or the view does the flip, never both, as two flips would cancel out.
    // buildSession passes the stored value to each new stream that supports it.
    if (stream_ && stream_->supportsMirroring()) stream_->setMirrored(mirrored);
    if (window_) applyStyle();
}

void CameraOverlay::setRecordingHighlight(bool enabled) {
    logDebug(std::string("setRecordingHighlight: ") + logtext::boolean(enabled));
    recordingHighlightEnabled_ = enabled;
    updateRecordingHighlight();
}

void CameraOverlay::setRecordingHighlightStrength(double strength) {
    double v = std::isnan(strength) ? 0.1 : std::clamp(strength, 0.1, 1.0);
    recordingHighlightStrength_ = v;
    logDebug("setRecordingHighlightStrength", {{"strength", v}});
    updateRecordingHighlight();
}

void CameraOverlay::updateRecordingHighlight() {
    if (!window_) return;
    applyStyle();
}

// Builds a complete look from the stored settings each time, so setters store their value and call
// this, and nothing from an earlier look lingers.
void CameraOverlay::applyStyle() {
    if (!window_) return;
    const double s = preferredSize;
    logDebug("Applying Style. VideoSize: " + logtext::num(s));
    OverlayInteractiveView* v = window_->view();
    // The picture's square within the padded window. The path below is in the picture's own
    // coordinates and starts at 0, without the padding.
    v->interactiveFrame = gfx::Rect{kPad, kPad, s, s};

    CameraLook look;
    look.side = s;
    look.path = camera_shapes::shapePath(shape_, QRectF(0, 0, s, s), roundness_);
    look.shadow = shadow_;
    look.opacity = opacity_;
    look.borderVisible = border_ != 0;
    look.borderColor = borderColor_;
    look.borderWidth = border_ != 0 ? borderWidth_ : 0;
    look.mirrorPicture = mirrorInView();
    look.keyed = stream_ && sessionKeyed_;
    if (recordingHighlightEnabled_) {
        double strength = recordingHighlightStrength_;
        // t runs from 0.1 to 1 and drives every ring value, so a stronger highlight is wider,
        // brighter and pulses faster. At strength 0.5 the ring is 6.5 wide with alpha 0.8, its
        // glow has radius 16 and opacity 0.59, and it pulses from 0.55 to 0.85 with pulseSeconds
        // 0.775.
        double t = strength < 1 ? std::max(strength, 0.1) : 1.0;
        look.ring = true;
        look.ringWidth = 7 * t + 3;
        look.ringColor = kSystemRed;
        look.ringColor.setAlphaF(0.6 + 0.4 * t);
        look.ringGlowOpacity = 0.62 * t + 0.28;
        look.ringGlowRadius = 20 * t + 6;
        look.pulseFrom = 0.4 * t + 0.35;
        look.pulseTo = std::min(0.3 * t + 0.7, 1.0);
        look.pulseSeconds = 0.95 - 0.35 * t;
    }
    v->setLook(look);
}

}  // namespace pelorin
