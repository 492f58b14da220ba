/*
 * Loads the recording settings from the preference store, keeps them in memory and passes on the
 * ones the native side needs. Loading reads each value with a fallback, adopts the two exclusion
 * flags from native when the store has no entry, and sends both back before listeners hear of it.
 * An update skips an unchanged value, sets the field, notifies, then writes to the store; the
 * frame rate and the exclusion flags go to native last. Coroutines that use members after a
 * `co_await` first check their own copy of the alive flag, because the controller may be gone by
 * then.
 */
#include "App/core/recording/settings/recording_settings_controller.h"

namespace pelorin::app {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {
const char* kCat = "Settings";

EncodableValue excludeArgs(bool v) {
    EncodableMap m;
    m.emplace_back("exclude", v);
    return EncodableValue(std::move(m));
}
EncodableValue fpsArgs(int fps) {
    EncodableMap m;
    m.emplace_back("fps", fps);
    return EncodableValue(std::move(m));
}
}  // namespace

Task<void> RecordingSettingsController::loadPreferences(std::shared_ptr<PreferenceStore> store) {
    autoStopEnabled_ = store->getBool("autoStopEnabled").value_or(false);
    auto minutes = store->getInt("autoStopMinutes");
    // Only 1 to 1440 minutes are accepted: a stored 1440 is kept, while 0 or 1441 loads as the
    // default of 600 seconds.
    autoStopAfter_ = (minutes && *minutes > 0 && *minutes <= 24 * 60) ? std::chrono::minutes(*minutes) : kDefaultAutoStop;
    countdownEnabled_ = store->getBool("countdownEnabled").value_or(false);
    auto countdown = store->getInt("countdownDuration");
    // Zero is kept here, unlike for auto-stop, and -1 or 3601 loads as 3. The range check also
    // makes the cast to int lossless.
    countdownDuration_ = (countdown && *countdown >= 0 && *countdown <= 3600) ? int(*countdown) : 3;
    captureFrameRate_ = normalizedFrameRate(store->getInt("captureFrameRate").value_or(30));
    excludeRecorderApp_ = store->getBool("excludeRecorderAppFromCapture").value_or(false);
    // Copied before the first suspension: `alive_` is itself a member, so it can't be read once
    // the controller is destroyed.
    auto alive = alive_;
    // The fallback above makes a missing entry look like a stored false, so `contains` decides.
    // The migration has to finish before the sync below, or native would be sent the fallback
    // instead of its own value.
    if (!store->contains("excludeRecorderAppFromCapture")) co_await migrateExcludeRecorderApp(store);
    if (!*alive) co_return;
    auto sync = co_await bridge_.invokeMethod("setExcludeRecorderApp", excludeArgs(excludeRecorderApp_), startupCallTimeoutMs());
    if (!*alive) co_return;
    // A failed sync is only logged; the loaded value stays and loading goes on.
    if (!sync) Log::e(kCat, "Failed to sync excludeRecorderApp to native", sync.error().text());
    systemAudio_ = store->getBool("systemAudioEnabled").value_or(false);
    excludeMic_ = store->getBool("excludeMicFromSystemAudio").value_or(true);
    if (!store->contains("excludeMicFromSystemAudio")) co_await migrateExcludeMic(store);
    if (!*alive) co_return;
    auto syncMic =
        co_await bridge_.invokeMethod("setExcludeMicFromSystemAudio", excludeArgs(excludeMic_), startupCallTimeoutMs());
    if (!*alive) co_return;
    if (!syncMic) Log::e(kCat, "Failed to sync excludeMicFromSystemAudio to native", syncMic.error().text());
    notifyListeners();
}

Task<void> RecordingSettingsController::migrateExcludeRecorderApp(std::shared_ptr<PreferenceStore> store) {
    auto alive = alive_;
    auto r = co_await bridge_.getExcludeRecorderApp(startupCallTimeoutMs());
    if (!*alive) co_return;
    // Nothing is written on failure, so the store still lacks the entry and the next load asks
    // native again. The field keeps the fallback set by `loadPreferences`.
    if (!r) {
        Log::e(kCat, "Failed to migrate excludeRecorderApp from native", r.error().text());
        co_return;
    }
    excludeRecorderApp_ = r.value();
    Status s = co_await store->setBool("excludeRecorderAppFromCapture", excludeRecorderApp_);
    if (!s) Log::e(kCat, "Failed to migrate excludeRecorderApp from native", s.error().description);
}

Task<void> RecordingSettingsController::migrateExcludeMic(std::shared_ptr<PreferenceStore> store) {
    auto alive = alive_;
    auto r = co_await bridge_.invokeMethod("getExcludeMicFromSystemAudio", {}, startupCallTimeoutMs());
    if (!*alive) co_return;
    if (!r) {
        Log::e(kCat, "Failed to migrate excludeMicFromSystemAudio from native", r.error().text());
        co_return;
    }
    // A null answer counts as true and is stored like a real one. An answer of another type is
    // logged and not stored, so the next load asks again.
    bool value = true;
    if (auto b = r.value().getIf<bool>()) value = *b;
    else if (!r.value().isNull()) {
        Log::e(kCat, "Failed to migrate excludeMicFromSystemAudio from native", "the answer is not a bool");
        co_return;
    }
    excludeMic_ = value;
    Status s = co_await store->setBool("excludeMicFromSystemAudio", value);
    if (!s) Log::e(kCat, "Failed to migrate excludeMicFromSystemAudio from native", s.error().description);
}

// `key` and `failure` are taken by value because the wrappers below build them from literals as
// temporaries, which a suspended coroutine could outlive. `field` refers to a member and is used
// only before the `co_await`, so no alive check is needed.
Task<void> RecordingSettingsController::updateFlag(bool& field, bool on, std::string key, std::string failure) {
    if (field == on) co_return;
    field = on;
    notifyListeners();
    co_await persistBool(key, on, failure);
}

Task<void> RecordingSettingsController::updateSystemAudioEnabled(bool on) {
    return updateFlag(systemAudio_, on, "systemAudioEnabled", "Failed to persist systemAudioEnabled");
}
Task<void> RecordingSettingsController::updateCountdownEnabled(bool on) {
    return updateFlag(countdownEnabled_, on, "countdownEnabled", "Failed to persist countdown enabled setting");
}
Task<void> RecordingSettingsController::updateAutoStopEnabled(bool on) {
    return updateFlag(autoStopEnabled_, on, "autoStopEnabled", "Failed to persist auto-stop enabled setting");
}

Task<void> RecordingSettingsController::updateCountdownDuration(int seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds == countdownDuration_) co_return;
    countdownDuration_ = seconds;
    notifyListeners();
    co_await persistInt("countdownDuration", seconds, "Failed to persist countdown duration");
}

