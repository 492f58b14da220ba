#pragma once
// The microphone, its live input monitor, and the system-audio switches. A pure view of the
// values it is given, except for the monitor's size (compact or expanded), which it keeps and
// stores itself under "pref.recordingMicMonitorVisibility". A new level touches the monitor
// alone.
// Threads and ownership: main thread; made each time the first tab is shown. The preference
// read completes later; it applies only while the section still lives.
#include "App/app/home/recording_options/input_monitor.h"
#include "App/app/home/recording_options/section_parts.h"
#include "App/app/infrastructure/async/task.h"
#include "App/app/infrastructure/native/preference_store.h"
#include "App/core/models/device_models.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::ui {
class AppIconButton;
class AppToggleRow;
}  // namespace pelorin::ui

namespace pelorin::app {

inline constexpr const char* kMicMonitorPreferenceKey = "pref.recordingMicMonitorVisibility";

struct RecordingAudioValues {
    bool isRecording = false;
    std::vector<AudioSource> sources;
    std::string selectedId = "__none__";
    bool loading = false;
    bool systemAudio = false;
    bool excludeMic = true;
    MicLevel level;
    QString refreshTooltip;
    bool operator==(const RecordingAudioValues&) const = default;
};

struct RecordingAudioCallbacks {
    std::function<void(std::string)> microphoneChanged;
    std::function<void()> refresh;
    std::function<void(bool)> systemAudioChanged;
    std::function<void(bool)> excludeMicChanged;
};

class RecordingAudioSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMonitorAnimationMs = 180;
    static constexpr int kMonitorCrossFadeMs = 140;

    RecordingAudioSection(RecordingAudioValues values, RecordingAudioCallbacks callbacks, StoreOpener openStore,
                          QWidget* parent = nullptr);

    void setValues(const RecordingAudioValues& values);

    // The selected id when it is "__none__" or listed, otherwise "__none__".
    static std::string validMicrophoneId(const RecordingAudioValues& values);
    MicMonitorVisibility preferredVisibility() const { return preferred_; }
    MicMonitorVisibility effectiveVisibility() const;
    bool animationsEnabled() const { return animationsEnabled_; }
    bool preferenceLoaded() const { return preferenceLoaded_; }
    InputMonitor* monitor() const { return monitor_; }
    // Holds the monitor; switching between compact and expanded cross-fades inside it.
    CrossFadeBox* monitorBox() const { return monitorBox_; }
    void toggleExpanded();

private:
    Task<void> loadMicMonitorPreference();
    void setPreferredVisibility(MicMonitorVisibility visibility);
    Task<void> persistMicMonitorPreference(MicMonitorVisibility visibility);
    void apply(bool initial);
    void applyMonitor();

    RecordingAudioValues values_;
    RecordingAudioCallbacks callbacks_;
    StoreOpener openStore_;
    MicMonitorVisibility preferred_ = MicMonitorVisibility::compact;
    std::optional<MicMonitorVisibility> shownVisibility_;
    bool animationsEnabled_ = false;
    bool preferenceLoaded_ = false;

    ui::AppIconButton* refresh_;
    ProgressSpinner* spinner_;
    QWidget* content_;
    ui::PlatformDropdown* picker_;
    std::optional<DropdownState<std::string>> pickerState_;
    AnimatedSlot* monitorSlot_;
    QPointer<CrossFadeBox> monitorBox_;
    QPointer<InputMonitor> monitor_;
    ui::AppToggleRow* systemAudio_;
    QWidget* excludeBox_;
    ui::AppToggleRow* excludeMic_;
};

}  // namespace pelorin::app
