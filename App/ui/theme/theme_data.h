#pragma once
// The themes of the three control sets. `ThemeData` is the default set's theme: its own
// settings plus the three token records it may carry; the getters `appTokens`,
// `appSpacing` and `appTypography` fall back to the built-in records for the brightness
// of its colour scheme when it carries none.
#include "App/ui/theme/app_theme_tokens.h"
#include "App/ui/theme/color_scheme.h"

#include <QMargins>
#include <optional>

namespace pelorin::ui {

// A rounded outline: corner radius, side colour and width.
struct OutlineBorder {
    double radius = 10;
    QColor side;
    double width = 1;
    bool operator==(const OutlineBorder&) const = default;
};

struct InputDecorationTheme {
    TextStyle labelStyle;
    TextStyle hintStyle;
    QMargins contentPadding;
    bool filled = true;
    QColor fillColour;
    OutlineBorder border;
    OutlineBorder enabledBorder;
    OutlineBorder focusedBorder;
    OutlineBorder disabledBorder;
};

struct DropdownMenuTheme {
    TextStyle textStyle;
    QColor menuBackground;
    QColor menuSide;
    double menuRadius = 10;
    QColor fieldFill;
    OutlineBorder fieldBorder;
    OutlineBorder fieldFocusedBorder;
};

struct CardTheme {
    QColor colour;
    QColor shadowColour;
    bool surfaceTint = false;
    double elevation = 0;
    double margin = 0;
    double radius = 12;
    QColor side;
};

struct ButtonTheme {
    double elevation = 0;
    QColor shadowColour;
    std::optional<QColor> background;
    QColor foreground;
    std::optional<QColor> disabledBackground;
    std::optional<QColor> disabledForeground;
    std::optional<QColor> side;
    double radius = 10;
    TextStyle textStyle;
};

struct IconTheme {
    double size = 18;
    QColor colour;
};

struct IconButtonTheme {
    QColor foreground;
    QColor overlay;
    double radius = 10;
};

struct DividerTheme {
    QColor colour;
    double thickness = 1;
};

struct SliderTheme {
    double trackHeight = 4;
    QColor activeTrack;
    QColor inactiveTrack;
    QColor disabledActiveTrack;
    QColor disabledInactiveTrack;
    QColor activeTickMark;
    QColor thumb;
    QColor overlay;
    QColor valueIndicator;
    TextStyle valueIndicatorText;
    double overlayRadius = 16;
    double thumbRadius = 6;
};

struct SwitchTheme {
    QColor thumbSelected;
    QColor thumbUnselected;
    QColor trackSelected;
    QColor trackUnselected;
    QColor outlineSelected;
    QColor outlineUnselected;
};

struct TextTheme {
    TextStyle headlineSmall;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
};

struct ThemeData {
    bool newestGeneration = true;
    Brightness brightness = Brightness::light;
    bool compactDensity = true;
    QColor primary;
    QColor scaffoldBackground;
    QColor canvas;
    QColor card;
    QColor divider;
    ColorScheme colorScheme;
    // The theme extensions, in their order.
    std::optional<AppThemeTokens> tokens;
    std::optional<AppSpacingTokens> spacing;
    std::optional<AppTypographyTokens> typography;
    TextTheme textTheme;
    InputDecorationTheme inputs;
    DropdownMenuTheme dropdownMenus;
    CardTheme cards;
    ButtonTheme elevatedButtons;
    ButtonTheme outlinedButtons;
    ButtonTheme textButtons;
    IconTheme icons;
    IconButtonTheme iconButtons;
    DividerTheme dividers;
    SliderTheme sliders;
    SwitchTheme switches;

    AppThemeTokens appTokens() const;
    AppSpacingTokens appSpacing() const;
    AppTypographyTokens appTypography() const;

    // Used while the theme animates: colours, numbers and token records interpolate;
    // the brightness and other discrete settings switch at the midpoint.
    ThemeData lerp(const ThemeData& other, double t) const;
};

// The macOS-styled control set's theme.
struct MacosThemeData {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor canvas;
    QColor divider;
    IconTheme icons;
    struct {
        QColor background;
        QColor hover;
        QColor disabled;
        bool circular = true;
        double minSize = 20;
        double maxSize = 30;
    } iconButtons;
    struct {
        QColor highlight;
        QColor background;
        QColor menuBackground;
    } popupButtons;
    struct {
        QColor highlight;
        QColor background;
        QColor menuBackground;
        QColor icon;
    } pulldownButtons;
    TextStyle tooltipText;
};

// The Windows-styled control set's theme.
struct WindowsThemeData {
    QColor accent;
    Brightness brightness = Brightness::light;
    IconTheme icons;
    QColor shadowColour;
    QColor menuColour;
    QColor micaBackground;
    QColor scaffoldBackground;
};

}  // namespace pelorin::ui
