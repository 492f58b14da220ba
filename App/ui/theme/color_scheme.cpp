/*
 * Fades one colour scheme into another by running the same interpolation over a table of member
 * pointers.
 */
#include "App/ui/theme/color_scheme.h"

namespace pelorin::ui {

ColorScheme ColorScheme::lerp(const ColorScheme& o, double t) const {
    // Brightness cannot be mixed, so it comes with the copied scheme and flips at the midpoint:
    // 0.49 keeps this one's, 0.5 takes the other's.
    ColorScheme r = t < 0.5 ? *this : o;
    // A colour role missing from this table would jump at the midpoint with that copy instead of
    // fading.
    QColor ColorScheme::*roles[] = {
        &ColorScheme::primary, &ColorScheme::onPrimary, &ColorScheme::primaryContainer,
        &ColorScheme::onPrimaryContainer, &ColorScheme::secondary, &ColorScheme::onSecondary,
        &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer, &ColorScheme::tertiary,
        &ColorScheme::onTertiary, &ColorScheme::surface, &ColorScheme::onSurface,
        &ColorScheme::surfaceContainerLowest, &ColorScheme::surfaceContainerLow,
        &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh,
        &ColorScheme::surfaceContainerHighest, &ColorScheme::onSurfaceVariant, &ColorScheme::outline,
        &ColorScheme::outlineVariant, &ColorScheme::error, &ColorScheme::onError,
        &ColorScheme::errorContainer, &ColorScheme::onErrorContainer, &ColorScheme::scrim,
        &ColorScheme::shadow, &ColorScheme::inverseSurface, &ColorScheme::onInverseSurface};
    for (auto role : roles) r.*role = lerpColour(this->*role, o.*role, t);
    return r;
}

}  // namespace pelorin::ui
