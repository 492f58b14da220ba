// ScreenRecorderFacade: camera overlay visibility and settings, and the cursor highlight.
#include "Runner/Capture/ScreenRecorderFacade.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Privacy/PrivacyAccess.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Overlays/CursorHighlight/CursorHighlighter.h"
#include "Runner/Permissions/PermissionFunctions.h"

#include <QColor>

#include <algorithm>
#include <filesystem>

namespace pelorin {

using engine::ChannelError;
using engine::EncodableValue;
namespace keys = prefkeys;

namespace {

// This floor is applied both when a size is written and when it is read back, so a request for 80
// gives an overlay of 120.
constexpr double kMinOverlaySize = 120;
constexpr const char* kDbg = "OverlayDbg";

// Gives the channel an error with an empty message and null details; the code string alone tells
// the receiver what went wrong.
ChannelError codeOnly(const std::string& code) { return ChannelError{code, std::string(), EncodableValue()}; }

std::string idText(std::optional<uint32_t> id) { return id ? std::to_string(*id) : std::string("nil"); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared pieces

std::optional<WindowID> ScreenRecorderFacade::overlayWindowID() const { return camera_->windowNumber(); }

// The floor is applied on reading too, so a smaller number already in the preferences cannot reach
// the overlay: a stored 80 reads as 120, a stored 200 stays 200.
double ScreenRecorderFacade::storedOverlaySize() const {
    return std::max(prefs_.ud.doubleForKey(keys::kOverlaySize), kMinOverlaySize);
}

// Gathers preferences, recorder state and camera window state into one list for the debug log. It
// changes nothing, so it can be called before and after a step to compare the two.
ScreenRecorderFacade::EncodableMap ScreenRecorderFacade::overlayDebugSnapshot(const EncodableMap& extra) {
    const auto video = prefs_.ud.stringForKey(keys::kVideoDeviceId);
    EncodableMap map{
        {"state", stateName(state_)},
        {"overlayEnabled", prefs_.ud.boolForKey(keys::kOverlayEnabled)},
        {"overlayLinked", prefs_.ud.boolForKey(keys::kOverlayLinked)},
        {"cameraIsShowing", camera_->windowNumber().has_value()},
        {"overlayWindowID", idText(camera_->windowNumber())},
        {"selectedDisplayID", idText(selectedDisplayID_)},
        {"currentCaptureDisplayID", idText(currentCaptureDisplayID_)},
        {"cameraTargetDisplayID", idText(camera_->targetDisplayID)},
        {"videoDeviceId", video.value_or("nil")},
        {"camAuth", privacy::statusText(privacy::PrivacyAccess::mediaAuthorizationStatus(privacy::MediaType::video))},
        {"overlaySize", storedOverlaySize()},
        {"overlayPosition", prefs_.ud.integerForKey(keys::kOverlayPosition)},
    };
    // The map is a list of pairs, so a plain append could leave two entries with one key. An extra
    // whose key is already there replaces the value in place, as "state" does in
    // cameraShownInVisibilityUpdate; a new key such as "windowID" goes to the end.
    for (const auto& [k, v] : extra) {
        auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == k; });
        if (it != map.end()) it->second = v;
        else map.emplace_back(k, v);
    }
    return map;
}

// A shape passed in wins over the stored one, and a raw number that names no known shape becomes
// the default. Shadow, border and roundness are read from the preferences each time, so setters
// must store their value before calling this.
void ScreenRecorderFacade::updateCameraStyleFromPreferences(std::optional<int64_t> shape) {
    const auto shapeID = shape ? cameraOverlayShapeIDFromRaw(*shape).value_or(kDefaultCameraOverlayShape) : prefs_.overlayShapeID();
    camera_->updateStyle(shapeID, int(prefs_.ud.integerForKey(keys::kOverlayShadow)), int(prefs_.ud.integerForKey(keys::kOverlayBorder)),
                         prefs_.ud.doubleForKey(keys::kOverlayRoundness));
}

// Brings the overlay in line with the stored settings before it is shown. With setPosition false
// the position field is left alone, which updateOverlayVisibility uses when a window already
// exists.
void ScreenRecorderFacade::configureCameraOverlayFromPreferences(std::optional<DisplayID> targetDisplay, bool setPosition,
                                                                 bool recordingHighlight) {
    camera_->setDevice(prefs_.ud.stringForKey(keys::kVideoDeviceId));
    camera_->targetDisplayID = targetDisplay;
    if (setPosition) camera_->position = int(prefs_.ud.integerForKey(keys::kOverlayPosition));
    updateCameraStyleFromPreferences();
    const double opacity = prefs_.ud.doubleForKey(keys::kOverlayOpacity);
    // A reading of 0 is taken as fully opaque, so it becomes 1.0, while 0.4 is passed on as it is.
    camera_->setOpacity(opacity == 0 ? 1.0 : opacity);
    camera_->setMirrored(prefs_.ud.boolForKey(keys::kOverlayMirror));
    camera_->setRecordingHighlight(recordingHighlight);
}

// ---------------------------------------------------------------------------------------------
// Camera access

void ScreenRecorderFacade::checkCameraAccess(std::function<void()> granted, std::function<void(const ChannelError&)> denied) {
    using privacy::AuthorizationStatus;
    // Sorts the authorization status into three paths: run at once, ask the user, or refuse. Any
    // status other than authorized and notDetermined ends in the denied callback.
    const auto status = privacy::PrivacyAccess::mediaAuthorizationStatus(privacy::MediaType::video);
    // Here the callback runs before checkCameraAccess returns, whereas after a prompt it runs
    // later, so callers must work with either timing.
    if (status == AuthorizationStatus::authorized) return granted();
    if (status == AuthorizationStatus::notDetermined) {
        // The request holds only a weak pointer, so an open prompt does not keep the facade alive.
        // The lambda is mutable because it moves the two stored callbacks out when the answer
        // comes.
        privacy::PrivacyAccess::requestMediaAccess(
            privacy::MediaType::video,
            [weak = weak_from_this(), granted = std::move(granted), denied = std::move(denied)](bool ok) mutable {
                if (auto self = weak.lock()) self->cameraAccessDecided(ok, std::move(granted), std::move(denied));
            });
        return;
    }
    denied(codeOnly("CAMERA_PERMISSION_DENIED"));
}

void ScreenRecorderFacade::cameraAccessDecided(bool granted, std::function<void()> onGranted,
                                               std::function<void(const ChannelError&)> onDenied) {
    // The answer is passed to the main queue before either callback runs, because they go on to
    // change preferences and overlay state. The pointer is weak again, since the facade can be
    // destroyed while the block waits.
    foundation::MainQueue::async([weak = weak_from_this(), granted, onGranted = std::move(onGranted), onDenied = std::move(onDenied)] {
        if (!weak.lock()) return;
        if (granted) onGranted();
        else onDenied(codeOnly("CAMERA_PERMISSION_DENIED"));
    });
}

// ---------------------------------------------------------------------------------------------
// Visibility rule

void ScreenRecorderFacade::updateOverlayVisibility(std::source_location where) {
    const std::string file = std::filesystem::path(where.file_name()).filename().string();
    NativeLogger::debug("Facade", "updateOverlayVisibility file= " + file + ":" + std::to_string(where.line()));
    // Starting counts as well as recording, so a linked overlay is already on its way to the
    // screen before the recording state is reached.
    const bool startingOrRecording = state_ == RecorderState::starting || state_ == RecorderState::recording;
    // The session flag beats everything else. With the overlay enabled and linked, an idle
    // recorder gives false and a starting one gives true; enabled but not linked, it is true in
    // both states.
    const bool shouldShow = prefs_.ud.boolForKey(keys::kOverlayEnabled) && !sessionDisableCameraOverlay_ &&
                            (!prefs_.ud.boolForKey(keys::kOverlayLinked) || startingOrRecording);
    NativeLogger::debug(kDbg, "updateOverlayVisibility ENTER",
                        overlayDebugSnapshot({{"file", file},
                                              {"line", int64_t(where.line())},
                                              {"shouldShow", shouldShow},
                                              {"isStartingOrRecording", startingOrRecording}}));
    logRecorderState(where);
    if (!shouldShow) {
        NativeLogger::debug(kDbg, "updateOverlayVisibility -> hiding camera", overlayDebugSnapshot());
        camera_->hide();
        // Only a running recording has to be told that the overlay is gone. The remembered window
        // id is cleared along with it, so that it does not go on naming a hidden window.
        if (state_ == RecorderState::recording) {
            NativeLogger::debug(kDbg, "updateOverlayVisibility -> capture.updateOverlay(nil)", overlayDebugSnapshot());
            lastOverlayWindowID_.reset();
            capture_->updateOverlay(std::nullopt);
        }
        return;
    }
    // The display being captured takes precedence over the one selected, so that changing the
    // selection during a recording does not move the overlay's target. If neither is set, the
    // target stays empty.
    const auto target = currentCaptureDisplayID_ ? currentCaptureDisplayID_ : selectedDisplayID_;
    // This must be read before show, which can create the window. The stored position is applied
    // only when there was no window, so a later update does not put back one that has since been
    // moved.
    const bool hadWindow = camera_->windowNumber().has_value();
    // The highlight needs the recording state itself; during starting the overlay can be visible,
    // but without it.
    configureCameraOverlayFromPreferences(target, /*setPosition=*/!hadWindow,
                                          state_ == RecorderState::recording && prefs_.ud.boolForKey(keys::kOverlayHighlight));
    const double size = storedOverlaySize();
    NativeLogger::debug(kDbg, "updateOverlayVisibility -> calling camera.show",
                        overlayDebugSnapshot({{"size", size}, {"targetDisplay", idText(target)}}));
    // The window id is dependable only once show has finished, so handing it to the capture waits
    // for the callback.
    camera_->show(size, __FILE__, __LINE__, [weak = weak_from_this()](const std::optional<ChannelError>&) {
        if (auto self = weak.lock()) self->cameraShownInVisibilityUpdate();
    });
}

// Second half of updateOverlayVisibility. The state is checked afresh because the recording may
// have begun or ended while the camera was being shown.
void ScreenRecorderFacade::cameraShownInVisibilityUpdate() {
    const auto window = overlayWindowID();
    NativeLogger::debug(kDbg, "camera.show callback in updateOverlayVisibility",
                        overlayDebugSnapshot({{"state", stateName(state_)}, {"overlayWindowID", idText(window)}}));
    if (state_ != RecorderState::recording) return;
    // Binding the object to a reference lets typeid name the actual backend class, provided the
    // base class has virtual functions, and not the pointer type.
    const auto& backend = *capture_;
    NativeLogger::debug(kDbg, "calling capture.updateOverlay(windowID:)",
                        overlayDebugSnapshot({{"windowID", idText(window)}, {"backend", std::string(typeid(backend).name())}}));
    // The id is remembered as it is handed to the capture, keeping the two in step. An overlay
    // without a window passes on an empty id.
    lastOverlayWindowID_ = window;
    capture_->updateOverlay(window);
}

// ---------------------------------------------------------------------------------------------
// Overlay channel operations

void ScreenRecorderFacade::showCameraOverlay(std::optional<double> size, Reply reply) {
    // In the log, -1 stands for a call without a size.
    NativeLogger::debug(kDbg, "showCameraOverlay called", overlayDebugSnapshot({{"sizeArg", size.value_or(-1.0)}}));
    checkCameraAccess(
        [weak = weak_from_this(), size, reply] {
            if (auto self = weak.lock()) self->showAuthorizedCameraOverlay(size, reply);
        },
        [reply](const ChannelError& e) { reply->error(e); });
}

// The enabled flag is stored first because updateOverlayVisibility reads it again; with the old
// value it would hide the overlay just asked for.
void ScreenRecorderFacade::showAuthorizedCameraOverlay(std::optional<double> size, Reply reply) {
    prefs_.ud.setBool(keys::kOverlayEnabled, true);
    // The argument wins over the stored size, and the floor applies to both: no argument with 90
    // stored gives 120, an argument of 300 gives 300. The result is stored because
    // updateOverlayVisibility takes its size from there.
    const double s = std::max(size.value_or(prefs_.ud.doubleForKey(keys::kOverlaySize)), kMinOverlaySize);
    prefs_.ud.setDouble(keys::kOverlaySize, s);
    updateCameraStyleFromPreferences();
    // An existing window is shown at the new size first, and the visibility rule and the reply
    // wait for that to finish.
    if (camera_->windowNumber()) {
        camera_->show(s, __FILE__, __LINE__, [weak = weak_from_this(), reply](const std::optional<ChannelError>& error) {
            auto self = weak.lock();
            if (error) return reply->error(*error);
            if (self) self->updateOverlayVisibility();
            reply->success();
        });
        return;
    }
    // Without a window, the visibility rule decides whether one appears: a linked overlay stays
    // hidden until a recording starts. The reply goes out without waiting for the camera, so
    // success means that the request was accepted.
    camera_->preferredSize = s;
    updateOverlayVisibility();
    reply->success();
}

void ScreenRecorderFacade::hideCameraOverlay(Reply reply) {
    NativeLogger::debug(kDbg, "hideCameraOverlay called", overlayDebugSnapshot());
    prefs_.ud.setBool(keys::kOverlayEnabled, false);
    // Going through the visibility rule, and not straight to hide, also takes the overlay out of a
    // running capture.
    updateOverlayVisibility();
    reply->success();
}

// A missing size changes nothing and still succeeds. Otherwise the size is stored even with no
// window, so the next show uses it; 50 is stored as 120.
void ScreenRecorderFacade::setCameraOverlaySize(std::optional<double> size, Reply reply) {
    if (size) {
        const double s = std::max(*size, kMinOverlaySize);
        prefs_.ud.setDouble(keys::kOverlaySize, s);
        if (camera_->windowNumber()) camera_->resize(storedOverlaySize());
    }
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayFrame(double x, double y, double w, double h, Reply reply) {
    // The frame goes straight to the overlay; nothing is stored here, so the size and position
    // preferences keep their values.
    camera_->setFrame(x, y, w, h);
    reply->success();
}

void ScreenRecorderFacade::setOverlayEnabled(bool enabled, Reply reply) {
    NativeLogger::debug(kDbg, "setOverlayEnabled called", overlayDebugSnapshot({{"enabledArg", enabled}}));
    // Switching off needs no camera permission. Switching on stores the flag only after access is
    // granted, so a refusal leaves the preference as it was.
    if (!enabled) {
        prefs_.ud.setBool(keys::kOverlayEnabled, false);
        updateOverlayVisibility();
        return reply->success();
    }
    checkCameraAccess(
        [weak = weak_from_this(), reply] {
            if (auto self = weak.lock()) {
                self->prefs_.ud.setBool(keys::kOverlayEnabled, true);
                self->updateOverlayVisibility();
            }
            reply->success();
        },
        [reply](const ChannelError& e) { reply->error(e); });
}

void ScreenRecorderFacade::setOverlayLinkedToRecording(bool linked, Reply reply) {
    NativeLogger::debug(kDbg, "setOverlayLinkedToRecording called", overlayDebugSnapshot({{"linkedArg", linked}}));
    prefs_.ud.setBool(keys::kOverlayLinked, linked);
    // The rule runs at once, so linking an enabled overlay while idle hides it, and unlinking
    // shows it again unless the session flag forbids it.
    updateOverlayVisibility();
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayShape(int64_t shape, Reply reply) {
    // An unknown number is replaced before it is stored, so this setter writes only known shape
    // ids. The same id is then passed on to the style update.
    const auto id = cameraOverlayShapeIDFromRaw(shape).value_or(kDefaultCameraOverlayShape);
    prefs_.ud.setInteger(keys::kOverlayShapeId, rawValue(id));
    updateCameraStyleFromPreferences(rawValue(id));
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayShadow(int64_t shadow, Reply reply) {
    // Stored before the style update, which reads the value back; the other way round, the overlay
    // would be drawn with the old shadow. Border and roundness below depend on the same order.
    prefs_.ud.setInteger(keys::kOverlayShadow, shadow);
    updateCameraStyleFromPreferences();
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayBorder(int64_t border, Reply reply) {
    prefs_.ud.setInteger(keys::kOverlayBorder, border);
    updateCameraStyleFromPreferences();
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayRoundness(double roundness, Reply reply) {
    prefs_.ud.setDouble(keys::kOverlayRoundness, roundness);
    updateCameraStyleFromPreferences();
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayOpacity(double opacity, Reply reply) {
    prefs_.ud.setDouble(keys::kOverlayOpacity, opacity);
    camera_->setOpacity(opacity);
    reply->success();
}

void ScreenRecorderFacade::setOverlayMirror(bool mirrored, Reply reply) {
    prefs_.ud.setBool(keys::kOverlayMirror, mirrored);
    camera_->setMirrored(mirrored);
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayPosition(int64_t position, Reply reply) {
    prefs_.ud.setInteger(keys::kOverlayPosition, position);
    // The overlay takes an int while the channel delivers 64 bits. Clamping keeps the cast from
    // wrapping: 3000000000 becomes 2147483647.
    camera_->updatePosition(int(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)));
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayCustomPosition(double normalizedX, double normalizedY, Reply reply) {
    camera_->applyCustomNormalizedCenter(normalizedX, normalizedY);
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayHighlight(bool enabled, Reply reply) {
    // Stored as well as applied, because each visibility update that shows the overlay works out
    // the highlight again from this flag and the recorder state.
    prefs_.ud.setBool(keys::kOverlayHighlight, enabled);
    camera_->setRecordingHighlight(enabled);
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayHighlightStrength(double strength, Reply reply) {
    // The highlight can be faint but not vanish through this setter: 0 becomes 0.1 and 2.5 becomes
    // 1.0. The strength is set before updateRecordingHighlight is called, so the refresh has the
    // new value to work with.
    const double s = std::clamp(strength, 0.1, 1.0);
    camera_->setRecordingHighlightStrength(s);
    NativeLogger::debug("CameraOverlay", "setRecordingHighlightStrength", {{"strength", s}});
    camera_->updateRecordingHighlight();
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayBorderWidth(double width, Reply reply) {
    camera_->setBorderWidth(width);
    reply->success();
}

void ScreenRecorderFacade::setCameraOverlayBorderColor(const QColor& color, Reply reply) {
    camera_->setBorderColor(color);
    reply->success();
}

void ScreenRecorderFacade::setChromaKeyEnabled(bool enabled) {
    // The overlay logs the change and builds a showing window again, with or without the key.
    camera_->setChromaKeyEnabled(enabled);
}

void ScreenRecorderFacade::setChromaKeyStrength(double strength) { camera_->chromaKeyStrength = strength; }

void ScreenRecorderFacade::setChromaKeyColor(const QColor& color, Reply reply) {
    camera_->setChromaKeyColor(color);
    reply->success();
}

// ---------------------------------------------------------------------------------------------
// Cursor highlight

void ScreenRecorderFacade::applyCursorHighlight() {
    // When linked, the highlight runs only in the recording state itself; starting does not count
    // here, unlike for the camera overlay. This test comes first, so it overrides the enabled
    // flag.
    if (prefs_.ud.boolForKey(keys::kCursorLinked) && state_ != RecorderState::recording) return cursor_->stop();
    if (prefs_.ud.boolForKey(keys::kCursorEnabled) && !sessionDisableCursorHighlight_) return cursor_->start();
    cursor_->stop();
}

void ScreenRecorderFacade::setCursorHighlightEnabled(bool enabled, Reply reply) {
    // Permission is checked before the flag is stored, so a refused request leaves the preference
    // unchanged. Switching off skips the check and works without access.
    if (enabled && !privacy::PrivacyAccess::accessibilityTrusted()) {
        promptAccessibilityOnce(prefs_.ud);
        return reply->error(codeOnly("ACCESSIBILITY_PERMISSION_REQUIRED"));
    }
    prefs_.ud.setBool(keys::kCursorEnabled, enabled);
    applyCursorHighlight();
    reply->success();
}

void ScreenRecorderFacade::setCursorHighlightLinkedToRecording(bool linked, Reply reply) {
    prefs_.ud.setBool(keys::kCursorLinked, linked);
    applyCursorHighlight();
    reply->success();
}

}  // namespace pelorin
