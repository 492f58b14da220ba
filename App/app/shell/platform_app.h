#pragma once
// The root application view: applies the theme mode and the app language, and holds the
// routes: the home route (the permissions gate around the home page) and the pushed routes
// "/settings" and "/about". On every settings change it re-applies the theme (animated over
// 200 ms) and the language (Arabic lays the whole window out right to left, the dialogs and
// overlays over it included) and asks the views below to relabel: the gate, the home page and
// every other page are built once and kept.
// Threads and ownership: main thread; owns its pages, the providers and a NativeStringsBridge
// over the given bridge; borrows the bridge and the settings.
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/app_providers.h"
#include "App/core/bridges/native_strings_bridge.h"
#include "App/l10n/app_localizations.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

namespace pelorin::app {

class PlatformApp : public QWidget {
    Q_OBJECT
public:
    // `openStore` reaches the UI preference store (the shared one when empty).
    PlatformApp(NativeBridge& bridge, SettingsController& settings, QWidget* parent = nullptr,
                NativeStringsBridge* strings = nullptr, StoreOpener openStore = {});
    ~PlatformApp() override;

    // The root above `widget`, else the one in its window (overlays), or null.
    static PlatformApp* of(const QWidget* widget);
    // The texts of the language in force at `widget` (the system's language outside a root).
    static const AppLocalizations& l10nOf(const QWidget* widget);

    const AppLocalizations& l10n() const { return *l10n_; }
    AppProviders& providers() { return *providers_; }
    NativeStringsBridge& nativeStrings() { return *strings_; }
    SettingsController& settings() { return settings_; }

    // Pushes a named route ("/settings", "/about"); `closed` runs when it is popped.
    bool pushNamed(const QString& route, std::function<void()> closed = {});
    // Pops the top pushed page; nothing when only the home route is shown.
    void pop();
    QWidget* currentPage() const;
    // The language the setting resolves to (the system's when the setting is system).
    static AppLanguage resolveLanguage(AppLocaleSetting setting, const QStringList& systemLanguages);

signals:
    // After the theme and the language were applied, and again when an animated theme switch
    // ends: views relabel and restyle in place.
    void refreshRequested();

protected:
    bool event(QEvent* event) override;

private:
    void scheduleRefresh();
    void relabelInSteps();
    void applySettings(bool animate);
    void applyDirection();

    NativeBridge& bridge_;
    SettingsController& settings_;
    std::unique_ptr<NativeStringsBridge> ownStrings_;
    NativeStringsBridge* strings_;
    AppProviders* providers_;
    const AppLocalizations* l10n_;
    QStackedWidget* stack_;
    std::vector<std::pair<QPointer<QWidget>, std::function<void()>>> pushed_;
    bool refreshPending_ = false;
    bool refreshAfterSwitch_ = false;
    int relabelsInFlight_ = 0;  // language switches whose views have not relabelled yet
};

}  // namespace pelorin::app
