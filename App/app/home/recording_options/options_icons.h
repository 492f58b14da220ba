#pragma once
// The glyphs of the recording options and the editing rail, drawn here as one-colour icons (the kit tints them).
#include "App/ui/platform/widgets/app_icon.h"

namespace pelorin::app {

enum class OptionsGlyph {
    monitor,
    face,
    tuning,
    refresh,
    crop,
    eye,
    clear,
    microphone,
    cameraOff,
    chevronDown,
    chevronUp,
    arrowNorthWest,
    arrowNorthEast,
    arrowSouthWest,
    arrowSouthEast,
    blocked,
    check,
    canvas,
    sparkles,
    exportTray,
};

ui::AppIcon optionsIcon(OptionsGlyph glyph);

}  // namespace pelorin::app
