#pragma once
// Which control set a kit control uses. The platform is fixed for the build (macOS,
// Windows or anything else, which is this one); tests may pin another with
// `ScopedKitPlatform` to render the other forms. A macOS-styled theme counts as present
// at a widget when a `MacosThemeScope` marker sits on it or an ancestor.
#include "App/ui/theme/theme_data.h"

#include <QObject>

class QWidget;

namespace pelorin::ui {

enum class KitPlatform { macOS, windows, other };

// The form a control takes: the default control set's, or a styled one.
enum class ControlForm { standard, macos, windows };

KitPlatform kitPlatform();

// Test hook: pins the platform the kit sees until destroyed.
class ScopedKitPlatform {
public:
    explicit ScopedKitPlatform(KitPlatform platform);
    ~ScopedKitPlatform();
    ScopedKitPlatform(const ScopedKitPlatform&) = delete;
    ScopedKitPlatform& operator=(const ScopedKitPlatform&) = delete;

private:
    int previous_;
};

// Marks a widget as lying inside the macOS-styled theme.
class MacosThemeScope : public QObject {
    Q_OBJECT
public:
    static void install(QWidget* widget);
    static bool isPresent(const QWidget* widget);

private:
    explicit MacosThemeScope(QWidget* widget);
};

// Called once by the root on the widget above everything: on macOS it places the
// macOS-styled theme there; elsewhere nothing.
void installPlatformControlSet(QWidget* root);

// The styled themes for the brightness of the theme in force at `widget`.
MacosThemeData macosThemeOf(const QWidget* widget);
WindowsThemeData windowsThemeOf(const QWidget* widget);

// The control-set rule, one function per control.
ControlForm dialogForm();
ControlForm iconButtonForm(const QWidget* at);
ControlForm menuButtonForm(const QWidget* at);
ControlForm checkboxForm(const QWidget* at);
ControlForm dropdownForm();
ControlForm switchForm();
ControlForm sliderForm();

}  // namespace pelorin::ui
