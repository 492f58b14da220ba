#pragma once
// The Qt forms of a theme for the default controls: the application palette and one style
// sheet for the stock widgets the kit does not paint itself (text fields, tooltips, scroll
// bars; menus are drawn by AppStyle). The sheet takes its colours from the palette's roles.
#include "App/ui/theme/theme_data.h"

#include <QPalette>
#include <QString>

namespace pelorin::ui {

QPalette appPalette(const ThemeData& theme);
QString appStyleSheet(const ThemeData& theme);

// "rgba(r, g, b, a)" for a style sheet.
QString cssColour(const QColor& colour);

}  // namespace pelorin::ui
