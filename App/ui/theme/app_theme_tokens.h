#pragma once
// The three token records a theme carries beside the toolkit's own settings: the
// application's colours and tone sets, the spacing scale and the text styles. Each can
// interpolate towards another record of its type while the theme animates.
#include "App/ui/theme/colour.h"
#include "App/ui/theme/text_style.h"

#include <QColor>
#include <QPointF>
#include <cstddef>
#include <functional>
#include <optional>

namespace pelorin::ui {

// The colours of one notice tone.
struct AppToneColors {
    QColor background;
    QColor foreground;
    QColor border;

    AppToneColors lerp(const std::optional<AppToneColors>& other, double t) const;
    bool operator==(const AppToneColors& o) const;
    std::size_t hash() const;
};

// A two-stop gradient from the top-left to the bottom-right corner.
struct AppGradient {
    QColor from;
    QColor to;
    bool operator==(const AppGradient&) const = default;
};

struct AppThemeTokens {
    QColor brand;
    QColor onBrand;
    AppGradient backgroundGradient;
    QColor sidebarSurface;
    QColor border;
    QColor toolbarSurface;
    QColor trackSurface;
    QColor trackBorder;
    QColor mutedForeground;
    QColor brandSoft;
    AppToneColors info;
    AppToneColors success;
    AppToneColors warning;
    AppToneColors error;

    static AppThemeTokens fallback(Brightness brightness);
    AppThemeTokens lerp(const std::optional<AppThemeTokens>& other, double t) const;
    bool operator==(const AppThemeTokens&) const = default;
};

struct AppSpacingTokens {
    double xs = 4;
    double sm = 8;
    double md = 12;
    double lg = 16;
    double xl = 20;
    double xxl = 24;
    double pagePadding = 16;   // the home layout
    double panelPadding = 20;  // bars and dialog headers
    double dialogPadding = 24; // dialogs and cards

    // One constant set, whatever the brightness.
    static AppSpacingTokens fallback(Brightness brightness);
    AppSpacingTokens lerp(const std::optional<AppSpacingTokens>& other, double t) const;
    bool operator==(const AppSpacingTokens&) const = default;
};

struct AppTypographyTokens {
    TextStyle pageTitle;
    TextStyle sectionTitle;
    TextStyle overline;
    TextStyle rowTitle;
    TextStyle body;
    TextStyle helper;
    TextStyle value;
    TextStyle button;
    TextStyle railLabel;
    TextStyle mono;

    // The ten styles coloured from a palette's primary and secondary text colours.
    static AppTypographyTokens make(const QColor& textPrimary, const QColor& textSecondary);
    static AppTypographyTokens fallback(Brightness brightness);
    AppTypographyTokens lerp(const std::optional<AppTypographyTokens>& other, double t) const;
    bool operator==(const AppTypographyTokens&) const = default;
};

}  // namespace pelorin::ui

template <>
struct std::hash<pelorin::ui::AppToneColors> {
    std::size_t operator()(const pelorin::ui::AppToneColors& c) const noexcept { return c.hash(); }
};