Task<void> RecordingSettingsController::updateAutoStopAfter(std::chrono::seconds duration) {
    if (duration == autoStopAfter_) co_return;
    autoStopAfter_ = duration;
    notifyListeners();
    co_await persistInt("autoStopMinutes", std::chrono::duration_cast<std::chrono::minutes>(duration).count(),
                        "Failed to persist auto-stop duration");
}

Task<void> RecordingSettingsController::updateCaptureFrameRate(int fps) {
    // Normalized before the comparison, so a request for 45 while 30 is set changes nothing, and
    // only 30 or 60 is stored and sent.
    fps = normalizedFrameRate(fps);
    if (fps == captureFrameRate_) co_return;
    captureFrameRate_ = fps;
    notifyListeners();
    auto alive = alive_;
    bool written = co_await persistInt("captureFrameRate", fps, "Failed to persist/set capture frame rate");
    // Native gets the rate only after it was written to the store.
    if (!written || !*alive) co_return;
    auto r = co_await bridge_.invokeMethod("setCaptureFrameRate", fpsArgs(fps));
    if (!r) Log::e(kCat, "Failed to persist/set capture frame rate", r.error().text());
}

Task<void> RecordingSettingsController::updateExcludeRecorderAppFromCapture(bool on) {
    if (on == excludeRecorderApp_) co_return;
    excludeRecorderApp_ = on;
    notifyListeners();
    auto alive = alive_;
    // The result of the write isn't looked at, unlike for the frame rate: native gets the flag
    // even when storing it failed.
    co_await persistBool("excludeRecorderAppFromCapture", on, "Failed to persist excludeRecorderApp setting");
    if (!*alive) co_return;
    auto r = co_await bridge_.setExcludeRecorderApp(on);
    if (!r) Log::e(kCat, "Failed to set excludeRecorderApp on native", r.error().text());
}

Task<void> RecordingSettingsController::updateExcludeMicFromSystemAudio(bool on) {
    if (on == excludeMic_) co_return;
    excludeMic_ = on;
    notifyListeners();
    auto alive = alive_;
    co_await persistBool("excludeMicFromSystemAudio", on, "Failed to persist excludeMicFromSystemAudio setting");
    if (!*alive) co_return;
    auto r = co_await bridge_.invokeMethod("setExcludeMicFromSystemAudio", excludeArgs(on));
    if (!r) Log::e(kCat, "Failed to set excludeMicFromSystemAudio on native", r.error().text());
}

}  // namespace pelorin::app
