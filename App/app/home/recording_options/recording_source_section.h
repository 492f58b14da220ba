#pragma once
// What a recording captures: the target mode and, for the modes that need one, the display,
// the window or the area. A pure view: it shows the values it is given and reports each
// choice through its callbacks. Changing the mode swaps the mode section below the picker
// (the old one empties at once and collapses over 300 ms, the new one grows in and fades in).
// Threads and ownership: main thread; owned by the sidebar's first tab.
#include "App/app/home/recording_options/section_parts.h"
#include "App/core/devices/display_target_mode.h"
#include "App/core/models/device_models.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin::app {

struct RecordingSourceValues {
    bool isRecording = false;
    DisplayTargetMode targetMode = DisplayTargetMode::explicitId;
    std::vector<DisplayInfo> displays;
    std::optional<int64_t> selectedDisplayId;
    std::vector<AppWindowInfo> windows;
    std::optional<int64_t> selectedWindowId;
    std::optional<int64_t> areaDisplayId;
    std::optional<QRectF> areaRect;
    // The refresh button's tooltip.
    QString refreshDisplaysTooltip;
    bool operator==(const RecordingSourceValues&) const = default;
};

struct RecordingSourceCallbacks {
    std::function<void(DisplayTargetMode)> targetModeChanged;
    std::function<void(std::optional<int64_t>)> displayChanged;
    std::function<void()> refreshDisplays;
    std::function<void(std::optional<int64_t>)> windowChanged;
    std::function<void()> refreshWindows;
    std::function<void()> pickArea;
    std::function<void()> revealArea;
    std::function<void()> clearArea;
};

class RecordingSourceSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kModeAnimationMs = 300;

    RecordingSourceSection(RecordingSourceValues values, RecordingSourceCallbacks callbacks, QWidget* parent = nullptr);

    void setValues(const RecordingSourceValues& values);
    const RecordingSourceValues& values() const { return values_; }

    // "Studio  (2560×1440 @2.0x)".
    static QString displayLabel(const DisplayInfo& display);
    // "Display 2: 1280x720 at (100, 50)", with "?" for an unknown display.
    static QString areaSummary(const QWidget* at, std::optional<int64_t> displayId, const QRectF& rect);
    // The selected id when the list has it, otherwise none.
    static std::optional<int64_t> effectiveDisplayId(const RecordingSourceValues& values);
    static std::optional<int64_t> effectiveWindowId(const RecordingSourceValues& values);

    AnimatedSlot* modeSlot() const { return modeSlot_; }

private:
    class DisplayPanel;
    class WindowPanel;
    class AreaPanel;

    void applyTargetPicker();
    QWidget* buildModePanel();
    void updateModePanel();
    // Wraps a callback so that it is absent while recording (the control shows disabled).
    template <class F>
    F unlessRecording(const F& f) const { return values_.isRecording ? F() : f; }

    RecordingSourceValues values_;
    RecordingSourceCallbacks callbacks_;
    ui::PlatformDropdown* targetPicker_;
    std::optional<DropdownState<DisplayTargetMode>> targetState_;
    AnimatedSlot* modeSlot_;
    std::optional<DisplayTargetMode> shownMode_;
};

}  // namespace pelorin::app
