/*
 * Builds sidebar text styles on request: takes a base style from the theme's typography, then
 * overrides its colour and, for some, its weight or height. Nothing is stored here, so calling a
 * builder again with another theme yields that theme's look.
 */
#include "App/ui/platform/widgets/app_sidebar_tokens.h"

namespace pelorin::ui {

QColor AppSidebarTokens::variantColour(const ThemeData& theme) {
    const ColorScheme& s = theme.colorScheme;
    return s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
}

// Selection changes the colour alone; weight and height stay the same in both states.
TextStyle AppSidebarTokens::railLabelStyle(const ThemeData& theme, bool selected) {
    return theme.appTypography()
        .railLabel.withColour(selected ? theme.colorScheme.primary : variantColour(theme))
        .withWeight(600)
        .withHeight(1.2);
}

TextStyle AppSidebarTokens::helperStyle(const ThemeData& theme) {
    return theme.appTypography().helper.withColour(variantColour(theme));
}

TextStyle AppSidebarTokens::valueStyle(const ThemeData& theme) {
    return theme.appTypography().value.withColour(variantColour(theme));
}

TextStyle AppSidebarTokens::rowTitleStyle(const ThemeData& theme) {
    return theme.appTypography().rowTitle.withColour(theme.colorScheme.onSurface);
}

// Starts from the same base as helperStyle, with the error colour and weight 500 on top.
TextStyle AppSidebarTokens::warningStyle(const ThemeData& theme) {
    return theme.appTypography().helper.withColour(theme.colorScheme.error).withWeight(500);
}

TextStyle AppSidebarTokens::sectionHeaderStyle(const ThemeData& theme) {
    return theme.appTypography().overline.withColour(variantColour(theme));
}

}  // namespace pelorin::ui
