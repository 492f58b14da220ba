#pragma once
// The three-mode control "Off" / "While recording" / "Always on" of the camera overlay and
// the cursor highlight: exactly one segment selected, labels on one line, left-aligned, and
// scrolling sideways when narrower than its labels; it sits in a box 220 to 360 px wide.
// Picking a segment reports its mode; the caller sets the mode shown. It has no disabled state.
#include "App/core/overlay/overlay_mode.h"

#include <QWidget>

#include <functional>

namespace pelorin::ui { class AppSegmented; }

namespace pelorin::app {

class OverlaySegmented : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 220;
    static constexpr int kMaxWidth = 360;

    // `id` names the control; its segments are `id`_off, `id`_while_recording, `id`_always_on.
    OverlaySegmented(const QString& id, OverlayMode mode, std::function<void(OverlayMode)> onChanged,
                     QWidget* parent = nullptr);

    void setMode(OverlayMode mode);
    OverlayMode mode() const { return mode_; }
    void setOnChanged(std::function<void(OverlayMode)> onChanged) { onChanged_ = std::move(onChanged); }
    // Relabels the segments in the language in force.
    void retranslate();
    ui::AppSegmented* segmented() const { return segmented_; }
    // As wide as its box lets it be (up to 360): the segments share what their labels leave.
    QSize sizeHint() const override;

private:
    ui::AppSegmented* segmented_;
    OverlayMode mode_;
    std::function<void(OverlayMode)> onChanged_;
};

}  // namespace pelorin::app
