#pragma once
// The home screen's root. Owns the page's own controllers (countdown, UI state, preferences,
// permissions); on its first show gathers the shared controllers of the root into a HomeScope,
// makes the actions, binds the bindings, installs the shortcuts and the menu bar, and after the
// first frame runs the start-up sequence (restore the home preferences, enable the native bar,
// send the file-name template and the bar state). A loading view shows until the preferences
// and both device controllers are loaded. The page is built once; language and settings
// changes relabel it in place.
// Threads and ownership: main thread; owned by the permissions gate that shows it. Outside a
// root tree (tests) it makes its own providers.
#include "App/app/home/actions/home_actions.h"
#include "App/app/home/shell/home_shell.h"
#include "App/app/shell/app_scope.h"

#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedWidget;

namespace pelorin::app {

class AppProviders;
class CountdownController;
class CountdownOverlay;
class HomeBindings;
class HomeLoadingView;
class HomePrefsStore;
class HomeUiState;
class KeyboardShortcutsController;
class PermissionsController;

class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(const QString& title, AppScope scope, QWidget* parent = nullptr);
    ~HomePage() override;

    // What other screens add before the page is first shown (tests set stand-ins here).
    HomeActionHooks& hooks() { return hooks_; }
    HomeShellParts& parts() { return parts_; }

    QLabel* titleLabel() const;
    HomeShell* shell() const { return shell_; }
    HomeActions* actions() const { return actions_.get(); }
    HomeBindings* bindings() const { return bindings_.get(); }
    KeyboardShortcutsController* shortcuts() const { return shortcuts_.get(); }
    QMenuBar* menuBar() const { return menuBar_; }
    HomeUiState& uiState() { return *uiState_; }
    CountdownController& countdown() { return *countdown_; }
    bool setUpDone() const { return setUp_; }
    bool startupDone() const { return startupDone_; }
    bool showsShell() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setUpOnce();
    Task<void> runStartupSequence();
    void refresh();
    void rebuildMenus();
    void updateLoading();
    void attachNativeStrings();
    void installMenuBar();
    QString currentTitle() const;

    QString title_;
    AppScope scope_;
    std::unique_ptr<CountdownController> countdown_;
    std::unique_ptr<HomeUiState> uiState_;
    std::unique_ptr<HomePrefsStore> prefs_;
    std::unique_ptr<PermissionsController> permissions_;
    std::unique_ptr<AppProviders> ownProviders_;
    HomeActionHooks hooks_;
    HomeShellParts parts_;
    std::unique_ptr<HomeActions> actions_;
    std::unique_ptr<HomeBindings> bindings_;
    std::unique_ptr<KeyboardShortcutsController> shortcuts_;
    QStackedWidget* stack_;
    HomeLoadingView* loading_;
    HomeShell* shell_ = nullptr;
    CountdownOverlay* countdownOverlay_ = nullptr;
    QPointer<QMenuBar> menuBar_;
    bool setUp_ = false;
    bool startupDone_ = false;
    bool menusPending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
