#pragma once
// Builders of the three control sets' themes from the palette. None keeps state: each
// resolves the palette afresh, so two calls give equal themes.
#include "App/ui/theme/theme_data.h"

namespace pelorin::ui {

ThemeData buildThemeData(Brightness brightness);
ThemeData buildLightTheme();
ThemeData buildDarkTheme();
MacosThemeData buildMacosTheme(Brightness brightness);
WindowsThemeData buildWindowsTheme(Brightness brightness);

}  // namespace pelorin::ui
