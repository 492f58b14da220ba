/*
 * Interpolates, compares and builds the token records of a theme. A theme animation calls lerp
 * with t running from 0 to 1; the colour record passes its tones on to their own lerp, and single
 * values end in lerpColour, lerpNumber or TextStyle::lerp. The colour and typography fallbacks
 * come from ResolvedPalette, which in turn calls back into make for the text styles, while spacing
 * uses its member defaults.
 */
#include "App/ui/theme/app_theme_tokens.h"

#include "App/ui/theme/resolved_palette.h"

namespace pelorin::ui {

// ---- AppToneColors

AppToneColors AppToneColors::lerp(const std::optional<AppToneColors>& other, double t) const {
    // With nothing to move towards, the record stays as it is, whatever t is.
    if (!other) return *this;
    return {lerpColour(background, other->background, t), lerpColour(foreground, other->foreground, t),
            lerpColour(border, other->border, t)};
}

bool AppToneColors::operator==(const AppToneColors& o) const {
    return this == &o ||
           (background == o.background && foreground == o.foreground && border == o.border);
}

// Multiplication binds tighter than ^, so each step scales the running hash and then mixes in one
// colour. The position of a colour therefore counts: swapping background and foreground normally
// gives another hash. A field added to operator== may be left out here, but one hashed here must
// also be compared there, or equal tones could hash differently.
std::size_t AppToneColors::hash() const {
    std::size_t h = 0;
    for (const QColor* c : {&background, &foreground, &border}) {
        h = h * 1000003u ^ std::hash<unsigned long long>{}(c->rgba64());
    }
    return h;
}

// ---- AppThemeTokens

AppThemeTokens AppThemeTokens::fallback(Brightness brightness) {
    // Builds the whole palette on each call and keeps only its tokens.
    return ResolvedPalette::forBrightness(brightness).tokens;
}

AppThemeTokens AppThemeTokens::lerp(const std::optional<AppThemeTokens>& other, double t) const {
    if (!other) return *this;
    const AppThemeTokens& o = *other;
    // Starts with invalid colours and is filled field by field, so a field added to the struct
    // needs a line here or it comes out unset.
    AppThemeTokens r;
    r.brand = lerpColour(brand, o.brand, t);
    r.onBrand = lerpColour(onBrand, o.onBrand, t);
    r.backgroundGradient = {lerpColour(backgroundGradient.from, o.backgroundGradient.from, t),
                            lerpColour(backgroundGradient.to, o.backgroundGradient.to, t)};
    r.sidebarSurface = lerpColour(sidebarSurface, o.sidebarSurface, t);
    r.border = lerpColour(border, o.border, t);
    r.toolbarSurface = lerpColour(toolbarSurface, o.toolbarSurface, t);
    r.trackSurface = lerpColour(trackSurface, o.trackSurface, t);
    r.trackBorder = lerpColour(trackBorder, o.trackBorder, t);
    r.mutedForeground = lerpColour(mutedForeground, o.mutedForeground, t);
    r.brandSoft = lerpColour(brandSoft, o.brandSoft, t);
    r.info = info.lerp(o.info, t);
    r.success = success.lerp(o.success, t);
    r.warning = warning.lerp(o.warning, t);
    r.error = error.lerp(o.error, t);
    return r;
}

// ---- AppSpacingTokens

AppSpacingTokens AppSpacingTokens::fallback(Brightness) { return AppSpacingTokens{}; }

AppSpacingTokens AppSpacingTokens::lerp(const std::optional<AppSpacingTokens>& other, double t) const {
    if (!other) return *this;
    const AppSpacingTokens& o = *other;
    // Filled by position, so the order must match the declaration; two swapped doubles would still
    // compile. Halfway between an md of 12 and one of 16 the result is 14.
    return {lerpNumber(xs, o.xs, t),   lerpNumber(sm, o.sm, t),
            lerpNumber(md, o.md, t),   lerpNumber(lg, o.lg, t),
            lerpNumber(xl, o.xl, t),   lerpNumber(xxl, o.xxl, t),
            lerpNumber(pagePadding, o.pagePadding, t),
            lerpNumber(panelPadding, o.panelPadding, t),
            lerpNumber(dialogPadding, o.dialogPadding, t)};
}

// ---- AppTypographyTokens

AppTypographyTokens AppTypographyTokens::make(const QColor& primary, const QColor& secondary) {
    // Here primary and secondary are text colours, not the scheme roles of the same name. The
    // helper sets four fields; the rest keep TextStyle's defaults, which is why letter spacing and
    // the monospace family are assigned afterwards.
    auto style = [](double size, int weight, double height, const QColor& colour) {
        TextStyle s;
        s.size = size;
        s.weight = weight;
        s.height = height;
        s.colour = colour;
        return s;
    };
    AppTypographyTokens t;
    t.pageTitle = style(22, 700, 1.15, primary);
    t.sectionTitle = style(18, 700, 1.2, primary);
    t.overline = style(11, 700, 1.2, secondary);
    t.overline.letterSpacing = 1.1;
    t.rowTitle = style(13, 600, 1.25, primary);
    t.body = style(13, 400, 1.35, primary);
    t.helper = style(12, 400, 1.35, secondary);
    t.value = style(12, 600, 1.25, secondary);
    t.button = style(13, 600, 1.2, primary);
    t.railLabel = style(11, 600, 1.2, secondary);
    t.mono = style(12, 600, 1.2, secondary);
    t.mono.family = QStringLiteral("monospace");
    return t;
}

AppTypographyTokens AppTypographyTokens::fallback(Brightness brightness) {
    return ResolvedPalette::forBrightness(brightness).typographyTokens();
}

AppTypographyTokens AppTypographyTokens::lerp(const std::optional<AppTypographyTokens>& other,
                                              double t) const {
    if (!other) return *this;
    const AppTypographyTokens& o = *other;
    // Also positional: all ten members are TextStyle, so the compiler would not notice two in the
    // wrong order.
    return {TextStyle::lerp(pageTitle, o.pageTitle, t), TextStyle::lerp(sectionTitle, o.sectionTitle, t),
            TextStyle::lerp(overline, o.overline, t),   TextStyle::lerp(rowTitle, o.rowTitle, t),
            TextStyle::lerp(body, o.body, t),           TextStyle::lerp(helper, o.helper, t),
            TextStyle::lerp(value, o.value, t),         TextStyle::lerp(button, o.button, t),
            TextStyle::lerp(railLabel, o.railLabel, t), TextStyle::lerp(mono, o.mono, t)};
}

}  // namespace pelorin::ui
