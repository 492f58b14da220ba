/*
 * Decides which look each control takes from the platform and, for some controls, from a marker
 * object in the widget tree. Each form function asks kitPlatform, which prefers the override over
 * the build's platform. The marker is found by walking up the parents, so the answer for a widget
 * depends on where it sits at the time of the call.
 */
#include "App/ui/platform/widgets/kit_platform.h"

#include "App/ui/theme/theme_builders.h"
#include "App/ui/theme/theme_host.h"

#include <QWidget>

namespace pelorin::ui {
namespace {

constexpr int kNoOverride = -1;
// Holds a KitPlatform as an int, or -1, which matches none of its values. It is shared by the
// whole process and has no locking.
int gOverride = kNoOverride;

KitPlatform buildPlatform() {
#if defined(Q_OS_MACOS)
    return KitPlatform::macOS;
#elif defined(Q_OS_WIN)
    return KitPlatform::windows;
#else
    return KitPlatform::other;
#endif
}

}  // namespace

KitPlatform kitPlatform() {
    return gOverride == kNoOverride ? buildPlatform() : static_cast<KitPlatform>(gOverride);
}

// Remembers the override it replaces, so scopes can nest; they must end in reverse order to
// restore it correctly.
ScopedKitPlatform::ScopedKitPlatform(KitPlatform platform) : previous_(gOverride) {
    gOverride = static_cast<int>(platform);
}

ScopedKitPlatform::~ScopedKitPlatform() { gOverride = previous_; }

// The widget is the marker's parent and deletes it, so the marker needs no other owner.
MacosThemeScope::MacosThemeScope(QWidget* widget) : QObject(widget) {
    setObjectName(QStringLiteral("macos_theme_scope"));
}

void MacosThemeScope::install(QWidget* widget) {
    // Makes repeated installs harmless: a second call finds the first marker. Markers on deeper
    // descendants do not count.
    if (widget->findChild<MacosThemeScope*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new MacosThemeScope(widget);
    }
}

bool MacosThemeScope::isPresent(const QWidget* widget) {
    // The widget itself is checked first, then its ancestors; a null widget gives false.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->findChild<MacosThemeScope*>(QString(), Qt::FindDirectChildrenOnly)) return true;
    }
    return false;
}

void installPlatformControlSet(QWidget* root) {
    if (kitPlatform() == KitPlatform::macOS) MacosThemeScope::install(root);
}

MacosThemeData macosThemeOf(const QWidget* widget) {
    return buildMacosTheme(themeOf(widget).brightness);
}

WindowsThemeData windowsThemeOf(const QWidget* widget) {
    return buildWindowsTheme(themeOf(widget).brightness);
}

ControlForm dialogForm() {
    switch (kitPlatform()) {
        case KitPlatform::macOS: return ControlForm::macos;
        case KitPlatform::windows: return ControlForm::windows;
        case KitPlatform::other: break;
    }
    return ControlForm::standard;
}

ControlForm iconButtonForm(const QWidget* at) {
    return kitPlatform() == KitPlatform::macOS && MacosThemeScope::isPresent(at) ? ControlForm::macos
                                                                                 : ControlForm::standard;
}

ControlForm menuButtonForm(const QWidget* at) {
    switch (kitPlatform()) {
        case KitPlatform::macOS:
            // Without the marker, macOS menu buttons take the Windows form, while icon buttons
            // fall back to the standard one.
            return MacosThemeScope::isPresent(at) ? ControlForm::macos : ControlForm::windows;
        case KitPlatform::windows: return ControlForm::windows;
        case KitPlatform::other: break;
    }
    return ControlForm::standard;
}

ControlForm checkboxForm(const QWidget* at) { return menuButtonForm(at); }

ControlForm dropdownForm() {
    return kitPlatform() == KitPlatform::macOS ? ControlForm::macos : ControlForm::windows;
}

// Platforms other than macOS and Windows get the macOS switch, yet dropdownForm gives them the
// Windows dropdown.
ControlForm switchForm() {
    return kitPlatform() == KitPlatform::windows ? ControlForm::windows : ControlForm::macos;
}

ControlForm sliderForm() {
    return kitPlatform() == KitPlatform::macOS ? ControlForm::macos : ControlForm::standard;
}

}  // namespace pelorin::ui
