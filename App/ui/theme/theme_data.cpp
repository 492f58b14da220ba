/*
 * Blends two themes for the brightness animation and supplies the token records a theme may lack.
 * ThemeData::lerp copies the nearer theme whole, then overwrites the members that should fade,
 * using the mix overload that fits each member's type. Whatever it does not overwrite therefore
 * jumps at the midpoint. A new colour or text style in a theme struct needs its own entry here to
 * fade with the rest.
 */
#include "App/ui/theme/theme_data.h"

namespace pelorin::ui {
namespace {

QColor mix(const QColor& a, const QColor& b, double t) { return lerpColour(a, b, t); }

// With a colour on one side only there is nothing to blend, so the value switches: from empty to a
// colour, the result is empty at 0.49 and the full colour at 0.5.
std::optional<QColor> mix(const std::optional<QColor>& a, const std::optional<QColor>& b, double t) {
    if (a && b) return lerpColour(*a, *b, t);
    return t < 0.5 ? a : b;
}

TextStyle mix(const TextStyle& a, const TextStyle& b, double t) { return TextStyle::lerp(a, b, t); }

// Radius and width blend along with the colour, so an outline going from 1 to 1.4 is 1.2 wide
// halfway.
OutlineBorder mix(const OutlineBorder& a, const OutlineBorder& b, double t) {
    return {lerpNumber(a.radius, b.radius, t), mix(a.side, b.side, t), lerpNumber(a.width, b.width, t)};
}

template <class T>
std::optional<T> mixExtension(const std::optional<T>& a, const std::optional<T>& b, double t) {
    // Only a missing first record is handled here. A missing second one is passed on as an empty
    // optional, so each record's own lerp has to accept that.
    if (!a) return t < 0.5 ? a : b;
    return a->lerp(b, t);
}

ButtonTheme mix(const ButtonTheme& a, const ButtonTheme& b, double t) {
    // The copy supplies elevation and radius, which are not blended below and so switch at the
    // midpoint.
    ButtonTheme r = t < 0.5 ? a : b;
    r.shadowColour = mix(a.shadowColour, b.shadowColour, t);
    r.background = mix(a.background, b.background, t);
    r.foreground = mix(a.foreground, b.foreground, t);
    r.disabledBackground = mix(a.disabledBackground, b.disabledBackground, t);
    r.disabledForeground = mix(a.disabledForeground, b.disabledForeground, t);
    r.side = mix(a.side, b.side, t);
    r.textStyle = mix(a.textStyle, b.textStyle, t);
    return r;
}

}  // namespace

// The fallback follows the brightness inside the colour scheme, not the theme's own brightness
// member, so a theme built by hand must set both alike. The result is a copy and stays valid after
// the theme changes.
AppThemeTokens ThemeData::appTokens() const {
    return tokens ? *tokens : AppThemeTokens::fallback(colorScheme.brightness);
}

AppSpacingTokens ThemeData::appSpacing() const {
    return spacing ? *spacing : AppSpacingTokens::fallback(colorScheme.brightness);
}

AppTypographyTokens ThemeData::appTypography() const {
    return typography ? *typography : AppTypographyTokens::fallback(colorScheme.brightness);
}

ThemeData ThemeData::lerp(const ThemeData& o, double t) const {
    // At exactly 0.5 the other theme is taken. This copy decides brightness, density, padding,
    // corner radii of menus and cards, and the other members not assigned below.
    ThemeData r = t < 0.5 ? *this : o;
    r.primary = mix(primary, o.primary, t);
    r.scaffoldBackground = mix(scaffoldBackground, o.scaffoldBackground, t);
    r.canvas = mix(canvas, o.canvas, t);
    r.card = mix(card, o.card, t);
    r.divider = mix(divider, o.divider, t);
    r.colorScheme = colorScheme.lerp(o.colorScheme, t);
    r.tokens = mixExtension(tokens, o.tokens, t);
    r.spacing = mixExtension(spacing, o.spacing, t);
    r.typography = mixExtension(typography, o.typography, t);
    // The table of member pointers lets one loop blend the text styles; a style added to TextTheme
    // but not listed here would jump at the midpoint.
    TextStyle TextTheme::*styles[] = {&TextTheme::headlineSmall, &TextTheme::titleLarge,
                                      &TextTheme::titleMedium,   &TextTheme::bodyLarge,
                                      &TextTheme::bodyMedium,    &TextTheme::bodySmall,
                                      &TextTheme::labelLarge,    &TextTheme::labelMedium};
    for (auto s : styles) r.textTheme.*s = mix(textTheme.*s, o.textTheme.*s, t);
    r.inputs.labelStyle = mix(inputs.labelStyle, o.inputs.labelStyle, t);
    r.inputs.hintStyle = mix(inputs.hintStyle, o.inputs.hintStyle, t);
    r.inputs.fillColour = mix(inputs.fillColour, o.inputs.fillColour, t);
    r.inputs.border = mix(inputs.border, o.inputs.border, t);
    r.inputs.enabledBorder = mix(inputs.enabledBorder, o.inputs.enabledBorder, t);
    r.inputs.focusedBorder = mix(inputs.focusedBorder, o.inputs.focusedBorder, t);
    r.inputs.disabledBorder = mix(inputs.disabledBorder, o.inputs.disabledBorder, t);
    r.dropdownMenus.textStyle = mix(dropdownMenus.textStyle, o.dropdownMenus.textStyle, t);
    r.dropdownMenus.menuBackground = mix(dropdownMenus.menuBackground, o.dropdownMenus.menuBackground, t);
    r.dropdownMenus.menuSide = mix(dropdownMenus.menuSide, o.dropdownMenus.menuSide, t);
    r.dropdownMenus.fieldFill = mix(dropdownMenus.fieldFill, o.dropdownMenus.fieldFill, t);
    r.dropdownMenus.fieldBorder = mix(dropdownMenus.fieldBorder, o.dropdownMenus.fieldBorder, t);
    r.dropdownMenus.fieldFocusedBorder =
        mix(dropdownMenus.fieldFocusedBorder, o.dropdownMenus.fieldFocusedBorder, t);
    r.cards.colour = mix(cards.colour, o.cards.colour, t);
    r.cards.shadowColour = mix(cards.shadowColour, o.cards.shadowColour, t);
    r.cards.side = mix(cards.side, o.cards.side, t);
    r.elevatedButtons = mix(elevatedButtons, o.elevatedButtons, t);
    r.outlinedButtons = mix(outlinedButtons, o.outlinedButtons, t);
    r.textButtons = mix(textButtons, o.textButtons, t);
    // Only the colour fades; the icon size comes from the copy.
    r.icons.colour = mix(icons.colour, o.icons.colour, t);
    r.iconButtons.foreground = mix(iconButtons.foreground, o.iconButtons.foreground, t);
    r.iconButtons.overlay = mix(iconButtons.overlay, o.iconButtons.overlay, t);
    r.dividers.colour = mix(dividers.colour, o.dividers.colour, t);
    // Only the slider's colours fit this table. The indicator's text is a TextStyle and is blended
    // separately, while the track height and both radii switch at the midpoint.
    QColor SliderTheme::*sliderColours[] = {
        &SliderTheme::activeTrack,    &SliderTheme::inactiveTrack, &SliderTheme::disabledActiveTrack,
        &SliderTheme::disabledInactiveTrack, &SliderTheme::activeTickMark, &SliderTheme::thumb,
        &SliderTheme::overlay,        &SliderTheme::valueIndicator};
    for (auto c : sliderColours) r.sliders.*c = mix(sliders.*c, o.sliders.*c, t);
    r.sliders.valueIndicatorText = mix(sliders.valueIndicatorText, o.sliders.valueIndicatorText, t);
    // These are all the fields of SwitchTheme, so a switch fades completely and nothing in it
    // jumps.
    QColor SwitchTheme::*switchColours[] = {
        &SwitchTheme::thumbSelected, &SwitchTheme::thumbUnselected, &SwitchTheme::trackSelected,
        &SwitchTheme::trackUnselected, &SwitchTheme::outlineSelected, &SwitchTheme::outlineUnselected};
    for (auto c : switchColours) r.switches.*c = mix(switches.*c, o.switches.*c, t);
    return r;
}

}  // namespace pelorin::ui
