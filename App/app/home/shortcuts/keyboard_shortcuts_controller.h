#pragma once
// The home screen's six configurable key combinations and the application menu bar, both
// built from the current shortcut settings: one key-to-intent map, one intent-to-action map,
// and the menus (application, File, View, Record) whose items show the same combinations.
//
// Keys reach the map through one application event filter, active while the home screen is
// shown in its window and no menu or dialog (the kit's, or the export screens') is open: a
// focused text field keeps its plain keys, and a focused control gets Space and Enter first,
// so activating a button, a dropdown or a segment never also toggles the recording; only what
// it leaves reaches the screen. When two actions share a combination the later one wins. The
// menu's Quit item answers the platform's quit keys itself.
//
// Threads and ownership: main thread. Owns the filter; the menu bar it fills is owned by its
// window. Callbacks are given by the home page and outlive nothing they capture.
#include "App/app/settings/shortcuts/shortcut_config.h"
#include "App/l10n/app_localizations.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QMenuBar;
class QWidget;

namespace pelorin::app {

class SettingsController;

// What a combination asks for; toggling the recording is the generic activate intent.
enum class ShortcutIntent { activate, refresh, toggleActionBar, cycleOverlay, exportVideo, openSettings };

struct KeyboardShortcutCallbacks {
    std::function<void()> onToggleRecording;
    std::function<void()> onRefreshDevices;
    std::function<void()> onToggleActionBar;
    std::function<void()> onCycleOverlayMode;
    std::function<void()> onExportVideo;
    std::function<void()> onShowActionBar;
    std::function<void()> onOpenSettings;
};

class KeyboardShortcutsController : public QObject {
    Q_OBJECT
public:
    KeyboardShortcutsController(SettingsController& settings, KeyboardShortcutCallbacks callbacks,
                                QObject* parent = nullptr);
    ~KeyboardShortcutsController() override;

    static ShortcutIntent intentOf(AppShortcutAction action);

    // One entry per action, from the current bindings, in their order.
    std::vector<std::pair<KeyCombination, ShortcutIntent>> shortcuts() const;
    std::map<ShortcutIntent, std::function<void()>> buildActions() const;
    // Empties `bar` and fills it with the menus in the language of `l10n`.
    void buildMenus(QMenuBar* bar, const AppLocalizations& l10n) const;

    // The intent a key press asks for (the later of two equal combinations wins).
    std::optional<ShortcutIntent> intentFor(const KeyCombination& combination) const;
    // Runs the action of the intent of `combination`; false when none is bound to it.
    bool trigger(const KeyCombination& combination) const;

    // Answers key presses inside `screen`'s window while `screen` is visible.
    void install(QWidget* screen);
    void uninstall();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsController& settings_;
    KeyboardShortcutCallbacks callbacks_;
    QPointer<QWidget> screen_;
};

}  // namespace pelorin::app
