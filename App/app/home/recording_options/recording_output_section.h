#pragma once
// The "Output" tab's sections: the capture frame rate, the auto-stop time and the countdown
// (`RecordingOutputSection`), and whether the recorder's own window is captured
// (`RecordingCaptureSettingsSection`). Pure views; every control is locked while recording.
// Threads and ownership: main thread; made each time the "Output" tab is shown.
#include "App/app/home/recording_options/section_parts.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace pelorin::ui { class AppToggleRow; }

namespace pelorin::app {

struct RecordingOutputValues {
    bool isRecording = false;
    int frameRate = 30;
    bool autoStopEnabled = false;
    std::chrono::seconds autoStopAfter{600};
    bool countdownEnabled = false;
    int countdownSeconds = 3;
    bool operator==(const RecordingOutputValues&) const = default;
};

struct RecordingOutputCallbacks {
    std::function<void(int)> frameRateChanged;
    std::function<void(bool)> autoStopEnabledChanged;
    std::function<void(std::chrono::seconds)> autoStopAfterChanged;
    std::function<void(bool)> countdownEnabledChanged;
    std::function<void(int)> countdownChanged;
};

class RecordingOutputSection : public QWidget {
    Q_OBJECT
public:
    RecordingOutputSection(RecordingOutputValues values, RecordingOutputCallbacks callbacks, QWidget* parent = nullptr);
    void setValues(const RecordingOutputValues& values);

    // "1 min", "30 min", "1 h".
    static QString durationLabel(const QWidget* at, std::chrono::seconds d);

private:
    void apply();
    void pickAutoStop(std::chrono::seconds d);
    void pickCountdown(int seconds);

    RecordingOutputValues values_;
    RecordingOutputCallbacks callbacks_;
    ui::PlatformDropdown* frameRate_;
    std::optional<DropdownState<int>> frameRateState_;
    ui::PlatformDropdown* autoStop_;
    std::optional<DropdownState<int64_t>> autoStopState_;
    ui::PlatformDropdown* countdown_;
    std::optional<DropdownState<int>> countdownState_;
};

class RecordingCaptureSettingsSection : public QWidget {
    Q_OBJECT
public:
    RecordingCaptureSettingsSection(bool isRecording, bool excludeRecorderApp, std::function<void(bool)> onChanged,
                                    QWidget* parent = nullptr);
    void setValues(bool isRecording, bool excludeRecorderApp);

private:
    std::function<void(bool)> onChanged_;
    ui::AppToggleRow* row_;
};

}  // namespace pelorin::app
