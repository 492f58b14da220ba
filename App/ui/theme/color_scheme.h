#pragma once
// The colour roles the default controls and the kit read. Every role is filled by the
// palette; roles the palette does not name are derived from the brand colour.
#include "App/ui/theme/colour.h"

#include <QColor>

namespace pelorin::ui {

struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor scrim;
    QColor shadow;
    QColor inverseSurface;
    QColor onInverseSurface;

    ColorScheme lerp(const ColorScheme& other, double t) const;
    bool operator==(const ColorScheme&) const = default;
};

}  // namespace pelorin::ui
