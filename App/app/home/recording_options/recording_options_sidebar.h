#pragma once
// The recording options sidebar: a rail of three tabs ("Screen & Audio", "Face Cam",
// "Output"), a header with the selected tab's title, and the selected tab's sections in a
// scrolling list. It keeps no setting of its own: it shows the values it is given and
// reports every change through the callbacks. Only the selected tab's sections exist; new
// values update them in place, and only a structural change (another tab, the overlay
// section coming or going, the capture settings section coming or going) adds or removes one.
// Threads and ownership: main thread; owned by RecordingSidebarContainer.
#include "App/app/home/recording_options/recording_audio_section.h"
#include "App/app/home/recording_options/recording_camera_section.h"
#include "App/app/home/recording_options/recording_output_section.h"
#include "App/app/home/recording_options/recording_overlay_section.h"
#include "App/app/home/recording_options/recording_source_section.h"
#include "App/core/overlay/overlay_mode.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace pelorin::ui { class StyledLabel; }

namespace pelorin::app {

class OverlaySegmented;

struct RecordingSidebarValues {
    // The options lock (from the start call until idle or the preview is ready).
    bool isRecording = false;
    // The workflow is in its recording phase (for the hints).
    bool recordingNow = false;
    RecordingSourceValues source;
    RecordingAudioValues audio;
    OverlayMode cursorMode = OverlayMode::off;
    bool cursorEnabled = false;
    bool cursorLinked = true;
    RecordingCameraValues camera;
    RecordingOverlayValues overlay;
    RecordingOutputValues output;
    bool excludeRecorderApp = false;
    bool operator==(const RecordingSidebarValues&) const = default;
};

struct RecordingSidebarCallbacks {
    RecordingSourceCallbacks source;
    RecordingAudioCallbacks audio;
    std::function<void(OverlayMode)> cursorModeChanged;
    RecordingCameraCallbacks camera;
    RecordingOverlayCallbacks overlay;
    RecordingOutputCallbacks output;
    std::function<void(bool)> excludeRecorderAppChanged;
};

// One rail item: a 24 px icon above a small centred label.
class RailItem : public QAbstractButton {
    Q_OBJECT
public:
    RailItem(const ui::AppIcon& icon, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::AppIcon icon_;
    bool selected_ = false;
};

class RecordingOptionsSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailWidth = 60;

    RecordingOptionsSidebar(RecordingSidebarValues values, RecordingSidebarCallbacks callbacks, StoreOpener openStore,
                            QWidget* parent = nullptr);

    void setValues(const RecordingSidebarValues& values);
    const RecordingSidebarValues& values() const { return values_; }
    int selectedTab() const { return tab_; }
    void selectTab(int index);
    // Relabels everything in the language in force (the open tab is built again).
    void retranslate();

    RecordingSourceSection* sourceSection() const { return source_; }
    RecordingAudioSection* audioSection() const { return audio_; }
    RecordingCameraSection* cameraSection() const { return camera_; }
    RecordingOverlaySection* overlaySection() const { return overlay_; }
    RecordingOutputSection* outputSection() const { return output_; }
    RecordingCaptureSettingsSection* captureSettingsSection() const { return capture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildTab();
    void updateTab();
    void updateCursorRow();
    void updateOverlaySlot();
    void updateCaptureSlot();
    QString tabTitle(int index) const;

    RecordingSidebarValues values_;
    RecordingSidebarCallbacks callbacks_;
    StoreOpener openStore_;
    int tab_ = 0;
    QWidget* railArea_;
    std::vector<RailItem*> rail_;
    ui::StyledLabel* header_;
    QScrollArea* scroll_;
    QPointer<QWidget> body_;
    QVBoxLayout* bodyLayout_ = nullptr;
    QPointer<RecordingSourceSection> source_;
    QPointer<RecordingAudioSection> audio_;
    QPointer<OverlaySegmented> cursor_;
    QPointer<FadingHint> cursorHint_;
    QPointer<RecordingCameraSection> camera_;
    QPointer<QWidget> overlaySlot_;
    QPointer<RecordingOverlaySection> overlay_;
    QPointer<RecordingOutputSection> output_;
    QPointer<QWidget> captureSlot_;
    QPointer<RecordingCaptureSettingsSection> capture_;
};

}  // namespace pelorin::app
