#pragma once
// How the next recording is made: countdown, auto-stop, capture frame rate, system audio and
// the two capture-exclusion flags (adopted from the native side when the UI store lacks them,
// and sent to it at every start).
// Stored values that make no sense load as their defaults: an auto-stop of zero or fewer
// minutes, a negative countdown, a frame rate other than 30 or 60.
#include "App/app/settings/controllers/settings_sub_controller.h"
#include "App/core/bridges/native_bridge.h"

#include <chrono>

namespace pelorin::app {

class RecordingSettingsController : public SettingsSubController {
    Q_OBJECT
public:
    RecordingSettingsController(NativeBridge& bridge, StoreOpener openStore, QObject* parent = nullptr)
        : SettingsSubController(std::move(openStore), parent), bridge_(bridge) {}

    static constexpr std::chrono::seconds kDefaultAutoStop{600};
    // The frame rates the capture offers; anything else is read as 30.
    static int normalizedFrameRate(int64_t fps) { return fps == 60 ? 60 : 30; }

    NativeBridge& bridge() const { return bridge_; }
    bool excludeRecorderAppFromCapture() const { return excludeRecorderApp_; }
    bool systemAudioEnabled() const { return systemAudio_; }
    bool excludeMicFromSystemAudio() const { return excludeMic_; }
    bool autoStopEnabled() const { return autoStopEnabled_; }
    std::chrono::seconds autoStopAfter() const { return autoStopAfter_; }
    bool countdownEnabled() const { return countdownEnabled_; }
    int countdownDuration() const { return countdownDuration_; }
    int captureFrameRate() const { return captureFrameRate_; }

    Task<void> loadPreferences(std::shared_ptr<PreferenceStore> store) override;
    Task<void> updateSystemAudioEnabled(bool on);
    Task<void> updateCountdownEnabled(bool on);
    Task<void> updateCountdownDuration(int seconds);
    Task<void> updateAutoStopEnabled(bool on);
    Task<void> updateAutoStopAfter(std::chrono::seconds duration);
    Task<void> updateCaptureFrameRate(int fps);
    Task<void> updateExcludeRecorderAppFromCapture(bool on);
    Task<void> updateExcludeMicFromSystemAudio(bool on);

private:
    Task<void> updateFlag(bool& field, bool on, std::string key, std::string failure);
    Task<void> migrateExcludeRecorderApp(std::shared_ptr<PreferenceStore> store);
    Task<void> migrateExcludeMic(std::shared_ptr<PreferenceStore> store);

    NativeBridge& bridge_;
    bool excludeRecorderApp_ = false;
    bool systemAudio_ = false;
    bool excludeMic_ = true;
    bool autoStopEnabled_ = false;
    std::chrono::seconds autoStopAfter_ = kDefaultAutoStop;
    bool countdownEnabled_ = false;
    int countdownDuration_ = 3;
    int captureFrameRate_ = 30;
};

}  // namespace pelorin::app
