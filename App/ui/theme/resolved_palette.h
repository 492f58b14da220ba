#pragma once
// The one built-in palette, resolved for a brightness: the fixed colours, the colour
// scheme with its replaced roles, and the application tokens. Only the brightness varies.
#include "App/ui/theme/app_theme_tokens.h"
#include "App/ui/theme/color_scheme.h"

namespace pelorin::ui {

inline constexpr QRgb kBrandColour = 0xFF8957E5;

struct ResolvedPalette {
    Brightness brightness = Brightness::light;
    QColor background;
    QColor surface;
    QColor surfaceLow;
    QColor surfaceHigh;
    QColor textPrimary;
    QColor textSecondary;
    QColor border;
    QColor borderStrong;
    QColor onBrand;
    ColorScheme colorScheme;
    AppThemeTokens tokens;

    static ResolvedPalette forBrightness(Brightness brightness);
    QColor brand() const { return argb(kBrandColour); }
    // Built afresh on every call.
    AppTypographyTokens typographyTokens() const;
};

}  // namespace pelorin::ui
