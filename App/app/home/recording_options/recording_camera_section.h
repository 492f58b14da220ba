#pragma once
// The camera choice of the "Face Cam" tab: a refreshable picker of the cameras, and a
// placeholder while no camera is selected at all. A pure view of the values it is given.
// Threads and ownership: main thread; made each time the "Face Cam" tab is shown.
#include "App/app/home/recording_options/section_parts.h"
#include "App/core/models/device_models.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::ui { class AppIconButton; }

namespace pelorin::app {

struct RecordingCameraValues {
    bool isRecording = false;
    std::vector<CamSource> cams;
    std::optional<std::string> selectedId;
    bool loading = false;
    QString refreshTooltip;
    bool operator==(const RecordingCameraValues&) const = default;
};

struct RecordingCameraCallbacks {
    std::function<void()> refresh;
    std::function<void(std::string)> cameraChanged;
};

class RecordingCameraSection : public QWidget {
    Q_OBJECT
public:
    RecordingCameraSection(RecordingCameraValues values, RecordingCameraCallbacks callbacks, QWidget* parent = nullptr);
    void setValues(const RecordingCameraValues& values);

private:
    void apply();

    RecordingCameraValues values_;
    RecordingCameraCallbacks callbacks_;
    ui::AppIconButton* refresh_;
    ProgressSpinner* spinner_;
    QWidget* pickerRow_;
    ui::PlatformDropdown* picker_;
    std::optional<DropdownState<std::string>> pickerState_;
    QWidget* placeholder_;
};

}  // namespace pelorin::app
