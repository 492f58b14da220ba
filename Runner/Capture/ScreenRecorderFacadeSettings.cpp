// ScreenRecorderFacade: sources, targets and capture options set over the channel.
#include "Runner/Capture/ScreenRecorderFacade.h"

#include "Frameworks/Capture/AudioDevices.h"
#include "Frameworks/Capture/CameraSystem.h"
#include "Frameworks/Foundation/ProgramLauncher.h"
#include "Runner/Capture/MicrophoneLevelMonitor.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/Overlays/AreaSelection/AreaPreviewOverlay.h"
#include "Runner/Overlays/AreaSelection/AreaSelection.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Overlays/Indicator/RecordingIndicator.h"

#include <cmath>
#include <cstdio>

namespace pelorin {

using engine::ChannelError;
using engine::EncodableValue;
namespace keys = prefkeys;

namespace {

// Returns an error that carries a code but no message or details, for failures that the code alone
// describes.
ChannelError codeOnly(const std::string& code) { return ChannelError{code, std::string(), EncodableValue()}; }

// A number from the channel as a 32-bit id; absent when it is not a whole number in range.
std::optional<uint32_t> idFromNumber(std::optional<double> n) {
    // Infinities and NaN must go before the conversion below, since casting them to an integer is
    // undefined.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    // Fractions are cut off, not refused: 7.9 becomes 7 and -0.5 becomes 0. The range is tested on
    // the double, before the cast, so 4294967296 yields no id instead of undefined behaviour.
    const double t = std::trunc(*n);
    if (t < 0 || t > double(UINT32_MAX)) return std::nullopt;
    return static_cast<uint32_t>(t);
}

std::string trimmedText(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    // Text of nothing but blanks must return here, because substr throws when it is given npos as
    // its start.
    if (b == std::string::npos) return {};
    // The last index counts as part of the text, hence the + 1: in "  a b " the first is 2 and the
    // last 4, giving the three characters "a b".
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The display id is widened to 64 bits so that ids above 2147483647 stay positive on the channel.
EncodableValue areaMap(DisplayID display, const gfx::Rect& r) {
    return EncodableValue(engine::EncodableMap{
        {"displayId", int64_t(display)}, {"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Microphone and camera

void ScreenRecorderFacade::setAudioSource(const std::optional<std::string>& id, Reply reply) {
    // The device is selected even when there is no reply object, so other code can call this
    // without a channel request. With one, three outcomes are told apart: an error, success with
    // the id, and success without a value for no device.
    auto chosen = selectAudioDevice(id);
    if (!reply) return;
    if (!chosen) return reply->error(codeOnly("UNKNOWN_AUDIO_DEVICE"));
    if (chosen.value()) reply->success(EncodableValue(*chosen.value()));
    else reply->success();
}

Result<std::optional<std::string>> ScreenRecorderFacade::selectAudioDevice(const std::optional<std::string>& id) {
    // A missing id, an empty one and the special "no device" id all mean the same: the stored key
    // is removed and an empty optional is returned, which counts as success.
    if (!id || id->empty() || *id == keys::kNoAudioDevice) {
        prefs_.ud.removeObject(keys::kAudioDeviceId);
        refreshMicrophoneLevelMonitor(true);
        return std::optional<std::string>();
    }
    // The id must belong to a microphone connected now. The check comes before the write, so an
    // unknown id leaves the earlier choice and the level monitor untouched.
    if (!capture::AudioDevices::shared()->microphone(*id))
        return Error{"AudioSource", int(AudioSourceError::unknownDevice), "no connected microphone has the id '" + *id + "'"};
    prefs_.ud.setString(keys::kAudioDeviceId, *id);
    refreshMicrophoneLevelMonitor(false);
    return id;
}

void ScreenRecorderFacade::getAudioSources(Reply reply) {
    engine::EncodableList list;
    for (const auto& d : capture::AudioDevices::shared()->microphones())
        list.emplace_back(engine::EncodableMap{{"id", d.uniqueID}, {"name", d.localizedName}});
    reply->success(EncodableValue(std::move(list)));
}

void ScreenRecorderFacade::getVideoSources(Reply reply) {
    engine::EncodableList list;
    for (const auto& d : cameras_->devices())
        list.emplace_back(engine::EncodableMap{{"id", d.uniqueID}, {"name", d.localizedName}});
    reply->success(EncodableValue(std::move(list)));
}

void ScreenRecorderFacade::setVideoSource(const std::optional<std::string>& id, Reply reply) {
    NativeLogger::debug("OverlayDbg", "setVideoSource called", overlayDebugSnapshot({{"idArg", id.value_or("nil")}}));
    // No id means no stored choice, so the key is removed instead of holding an empty text. The
    // overlay is given the same id directly, without waiting for the next visibility update.
    if (id) prefs_.ud.setString(keys::kVideoDeviceId, *id);
    else prefs_.ud.removeObject(keys::kVideoDeviceId);
    camera_->setDevice(id);
    if (!reply) return;
    if (id) reply->success(EncodableValue(*id));
    else reply->success();
}

// ---------------------------------------------------------------------------------------------
// Quality and exclusions

void ScreenRecorderFacade::setRecordingQuality(const std::optional<std::string>& quality, Reply reply) {
    // A missing quality and an unknown one end in the same error, and the stored quality stays as
    // it was.
    auto q = quality ? recordingQualityFromRaw(*quality) : std::nullopt;
    if (!q) return reply->error(codeOnly("BAD_QUALITY"));
    prefs_.setRecordingQuality(*q);
    reply->success();
}

void ScreenRecorderFacade::setExcludeRecorderApp(bool exclude, Reply reply) {
    // Only the preference changes here; no running capture is told about it.
    prefs_.ud.setBool(keys::kExcludeRecorderApp, exclude);
    NativeLogger::info("Facade", "Set excludeRecorderApp", {{"exclude", exclude}});
    reply->success();
}

void ScreenRecorderFacade::getExcludeRecorderApp(Reply reply) {
    reply->success(EncodableValue(prefs_.ud.boolForKey(keys::kExcludeRecorderApp)));
}

void ScreenRecorderFacade::setExcludeMicFromSystemAudio(bool exclude, Reply reply) {
    prefs_.ud.setBool(keys::kExcludeMicFromSystemAudio, exclude);
    NativeLogger::info("Facade", "Set excludeMicFromSystemAudio", {{"exclude", exclude}});
    reply->success();
}

void ScreenRecorderFacade::getExcludeMicFromSystemAudio(Reply reply) {
    reply->success(EncodableValue(prefs_.ud.boolForKey(keys::kExcludeMicFromSystemAudio)));
}

// ---------------------------------------------------------------------------------------------
// Display, window and target mode

void ScreenRecorderFacade::setDisplay(std::optional<double> id, Reply reply) {
    selectedDisplayID_ = idFromNumber(id);
    // An id of 0 stands for no selection, and so does 0.4, which is cut to 0. An empty optional
    // does not equal 0u, so it passes through unchanged and clears the stored selection as well.
    if (selectedDisplayID_ == 0u) selectedDisplayID_.reset();
    prefs_.setSelectedDisplayID(selectedDisplayID_);
    reply->success();
}

void ScreenRecorderFacade::getAppWindows(Reply reply) {
    engine::EncodableList list;
    for (const auto& w : displaySvc_.onScreenWindows())
        if (auto map = displaySvc_.windowDescription(w)) list.emplace_back(std::move(*map));
    reply->success(EncodableValue(std::move(list)));
}

void ScreenRecorderFacade::setAppWindowTarget(std::optional<double> windowId, Reply reply) {
    selectedAppWindowID_ = idFromNumber(windowId);
    // As with displays, 0 means no window. The key is then removed, so that no earlier window id
    // stays behind in the preferences.
    if (selectedAppWindowID_ == 0u) selectedAppWindowID_.reset();
    if (selectedAppWindowID_) prefs_.ud.setInteger(keys::kSelectedAppWindowID, *selectedAppWindowID_);
    else prefs_.ud.removeObject(keys::kSelectedAppWindowID);
    reply->success();
}

void ScreenRecorderFacade::setDisplayTargetMode(double mode, Reply reply) {
    // The number is made finite and checked against 0 to 5 before the cast, which would be
    // undefined for NaN or huge values. 2.9 counts as mode 2, while NaN (turned into -1) and 7
    // fall back to explicitID. The call succeeds in each case.
    const double t = std::isfinite(mode) ? std::trunc(mode) : -1;
    const auto m = (t >= 0 && t <= 5) ? displayTargetModeFromRaw(int64_t(t)) : std::nullopt;
    prefs_.ud.setInteger(keys::kDisplayTargetMode, rawValue(m.value_or(DisplayTargetMode::explicitID)));
    reply->success();
}

// ---------------------------------------------------------------------------------------------
// Area

void ScreenRecorderFacade::pickAreaRecordingRegion(std::function<void(const EncodableValue&)> completion) {
    // The selected display comes first, then the one under the mouse, then the main one. The
    // arguments of value_or are evaluated regardless, so the mouse lookup runs even when a display
    // is selected.
    const DisplayID display = selectedDisplayID_.value_or(displaySvc_.displayIDUnderMouse().value_or(DisplayService::mainDisplayID()));
    // The user may take any length of time to draw the area, so the callback holds the facade
    // weakly and does nothing once it is gone.
    selectArea(display, [weak = weak_from_this(), completion = std::move(completion)](std::optional<AreaSelectionResult> result) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::pair<DisplayID, gfx::Rect>> picked;
        if (result) picked = std::make_pair(result->displayID, result->rect);
        self->applyAreaSelection(picked, completion);
    });
}

void ScreenRecorderFacade::applyAreaSelection(const std::optional<std::pair<DisplayID, gfx::Rect>>& result,
                                              const std::function<void(const EncodableValue&)>& completion) {
    // No result leaves the stored area as it was, and the completion gets a null value, which lets
    // the caller tell this from a picked area.
    if (!result) {
        if (completion) completion(EncodableValue());
        return;
    }
    // Display id and rectangle are written together because revealAreaRecordingRegion needs both
    // to place the area.
    prefs_.ud.setInteger(keys::kAreaDisplayId, int64_t(result->first));
    prefs_.setAreaRect(result->second);
    AreaPreviewOverlay::flash(result->first, result->second, 1.0);
    if (completion) completion(areaMap(result->first, result->second));
}

void ScreenRecorderFacade::revealAreaRecordingRegion(Reply reply) {
    auto rect = prefs_.areaRect();
    const int64_t display = prefs_.ud.integerForKey(keys::kAreaDisplayId);
    // The stored 64-bit number is checked to be from 1 to the 32-bit maximum before it is
    // narrowed, so a bad value cannot turn into another display's id. With no usable area nothing
    // flashes, and the call still succeeds.
    if (rect && display > 0 && display <= int64_t(UINT32_MAX)) AreaPreviewOverlay::flash(DisplayID(display), *rect, 1.0);
    reply->success();
}

void ScreenRecorderFacade::clearAreaRecordingSelection(Reply reply) {
    prefs_.ud.removeObject(keys::kAreaDisplayId);
    prefs_.ud.removeObject(keys::kAreaRect);
    hideAreaPreview();
    // The callback runs after the keys are removed and the preview hidden, so a listener that
    // reads the preferences finds no area. Both the callback and the reply may be absent.
    if (onAreaSelectionCleared) onAreaSelectionCleared();
    if (reply) reply->success();
}

// ---------------------------------------------------------------------------------------------
// Names, save folder, indicator

void ScreenRecorderFacade::setFileNameTemplate(const std::optional<std::string>& tmpl, Reply reply) {
    std::string t = trimmedText(tmpl.value_or(""));
    // A missing or blank template becomes the default, so this setter does not store an empty one.
    if (t.empty()) t = RecordingFiles::kDefaultTemplate;
    prefs_.ud.setString(keys::kFileNameTemplate, t);
    reply->success();
}

std::string ScreenRecorderFacade::getSaveFolder() { return saveFolder_.folderURL(); }

void ScreenRecorderFacade::openSaveFolder() { foundation::ProgramLauncher::openWithDesktop(saveFolder_.folderURL()); }

void ScreenRecorderFacade::setRecordingIndicatorPinned(bool pinned, Reply reply) {
    prefs_.ud.setBool(keys::kIndicatorPinned, pinned);
    // The indicator is shown again for the current state right after the flag is stored: 1 for
    // recording, 2 for stopping and 0 for the rest, including starting.
    switch (state_) {
        case RecorderState::recording: showIndicator(1); break;
        case RecorderState::stopping: showIndicator(2); break;
        default: showIndicator(0); break;
    }
    reply->success();
}

std::string ScreenRecorderFacade::elapsedTimeText() {
    if (!recordingStartedAt_) return "00:00:00";
    // The steady clock is not affected by changes to the system time, so the display does not
    // jump. The cast drops fractions: 59.9 seconds counts as 59.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *recordingStartedAt_).count();
    if (secs < 1) secs = 0;
    char buf[32];
    // 3725 seconds gives 01:02:05. Hours are not wrapped at 24 or cut to two digits, so 360000
    // seconds gives 100:00:00.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

}  // namespace pelorin
