#pragma once
// The line icons of the permissions and settings screens, drawn on a 24 x 24 grid at any
// size; the kit tints them like any other icon.
#include "App/ui/platform/widgets/app_icon.h"

namespace pelorin::app {

enum class ScreenGlyph {
    grid, keyboard, lockShield, wrench, info, close, refresh, folder, folderPlus, document, clipboard,
    globe, envelope, shield, arrowUpRight, videoCamera, desktop, microphone, mouse, hand, film, target,
    heart, question, arrowForward, chevronLeft, chevronRight, check, copy, cursorRays,
};

ui::AppIcon screenIcon(ScreenGlyph glyph);
// A glyph that points along the reading order (forward, next, back): drawn as on the 24 x 24
// grid left to right, mirrored right to left.
ui::AppIcon screenIcon(ScreenGlyph glyph, Qt::LayoutDirection direction);

}  // namespace pelorin::app
