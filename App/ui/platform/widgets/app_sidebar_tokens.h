#pragma once
// Text styles of the sidebar rows, derived from a theme's typography tokens (falling back
// to the built-in ones) and its colour scheme.
#include "App/ui/theme/theme_data.h"

namespace pelorin::ui {

struct AppSidebarTokens {
    static TextStyle railLabelStyle(const ThemeData& theme, bool selected);
    static TextStyle helperStyle(const ThemeData& theme);
    static TextStyle valueStyle(const ThemeData& theme);
    static TextStyle rowTitleStyle(const ThemeData& theme);
    static TextStyle warningStyle(const ThemeData& theme);
    static TextStyle sectionHeaderStyle(const ThemeData& theme);

    // The scheme's on-surface-variant colour, or on-surface when it has none.
    static QColor variantColour(const ThemeData& theme);
};

}  // namespace pelorin::ui
