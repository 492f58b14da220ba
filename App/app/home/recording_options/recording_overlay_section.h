/*
 * Defines the exchange between the overlay controls and their owner: a full set of values goes in
 * and single edits come out. The owner passes RecordingOverlayValues to the constructor and later
 * to setValues, and the private apply brings the child widgets in line with them. An edit calls
 * the matching member of RecordingOverlayCallbacks and shows up in the stored values only once the
 * owner sends a new snapshot.
 */
#pragma once
// The floating camera overlay's visibility and look: mode, shape, roundness, size, opacity,
// mirror, glow, corner, shadow, border and chroma key. A pure view of the values it is given;
// every control reports through its callback and none is locked while recording.
// Threads and ownership: main thread; part of the "Face Cam" tab while a camera is selected.
#include "App/app/home/recording_options/section_parts.h"
#include "App/core/overlay/overlay_mode.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin::ui {
class AppButton;
class AppSlider;
class AppSliderRow;
class AppToggleRow;
class StyledLabel;
}  // namespace pelorin::ui

namespace pelorin::app {

class OverlaySegmented;
class CornerPicker;
class BorderSwatches;
class ColourSwatch;

// One complete snapshot. A new field also has to be filled by the owner and written to a control
// in apply.
struct RecordingOverlayValues {
    // Read only to choose the hint shown for the whileRecording mode.
    bool isRecording = false;
    OverlayMode mode = OverlayMode::off;
    OverlayShape shape = OverlayShape::squircle;
    // In pixels; the slider covers 120 to 400.
    double size = 220;
    OverlayShadow shadow = OverlayShadow::none;
    OverlayBorder border = OverlayBorder::none;
    OverlayPosition position = OverlayPosition::bottomRight;
    // True when the overlay was placed by hand; position is still passed to the corner picker
    // alongside it.
    bool customPosition = false;
    // A fraction; the slider covers 0 to 0.4, and only for shapes accepted by shapeHasRoundness.
    double roundness = 0;
    // A fraction; the slider does not go below 0.3.
    double opacity = 1;
    bool mirror = true;
    bool glow = true;
    // A fraction, although its slider works in percent from 10 to 100.
    double glowStrength = 0.7;
    double borderWidth = 4;
    // Alpha is in the top byte, then red, green and blue: this default is opaque white, and
    // 0xFF00FF00 below is opaque green.
    uint32_t borderColor = 0xFFFFFFFFu;
    bool chromaKey = false;
    double chromaStrength = 0.4;
    uint32_t chromaColor = 0xFF00FF00u;
    // Compares each field, doubles exactly, and includes new fields by itself. setValues relies on
    // it to skip equal snapshots.
    bool operator==(const RecordingOverlayValues&) const = default;
};

// Taken once by the constructor; setValues does not replace them. Values arrive in the same units
// as in RecordingOverlayValues, so glowStrength reports a fraction.
struct RecordingOverlayCallbacks {
    std::function<void(OverlayMode)> mode;
    std::function<void(OverlayShape)> shape;
    std::function<void(double)> size;
    std::function<void(OverlayShadow)> shadow;
    std::function<void(OverlayBorder)> border;
    std::function<void(OverlayPosition)> position;
    std::function<void(double)> roundness;
    std::function<void(double)> opacity;
    std::function<void(bool)> mirror;
    std::function<void(bool)> glow;
    std::function<void(double)> glowStrength;
    std::function<void(double)> borderWidth;
    std::function<void(uint32_t)> borderColor;
    std::function<void(bool)> chromaKey;
    std::function<void(double)> chromaStrength;
    std::function<void(uint32_t)> chromaColor;
};

class RecordingOverlaySection : public QWidget {
    Q_OBJECT
public:
    RecordingOverlaySection(RecordingOverlayValues values, RecordingOverlayCallbacks callbacks, QWidget* parent = nullptr);

    void setValues(const RecordingOverlayValues& values);

    // Slider titles: "Corner Roundness: 15%", "Size: 220px", "Opacity: 85%", "Glow strength: 70%",
    // "Border width: 4.0 px", "Key Tolerance: 40%".
    static QString roundnessTitle(const QWidget* at, double roundness);
    static QString sizeTitle(const QWidget* at, double size);
    static QString opacityTitle(const QWidget* at, double opacity);
    static QString glowTitle(const QWidget* at, double strength);
    static QString borderWidthTitle(const QWidget* at, double width);
    static QString toleranceTitle(const QWidget* at, double tolerance);
    static bool shapeHasRoundness(OverlayShape shape);

    void openBorderColorDialog();
    void openChromaColorDialog();

private:
    void apply();
    ui::AppSliderRow* sliderRow(const QString& id, ui::AppSlider** slider, double min, double max, int divisions,
                                std::function<void(double)> onChanged);
    ui::AppToggleRow* toggleRow(const QString& id, const char* titleId, std::function<void(bool)> onChanged);

    // The last snapshot received, written only by the constructor and setValues.
    RecordingOverlayValues values_;
    RecordingOverlayCallbacks callbacks_;

    OverlaySegmented* visibility_;
    FadingHint* hint_;
    QWidget* details_;
    ui::PlatformDropdown* shapePicker_;
    // Passed to applyDropdown with its picker on each full update, so it has to live as long as
    // the section. It stays empty until the mode is first something other than off.
    std::optional<DropdownState<OverlayShape>> shapeState_;
    ui::AppSliderRow* roundnessRow_;
    ui::AppSlider* roundness_;
    ui::AppSliderRow* sizeRow_;
    ui::AppSlider* size_;
    ui::AppSliderRow* opacityRow_;
    ui::AppSlider* opacity_;
    ui::AppToggleRow* mirror_;
    ui::AppToggleRow* glow_;
    // The box around glowStrengthRow_; its visibility follows the glow switch.
    QWidget* glowStrengthBox_;
    ui::AppSliderRow* glowStrengthRow_;
    ui::AppSlider* glowStrength_;
    // Stays visible even when its labels are hidden, to keep the space above the corners.
    QWidget* customLine_;
    CornerPicker* corners_;
    ui::PlatformDropdown* shadowPicker_;
    std::optional<DropdownState<OverlayShadow>> shadowState_;
    BorderSwatches* swatches_;
    QWidget* borderExtras_;
    ui::AppSliderRow* borderWidthRow_;
    ui::AppSlider* borderWidth_;
    ui::AppToggleRow* chroma_;
    QWidget* chromaExtras_;
    ui::AppSliderRow* toleranceRow_;
    ui::AppSlider* tolerance_;
    ColourSwatch* chromaSwatch_;
};

}  // namespace pelorin::app
