/*
 * Holds the application's theme, moves it between brightnesses and finds the theme that applies to
 * a widget. A change of brightness builds the destination theme and then either finishes at once
 * or runs an animation whose frames blend from the starting theme. Both ways end in finish(),
 * which lands on the exact destination, polishes the sheet-styled widgets again and sends the
 * signals. Overrides are child objects of widgets, found by walking up the parents.
 */
#include "App/ui/theme/theme_host.h"

#include "App/ui/theme/desktop_colour_scheme.h"

#include "App/ui/theme/app_style.h"
#include "App/ui/theme/app_style_sheet.h"
#include "App/ui/theme/theme_builders.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QVariantAnimation>
#include <QWidget>

namespace pelorin::ui {

// ---- ThemeHost

ThemeHost::ThemeHost(QObject* parent) : QObject(parent) {
    // Light matches the initial target_, so a first request for light is rightly a no-op.
    from_ = to_ = current_ = buildLightTheme();
}

ThemeHost& ThemeHost::instance() {
    // The application object owns and deletes the host. The QPointer then clears itself, so a
    // later application in the same process gets a new host.
    static QPointer<ThemeHost> host;
    if (!host) host = new ThemeHost(QCoreApplication::instance());
    return *host;
}

void ThemeHost::install() {
    // QApplication takes ownership of the style. The menu radius is read only here, so later
    // themes do not change it.
    QApplication::setStyle(new AppStyle(current_.dropdownMenus.menuRadius));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(appStyleSheet(current_));
    }
    // Besides applying the palette, this emits themeChanged and switched, so listeners connected
    // before install are told too.
    finish();
}

bool ThemeHost::isAnimating() const {
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void ThemeHost::setBrightness(Brightness brightness, bool animate) {
    // Compares with the target, not the colours on screen, so repeating a request during its
    // animation does not restart it.
    if (brightness == target_) return;
    target_ = brightness;
    // Stopping before the end does not emit finished, so an abandoned change never reaches
    // finish() or emits switched.
    if (animation_) animation_->stop();
    // Starts from the colours now shown, so reversing halfway through does not jump.
    from_ = current_;
    to_ = buildThemeData(brightness);
    if (!animate) {
        finish();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The frames receive the eased value: 50 of the 200 ms gives 0.125, not 0.25.
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& t) { showFrame(t.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this] { finish(); });
    animation_ = animation;
    // The animation deletes itself once stopped, which is why animation_ is a QPointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The system's brightness is read once, at this call; following a later change takes another call.
void ThemeHost::applyThemeMode(const QString& mode, bool animate) {
    setBrightness(resolveThemeMode(mode, systemBrightness()), animate);
}

void ThemeHost::showFrame(double t) {
    current_ = from_.lerp(to_, t);
    applyPalette();
    emit themeChanged();
}

void ThemeHost::finish() {
    // Takes the destination itself rather than a last blend, so no rounding remains.
    current_ = to_;
    from_ = to_;
    applyPalette();
    // Must follow applyPalette, since polishing picks up the palette in force at that moment.
    repolishSheetStyledWidgets();
    emit themeChanged();
    emit switched();
}

void ThemeHost::repolishSheetStyledWidgets() {
    // The style sheet resolves its palette colours when it polishes a widget; only the
    // widgets it styles, the main window and its menu bar are polished again, once, when a
    // switch completes.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* w : QApplication::allWidgets()) {
        const bool styled = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                            qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                            qobject_cast<QMenu*>(w) || qobject_cast<QScrollBar*>(w) ||
                            // The window paints the page background behind the screens; its
                            // menu bar is drawn from the palette it was polished with.
                            qobject_cast<QMainWindow*>(w) || qobject_cast<QMenuBar*>(w);
        if (!styled) continue;
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

void ThemeHost::applyPalette() {
    // Without a QApplication there are no widgets or palette to update, yet the theme still
    // changes and the signals still go out.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QApplication::setPalette(appPalette(current_));
    // Every widget resolves its palette against the new one, whether or not the application's
    // event loop runs yet: widgets built before the switch take its colours too.
    QEvent changed(QEvent::ApplicationPaletteChange);
    for (QWidget* w : QApplication::allWidgets()) QCoreApplication::sendEvent(w, &changed);
}

// ---- ThemeOverride

ThemeOverride::ThemeOverride(QWidget* widget, const ThemeData& theme)
    : QObject(widget), theme_(theme) {
    setObjectName(QStringLiteral("theme_override"));
}

void ThemeOverride::set(QWidget* widget, const ThemeData& theme) {
    // Removes the previous override first, so a widget has at most one and the lookup in themeOf
    // is unambiguous.
    clear(widget);
    new ThemeOverride(widget, theme);
    widget->setPalette(appPalette(theme));
    widget->update();
}

void ThemeOverride::clear(QWidget* widget) {
    delete widget->findChild<ThemeOverride*>(QString(), Qt::FindDirectChildrenOnly);
}

// The search begins at the widget itself, and a null widget gets the host's theme. The reference
// points into the override or the host, so its contents change with the next frame and it must not
// outlive the override.
const ThemeData& themeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        // Direct children only; a deeper search would pick up overrides meant for widgets further
        // down.
        if (auto* o = w->findChild<ThemeOverride*>(QString(), Qt::FindDirectChildrenOnly)) {
            return o->theme();
        }
    }
    return ThemeHost::instance().current();
}

void setOwnColours(QWidget* widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
    QPalette own;  // no role set: each one resolves against the theme
    // Without a colour group, setColor sets the role for the active, inactive and disabled states
    // alike.
    for (const auto& [role, colour] : roles) own.setColor(role, colour);
    // Replaces the widget's earlier palette, so each call must list every role the widget owns.
    widget->setPalette(own);
}

AppThemeTokens appTokensOf(const QWidget* widget) { return themeOf(widget).appTokens(); }
AppSpacingTokens appSpacingOf(const QWidget* widget) { return themeOf(widget).appSpacing(); }
AppTypographyTokens appTypographyOf(const QWidget* widget) { return themeOf(widget).appTypography(); }

Brightness resolveThemeMode(const QString& mode, Brightness system) {
    // The match is exact and case-sensitive: "Dark" would follow the system.
    if (mode == QLatin1String("light")) return Brightness::light;
    if (mode == QLatin1String("dark")) return Brightness::dark;
    return system;
}

Brightness systemBrightness() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Only a dark answer decides here; light or unknown goes on to the desktop's own setting
    // below, where no answer means light.
    if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark) return Brightness::dark;
#endif
    return DesktopColourScheme::instance().prefersDark().value_or(false) ? Brightness::dark : Brightness::light;
}

}  // namespace pelorin::ui
