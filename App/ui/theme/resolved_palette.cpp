/*
 * Turns one of two constant colour tables into a complete palette: plain colours, the control
 * colour scheme and the application tokens. forBrightness picks the table and fills the palette in
 * stages, each helper reading what earlier stages stored in it. Notice tones are computed from
 * small recipes, so their backgrounds follow the surface colour. Text styles are not stored but
 * made on request from the two text colours.
 */
#include "App/ui/theme/resolved_palette.h"

namespace pelorin::ui {
namespace {

// Both tables below are filled by position, so a field added, removed or moved here needs the same
// change in each. Neighbouring fields share a type, and a slip would compile unnoticed.
struct FixedColours {
    QRgb background, surface, surfaceLow, surfaceHigh, textPrimary, textSecondary, border, borderStrong;
    QRgb primaryContainer, onPrimaryContainer, secondary, error, onErrorContainer;
    double scrim, shadow, highestBlend, errorBlend;
    QRgb gradientFrom, gradientTo, sidebarSurface, toolbarSurface, trackSurface, trackBorder,
        mutedForeground;
    double brandSoft;
};

// The first byte of each colour is its opacity: the sidebar's 0xF7 is 247 of 255, about 97 %, so a
// little of what lies behind shows through.
constexpr FixedColours kLight{
    0xFFF7F4FC, 0xFFFFFFFF, 0xFFF7F3FD, 0xFFF0EAFB, 0xFF241A35, 0xFF6F6685, 0xFFD7CDEA, 0xFFC2B3E4,
    0xFFEDE4FF, 0xFF352254, 0xFF7455B8, 0xFFB32643, 0xFF4B1020,
    0.55, 0.12, 0.10, 0.10,
    0xFFF9F6FF, 0xFFF4F8FF, 0xF7FFFFFF, 0xF2FFFFFF, 0xFFFDFBFF, 0xFFE7E0F6, 0xFF9288AA,
    0.12};

constexpr FixedColours kDark{
    0xFF0A0A0D, 0xFF121217, 0xFF181820, 0xFF20202A, 0xFFF5F2FF, 0xFFBAB7C8, 0xFF2E2E39, 0xFF3D3D4B,
    0xFF262036, 0xFFF0E7FF, 0xFFC9B9F3, 0xFFFF8B9A, 0xFFFFD9DD,
    0.72, 0.34, 0.18, 0.18,
    0xFF050507, 0xFF11111A, 0xF014141B, 0xE61B1B24, 0xFF0E0E13, 0xFF1D1D26, 0xFF807B93,
    0.20};

// One notice tone: its base colour, blend and border fractions and fixed foreground.
struct ToneRecipe {
    QRgb base;  // 0: the scheme's error colour
    double blendLight, blendDark, borderLight, borderDark;
    QRgb foregroundLight, foregroundDark;
};

constexpr ToneRecipe kInfo{kBrandColour, 0.10, 0.20, 0.16, 0.28, 0xFF5F3FA9, 0xFFD5C6FF};
constexpr ToneRecipe kSuccess{0xFF3BA55D, 0.10, 0.20, 0.16, 0.28, 0xFF2F7C46, 0xFFABEDBC};
constexpr ToneRecipe kWarning{0xFFF3A635, 0.12, 0.22, 0.18, 0.28, 0xFF8A5A12, 0xFFFFDEA3};
// The zero base makes toneFor take the scheme's error colour, so this tone follows the table in
// use.
constexpr ToneRecipe kError{0, 0.10, 0.22, 0.18, 0.28, 0xFF8F243B, 0xFFFFC1C8};

// Picks the text colour by contrast: white on a dark brand, near-black on a light one.
QColor onBrandFor(const QColor& brand) {
    return estimateBrightness(brand) == Brightness::dark ? argb(0xFFFFFFFF) : argb(0xFF160D24);
}

// Reads p while it is still being built: onBrand and the surface, text and border colours must be
// set already.
ColorScheme schemeFor(Brightness b, const FixedColours& c, const ResolvedPalette& p) {
    const QColor brand = p.brand();
    const QColor surface = argb(c.surface);
    ColorScheme s;
    s.brightness = b;
    s.primary = brand;
    s.onPrimary = p.onBrand;
    s.primaryContainer = argb(c.primaryContainer);
    s.onPrimaryContainer = argb(c.onPrimaryContainer);
    s.secondary = argb(c.secondary);
    s.onSecondary = p.onBrand;
    s.secondaryContainer = p.surfaceHigh;
    s.onSecondaryContainer = p.textPrimary;
    // Not replaced by the palette: derived from the brand colour.
    s.tertiary = b == Brightness::light ? argb(0xFF9C4F7E) : argb(0xFFF0B3D9);
    s.onTertiary = b == Brightness::light ? argb(0xFFFFFFFF) : argb(0xFF4E1A3E);
    s.surface = surface;
    s.onSurface = p.textPrimary;
    s.surfaceContainerLowest = surface;
    s.surfaceContainerLow = p.surfaceLow;
    s.surfaceContainer = p.surfaceLow;
    s.surfaceContainerHigh = p.surfaceHigh;
    // Blended, not translucent, so the result is opaque and looks the same over any background.
    s.surfaceContainerHighest = blend(brand, surface, c.highestBlend);
    s.onSurfaceVariant = p.textSecondary;
    s.outline = p.borderStrong;
    s.outlineVariant = p.border;
    s.error = argb(c.error);
    s.onError = argb(0xFFFFFFFF);
    // Needs s.error from above. In the light table, 0xB32643 at 0.10 over white gives (247, 233,
    // 236).
    s.errorContainer = blend(s.error, surface, c.errorBlend);
    s.onErrorContainer = argb(c.onErrorContainer);
    s.scrim = withOpacity(argb(0xFF000000), c.scrim);
    s.shadow = withOpacity(argb(0xFF000000), c.shadow);
    s.inverseSurface = p.textPrimary;
    s.onInverseSurface = surface;
    return s;
}

AppToneColors toneFor(const ToneRecipe& r, Brightness b, const QColor& surface, const QColor& error) {
    const bool light = b == Brightness::light;
    // Zero can serve as the marker because a real base carries 0xFF in its opacity byte and is
    // never 0.
    const QColor base = r.base == 0 ? error : argb(r.base);
    // The background is mixed into the surface and opaque, while the border stays translucent.
    // Light success, 0x3BA55D at 0.10 over white, gives (235, 246, 239) with a border of the base
    // colour at 0.16.
    return {blend(base, surface, light ? r.blendLight : r.blendDark),
            argb(light ? r.foregroundLight : r.foregroundDark),
            withOpacity(base, light ? r.borderLight : r.borderDark)};
}

// Takes the error colour from p.colorScheme, so the scheme must be stored in p before this runs.
AppThemeTokens tokensFor(Brightness b, const FixedColours& c, const ResolvedPalette& p) {
    const QColor brand = p.brand();
    AppThemeTokens t;
    t.brand = brand;
    t.onBrand = p.onBrand;
    t.backgroundGradient = {argb(c.gradientFrom), argb(c.gradientTo)};
    t.sidebarSurface = argb(c.sidebarSurface);
    // Only the light border is made slightly translucent; the dark one keeps the table's opacity.
    t.border = b == Brightness::light ? withOpacity(p.border, 0.95) : p.border;
    t.toolbarSurface = argb(c.toolbarSurface);
    t.trackSurface = argb(c.trackSurface);
    t.trackBorder = argb(c.trackBorder);
    t.mutedForeground = argb(c.mutedForeground);
    t.brandSoft = withOpacity(brand, c.brandSoft);
    t.info = toneFor(kInfo, b, p.surface, p.colorScheme.error);
    t.success = toneFor(kSuccess, b, p.surface, p.colorScheme.error);
    t.warning = toneFor(kWarning, b, p.surface, p.colorScheme.error);
    t.error = toneFor(kError, b, p.surface, p.colorScheme.error);
    return t;
}

}  // namespace

ResolvedPalette ResolvedPalette::forBrightness(Brightness brightness) {
    // The reference is to a constant with static storage, so nothing is copied or can dangle.
    const FixedColours& c = brightness == Brightness::dark ? kDark : kLight;
    ResolvedPalette p;
    p.brightness = brightness;
    p.background = argb(c.background);
    p.surface = argb(c.surface);
    p.surfaceLow = argb(c.surfaceLow);
    p.surfaceHigh = argb(c.surfaceHigh);
    p.textPrimary = argb(c.textPrimary);
    p.textSecondary = argb(c.textSecondary);
    p.border = argb(c.border);
    p.borderStrong = argb(c.borderStrong);
    // The order of these three steps matters: the scheme reads onBrand, and the tokens read both
    // onBrand and the scheme's error colour. Moved earlier, a step would pick up unset colours
    // without any failure.
    p.onBrand = onBrandFor(p.brand());
    p.colorScheme = schemeFor(brightness, c, p);
    p.tokens = tokensFor(brightness, c, p);
    return p;
}

AppTypographyTokens ResolvedPalette::typographyTokens() const {
    return AppTypographyTokens::make(textPrimary, textSecondary);
}

}  // namespace pelorin::ui
