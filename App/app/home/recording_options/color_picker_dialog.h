#pragma once
// The colour dialog of the camera overlay: a hue/saturation/value area with hue and opacity
// sliders, in an in-window dialog with a single "Got it". "Got it" hands the working colour
// (ARGB, opacity in the alpha byte) to `onPicked`; a dismissal applies nothing.
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace pelorin::ui { class AppDialog; }

namespace pelorin::app {

ui::AppDialog* showColorPickerDialog(QWidget* context, uint32_t initialArgb, std::function<void(uint32_t)> onPicked,
                                     const QString& title);

}  // namespace pelorin::app
