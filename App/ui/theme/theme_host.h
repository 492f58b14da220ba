#pragma once
// The application's current theme. The root applies a brightness here; a change animates
// over 200 ms through interpolated themes and sets the application palette at each frame;
// every existing widget resolves its palette against it then, and a widget sets only the
// roles it owns (`setOwnColours`), so the rest follow the theme.
// The style sheet for the stock widgets reads its colours from that palette, so it is set
// once, at install. Widgets read the theme in force through
// `themeOf`, which honours the nearest `ThemeOverride` above them.
//
// Threads and ownership: main thread only. The host is a child of the application object;
// overrides are children of the widget they theme.
#include "App/ui/theme/theme_data.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include <initializer_list>
#include <utility>

class QVariantAnimation;
class QWidget;

namespace pelorin::ui {

class ThemeHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    static ThemeHost& instance();

    // Sets the Fusion style and the style sheet, and applies the current theme.
    void install();

    const ThemeData& current() const { return current_; }
    Brightness brightness() const { return target_; }
    bool isAnimating() const;

    // Animates towards the theme of `brightness`; nothing happens when it is already the
    // target. Without `animate` the theme switches at once.
    void setBrightness(Brightness brightness, bool animate = true);

    // The settings' theme mode by name ("system", "light", "dark"), animated.
    void applyThemeMode(const QString& mode, bool animate = true);

signals:
    // Emitted at each animation frame and when a switch completes.
    void themeChanged();
    // Emitted once when a switch completes, after the last themeChanged.
    void switched();

private:
    explicit ThemeHost(QObject* parent);
    void showFrame(double t);
    void finish();
    void applyPalette();
    void repolishSheetStyledWidgets();

    ThemeData from_;
    ThemeData to_;
    ThemeData current_;
    Brightness target_ = Brightness::light;
    QPointer<QVariantAnimation> animation_;
};

// A fixed theme for one widget and everything below it (tests, previews).
class ThemeOverride : public QObject {
    Q_OBJECT
public:
    static void set(QWidget* widget, const ThemeData& theme);
    static void clear(QWidget* widget);
    const ThemeData& theme() const { return theme_; }

private:
    ThemeOverride(QWidget* widget, const ThemeData& theme);
    ThemeData theme_;
};

// The theme in force at `widget`: the nearest override above it, else the host's current.
const ThemeData& themeOf(const QWidget* widget);

// The token records of the theme in force at `widget`: how screens read the tokens.
AppThemeTokens appTokensOf(const QWidget* widget);
AppSpacingTokens appSpacingOf(const QWidget* widget);
AppTypographyTokens appTypographyOf(const QWidget* widget);

// Sets these roles on `widget` alone; every other role keeps following the theme (a copy of
// the widget's whole palette would hold all of them at the colours of the moment).
void setOwnColours(QWidget* widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles);

// "light" and "dark" choose their brightness; "system" and anything else follow the system.
Brightness resolveThemeMode(const QString& mode, Brightness systemBrightness);

// The desktop's brightness where the desktop publishes one (DesktopColourScheme), else light.
Brightness systemBrightness();

}  // namespace pelorin::ui
