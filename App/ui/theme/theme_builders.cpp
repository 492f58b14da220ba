/*
 * Turns a brightness into a complete theme value for each control set. Each set's builder first
 * resolves the palette, then copies its colours and text styles into the theme. For the default
 * set, the file-local helpers each fill one component's record, and they share a single typography
 * record so that their text agrees. Settings that a builder leaves alone keep the defaults from
 * theme_data.h.
 */
#include "App/ui/theme/theme_builders.h"

#include "App/ui/theme/resolved_palette.h"

namespace pelorin::ui {
namespace {

const QColor kBlack = argb(0xFF000000);
const QColor kTransparent = argb(0x00000000);

TextTheme textThemeFor(const AppTypographyTokens& t) {
    TextTheme tt;
    tt.headlineSmall = t.pageTitle;
    tt.titleLarge = t.sectionTitle;
    // Line height is a multiple of the size, so the row title's line grows or shrinks along with
    // the new size of 15.
    tt.titleMedium = t.rowTitle.withWeight(700).withSize(15);
    tt.bodyLarge = t.body.withSize(14);
    tt.bodyMedium = t.body;
    tt.bodySmall = t.helper;
    tt.labelLarge = t.button;
    tt.labelMedium = t.value;
    return tt;
}

InputDecorationTheme inputsFor(const ResolvedPalette& p, const AppTypographyTokens& t) {
    const OutlineBorder normal{10, p.border, 1};
    InputDecorationTheme in;
    in.labelStyle = t.value;
    in.hintStyle = t.helper;
    in.contentPadding = QMargins(12, 10, 12, 10);
    in.filled = true;
    in.fillColour = p.surfaceLow;
    in.border = normal;
    in.enabledBorder = normal;
    // Focus changes the colour and thickens the line from 1 to 1.4; the radius stays at 10 so the
    // corners keep their shape.
    in.focusedBorder = {10, p.brand(), 1.4};
    in.disabledBorder = {10, withOpacity(p.border, 0.65), 1};
    return in;
}

DropdownMenuTheme dropdownMenusFor(const ResolvedPalette& p, const AppTypographyTokens& t) {
    DropdownMenuTheme d;
    d.textStyle = t.body;
    d.menuBackground = p.surface;
    d.menuSide = p.border;
    d.menuRadius = 10;
    // The field's fill, radius and both borders repeat the values in inputsFor, so change them
    // together to keep text fields and dropdowns matching.
    d.fieldFill = p.surfaceLow;
    d.fieldBorder = {10, p.border, 1};
    d.fieldFocusedBorder = {10, p.brand(), 1.4};
    return d;
}

CardTheme cardsFor(const ResolvedPalette& p) {
    CardTheme c;
    // Cards take their fill and side from the tokens, not from the palette's surface, which goes
    // to ThemeData::card instead.
    c.colour = p.tokens.sidebarSurface;
    // The black shadow is much denser in dark, 0.28 against 0.06, because it shows less against
    // dark surfaces.
    c.shadowColour = withOpacity(kBlack, p.brightness == Brightness::light ? 0.06 : 0.28);
    c.side = p.tokens.border;
    return c;
}

ButtonTheme elevatedFor(const ResolvedPalette& p, const AppTypographyTokens& t) {
    ButtonTheme b;
    b.shadowColour = kTransparent;
    b.background = p.brand();
    b.foreground = p.onBrand;
    b.disabledBackground = p.surfaceHigh;
    b.disabledForeground = p.textSecondary;
    b.textStyle = t.button;
    return b;
}

// The disabled background stays empty, meaning no colour is given for that state, while
// elevatedFor does give one.
ButtonTheme outlinedFor(const ResolvedPalette& p, const AppTypographyTokens& t) {
    ButtonTheme b;
    b.shadowColour = kTransparent;
    b.background = p.surface;
    b.foreground = p.textPrimary;
    b.disabledForeground = p.textSecondary;
    b.side = p.borderStrong;
    b.textStyle = t.button;
    return b;
}

// Background, disabled background and side stay empty, so a text button differs from the other two
// kinds by having no fill or outline colour.
ButtonTheme textButtonsFor(const ResolvedPalette& p, const AppTypographyTokens& t) {
    ButtonTheme b;
    b.foreground = p.brand();
    b.disabledForeground = p.textSecondary;
    b.textStyle = t.button;
    return b;
}

SliderTheme slidersFor(const ResolvedPalette& p, const AppTypographyTokens& t) {
    SliderTheme s;
    s.trackHeight = 4;
    s.activeTrack = p.brand();
    s.inactiveTrack = p.surfaceHigh;
    s.disabledActiveTrack = p.borderStrong;
    s.disabledInactiveTrack = p.border;
    s.activeTickMark = p.brand();
    s.thumb = p.brand();
    s.overlay = withOpacity(p.brand(), 0.16);
    s.valueIndicator = p.brand();
    s.valueIndicatorText = t.value.withColour(p.onBrand);
    s.overlayRadius = 16;
    s.thumbRadius = 6;
    return s;
}

SwitchTheme switchesFor(const ResolvedPalette& p) {
    // Filled by position: thumb, track, outline, each with selected before unselected. All six are
    // QColor, so reordering the struct would swap colours without a compile error.
    return {p.onBrand, p.surface, withOpacity(p.brand(), 0.50), p.surfaceHigh,
            withOpacity(p.brand(), 0.35), p.border};
}

}  // namespace

ThemeData buildThemeData(Brightness brightness) {
    const ResolvedPalette p = ResolvedPalette::forBrightness(brightness);
    const AppTypographyTokens type = p.typographyTokens();
    ThemeData d;
    d.newestGeneration = true;
    d.brightness = brightness;
    d.compactDensity = true;
    d.primary = p.brand();
    d.scaffoldBackground = p.background;
    d.canvas = p.surfaceLow;
    d.card = p.surface;
    d.divider = p.border;
    d.colorScheme = p.colorScheme;
    // Setting all three records here means the getters of ThemeData return these and do not use
    // their fallbacks.
    d.tokens = p.tokens;
    d.spacing = AppSpacingTokens{};
    d.typography = type;
    d.textTheme = textThemeFor(type);
    d.inputs = inputsFor(p, type);
    d.dropdownMenus = dropdownMenusFor(p, type);
    d.cards = cardsFor(p);
    d.elevatedButtons = elevatedFor(p, type);
    d.outlinedButtons = outlinedFor(p, type);
    d.textButtons = textButtonsFor(p, type);
    d.icons = {18, p.textSecondary};
    d.iconButtons = {p.textSecondary, withOpacity(p.brand(), 0.08), 10};
    d.dividers = {p.border, 1};
    d.sliders = slidersFor(p, type);
    d.switches = switchesFor(p);
    return d;
}

ThemeData buildLightTheme() { return buildThemeData(Brightness::light); }
ThemeData buildDarkTheme() { return buildThemeData(Brightness::dark); }

MacosThemeData buildMacosTheme(Brightness brightness) {
    const ResolvedPalette p = ResolvedPalette::forBrightness(brightness);
    const bool light = brightness == Brightness::light;
    MacosThemeData m;
    m.brightness = brightness;
    m.primary = p.brand();
    m.canvas = p.tokens.sidebarSurface;
    m.divider = p.tokens.border;
    m.icons = {20, p.textSecondary};
    m.iconButtons.background = kTransparent;
    // Hover is the brand colour at 0.08 in light and 0.18 in dark; the button's shape and size
    // limits keep their defaults.
    m.iconButtons.hover = withOpacity(p.brand(), light ? 0.08 : 0.18);
    m.iconButtons.disabled = p.surfaceHigh;
    m.popupButtons = {p.brand(), p.surfaceLow, p.surface};
    // By position: highlight, background, menu background, then the icon colour that popup buttons
    // do not have.
    m.pulldownButtons = {p.brand(), p.surfaceLow, p.surface, p.textSecondary};
    // Takes the helper style's size and weight but the primary text colour.
    m.tooltipText = p.typographyTokens().helper.withColour(p.textPrimary);
    return m;
}

WindowsThemeData buildWindowsTheme(Brightness brightness) {
    const ResolvedPalette p = ResolvedPalette::forBrightness(brightness);
    WindowsThemeData w;
    w.accent = p.brand();
    w.brightness = brightness;
    w.icons = {18, p.textSecondary};
    w.shadowColour = withOpacity(kBlack, brightness == Brightness::light ? 0.08 : 0.30);
    w.menuColour = p.surfaceLow;
    w.micaBackground = p.surfaceLow;
    w.scaffoldBackground = p.background;
    return w;
}

}  // namespace pelorin::ui
