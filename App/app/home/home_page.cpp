/*
 * Builds the home screen in two stages and keeps it in step with its controllers. The constructor
 * makes a stack with just the loading view; the first show event runs setUpOnce(), which wires
 * controllers, actions, bindings, shortcuts and shell in order of dependency and queues
 * runStartupSequence() on the event loop. From then on change signals lead to updateLoading(),
 * which picks the visible stack page, and to rebuildMenus(), while refresh() applies the
 * translated texts again.
 */
#include "App/app/home/home_page.h"

#include "App/app/home/actions/home_bindings.h"
#include "App/app/home/actions/home_prefs_store.h"
#include "App/app/home/home_page_parts.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/countdown_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/shell/countdown_overlay.h"
#include "App/app/home/shell/home_loading_view.h"
#include "App/app/home/shortcuts/keyboard_shortcuts_controller.h"
#include "App/app/home/toolbar/home_toolbar.h"
#include "App/app/infrastructure/logging/log.h"
#include "App/app/permissions/permissions_controller.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/app_providers.h"
#include "App/app/shell/platform_app.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorin::app {

HomePage::HomePage(const QString& title, AppScope scope, QWidget* parent)
    : QWidget(parent), title_(title), scope_(scope), countdown_(std::make_unique<CountdownController>()),
      uiState_(std::make_unique<HomeUiState>()) {
    setObjectName(QStringLiteral("home_page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    loading_ = new HomeLoadingView(stack_);
    stack_->addWidget(loading_);
    layout->addWidget(stack_);
}

// Clearing the shared flag comes first: a start-up coroutine that resumes later sees it and
// returns before it touches the page.
HomePage::~HomePage() {
    *alive_ = false;
    // The screen parts go before the controllers they read.
    delete countdownOverlay_;
    // Deleted by hand because QWidget would delete its children only after this class's members,
    // and so the controllers, were gone.
    delete shell_;
    if (bindings_) bindings_->unbind();
    if (shortcuts_) shortcuts_->uninstall();
    // A menu bar handed to the main window isn't a child of the page and would outlive it. One
    // parented to the page is left to Qt's child deletion.
    if (menuBar_ && menuBar_->parent() != this) delete menuBar_.data();
    countdown_->dispose();
    if (permissions_) permissions_->dispose();
    uiState_->dispose();
}

QLabel* HomePage::titleLabel() const { return findChild<QLabel*>(QStringLiteral("home_title")); }

bool HomePage::showsShell() const { return shell_ && stack_->currentWidget() == shell_; }

QString HomePage::currentTitle() const {
    // The root's title follows the app language; outside a root the given one stays.
    if (PlatformApp::of(this)) return PlatformApp::l10nOf(this).appTitle();
    return title_;
}

// Qt sends this on each show, not just the first, so setUpOnce() guards itself.
void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attachNativeStrings();
    setUpOnce();
}

void HomePage::setUpOnce() {
    if (setUp_) return;
    // Set before the work starts, so that a show event arriving during set-up can't run it a
    // second time.
    setUp_ = true;
    // The search goes out from this widget, which is why it waits for the first show, when the
    // page has its place in the widget tree.
    AppProviders* providers = AppProviders::of(this);
    if (!providers) {
        ownProviders_ = std::make_unique<AppProviders>(scope_.bridge, scope_.settings);
        providers = ownProviders_.get();
    }
    prefs_ = std::make_unique<HomePrefsStore>(providers->storeOpener());
    permissions_ = std::make_unique<PermissionsController>(scope_.bridge, providers->storeOpener());
    // Filled by position with references to the shared controllers and to the page's own members,
    // so prefs_ and permissions_ must exist by now.
    HomeScope scope{scope_,
                    providers->recording(),
                    providers->player(),
                    providers->devices(),
                    providers->overlay(),
                    *permissions_,
                    providers->postProcessing(),
                    *countdown_,
                    *uiState_,
                    *prefs_};
    // Must come before the actions are made from hooks_. Hooks that other screens set through
    // hooks() are already in place at this point.
    fillHomeActionHooks(hooks_, scope);
    actions_ = std::make_unique<HomeActions>(scope, hooks_);
    HomeActions* actions = actions_.get();
    QPointer<HomePage> self(this);
    HomeBindingCallbacks callbacks;
    callbacks.onToggleRecording = [actions, self] { actions->toggleRecording(self).detach(); };
    callbacks.onRecordingFinalized = [actions, self](const std::string& path) {
        actions->handleRecordingFinalized(self, path).detach();
    };
    callbacks.onExportProgress = [actions](double p) { actions->handleExportProgress(p); };
    callbacks.onExportInputCutShort = [actions](double end, double declared) { actions->handleExportInputCutShort(end, declared); };
    callbacks.onExportNotSynced = [actions] { actions->handleExportNotSynced(); };
    callbacks.onNativeBarAction = [actions, self](const std::string& type, const std::optional<engine::EncodableMap>& payload) {
        actions->handleNativeBarAction(self, type, payload);
    };
    callbacks.onNativeSelectionChanged = [actions](const std::string& type, const engine::EncodableValue& id) {
        actions->handleNativeSelectionChanged(type, id);
    };
    callbacks.onControllersChanged = [actions] { actions->updateNativeBarState(); };
    bindings_ = std::make_unique<HomeBindings>(scope, callbacks);
    bindings_->bind();

    DeviceController* devices = &scope.devices;
    OverlayController* overlay = &scope.overlay;
    NativeBridge* bridge = &scope_.bridge;
    KeyboardShortcutCallbacks keys;
    // The shortcut uses the same callable as the bindings, so both ways of toggling take one path.
    keys.onToggleRecording = callbacks.onToggleRecording;
    keys.onRefreshDevices = [devices] {
        devices->reloadAudioSources().detach();
        devices->reloadCameras().detach();
    };
    keys.onToggleActionBar = [bridge] { bridge->togglePreRecordingBar().detach(); };
    keys.onCycleOverlayMode = [overlay] { overlay->cycleOverlayMode().detach(); };
    keys.onExportVideo = [actions, self] { actions->exportFromUi(self).detach(); };
    keys.onShowActionBar = [bridge] { bridge->showPreRecordingBar().detach(); };
    keys.onOpenSettings = [actions, self] { actions->openSettings(self).detach(); };
    shortcuts_ = std::make_unique<KeyboardShortcutsController>(scope_.settings, keys);
    shortcuts_->install(this);
    // Lets the page take keyboard focus by tabbing or clicking; the next line claims it at once.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);

    // The parts need the finished actions, and the shell needs the filled parts, which fixes the
    // order of these steps.
    fillHomeShellParts(parts_, scope, *actions_, this, providers->storeOpener());
    shell_ = new HomeShell(currentTitle(), *actions_, parts_, stack_);
    stack_->addWidget(shell_);
    countdownOverlay_ = new CountdownOverlay(
        *countdown_,
        [this] {
            // Cancelling takes both calls: one ends the countdown, the other withdraws the
            // recording start that is pending.
            countdown_->cancel();
            actions_->scope().recording.cancelPendingStartIntent();
        },
        this);

    // Precedes refresh(), because rebuildMenus() does nothing while there is no menu bar.
    installMenuBar();
    if (auto* app = PlatformApp::of(this)) connect(app, &PlatformApp::refreshRequested, this, &HomePage::refresh);
    connect(&scope_.settings, &ChangeNotifier::changed, this, [this] {
        // A burst of settings changes rebuilds the menus once.
        if (menusPending_) return;
        menusPending_ = true;
        // A zero timer fires once control is back in the event loop. With this as its context, it
        // is dropped if the page goes first.
        QTimer::singleShot(0, this, [this] {
            menusPending_ = false;
            rebuildMenus();
        });
    });
    for (ChangeNotifier* source : std::initializer_list<ChangeNotifier*>{uiState_.get(), devices, overlay})
        connect(source, &ChangeNotifier::changed, this, &HomePage::updateLoading);
    refresh();
    // The shared controllers may have loaded before the signals above were connected, so the state
    // is checked once without waiting for a change.
    updateLoading();

    // After the first frame.
    QTimer::singleShot(0, this, [this] { runStartupSequence().detach(); });
}

Task<void> HomePage::runStartupSequence() {
    // The local copy keeps the flag itself alive after the page has gone. It has to be tested
    // after each co_await, before any member is used.
    auto alive = alive_;
    Status hydrated = co_await actions_->hydrateStartupPrefs();
    if (!*alive) co_return;
    // A failure here is logged and start-up goes on, unlike the two steps below, which end the
    // sequence and leave startupDone_ false.
    if (!hydrated) Log::e("HomePage", "Failed to hydrate startup UI prefs", hydrated.error().description);
    attachNativeStrings();
    BridgeStatus enabled =
        co_await scope_.bridge.setPreRecordingBarEnabled(scope_.settings.workspace().showPreRecordingActionBar());
    if (!*alive) co_return;
    if (!enabled) {
        Log::e("HomePage", "Start-up stopped: setPreRecordingBarEnabled failed", enabled.error().text());
        co_return;
    }
    BridgeStatus templ = co_await actions_->applyInitialFileTemplate();
    if (!*alive) co_return;
    if (!templ) {
        Log::e("HomePage", "Start-up stopped: setFileNameTemplate failed", templ.error().text());
        co_return;
    }
    startupDone_ = true;
    // Sent only now, after the bar has been enabled and the template accepted.
    actions_->updateNativeBarState();
    actions_->announceRecoveredRecordings(this).detach();
}

void HomePage::updateLoading() {
    if (!shell_) return;
    HomeScope& s = actions_->scope();
    // All three sources must report loaded. If two have and the third hasn't, the loading view
    // stays until its change signal brings control back here.
    const bool ready = setUp_ && s.uiState.hydrated() && s.devices.hydrated() && s.overlay.hydrated();
    QWidget* want = ready ? static_cast<QWidget*>(shell_) : loading_;
    if (stack_->currentWidget() != want) stack_->setCurrentWidget(want);
}

void HomePage::refresh() {
    const AppLocalizations& t = PlatformApp::l10nOf(this);
    loading_->setText(t.text("home.loadingSettings"));
    if (shell_) shell_->retranslate(currentTitle());
    // The null checks let refresh() work with whichever parts have been built.
    if (countdownOverlay_) countdownOverlay_->setTexts(t.text("home.escToCancel"), t.text("common.cancel"));
    rebuildMenus();
    attachNativeStrings();
}

void HomePage::rebuildMenus() {
    if (shortcuts_ && menuBar_) shortcuts_->buildMenus(menuBar_, PlatformApp::l10nOf(this));
}

void HomePage::installMenuBar() {
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window())) {
        menuBar_ = new QMenuBar(mainWindow);
        // The main window takes ownership of the bar and places it itself; in any other window the
        // page puts it above the stack, at index 0 of its own layout.
        mainWindow->setMenuBar(menuBar_);
    } else {
        menuBar_ = new QMenuBar(this);
        // The cast relies on the constructor having given the page a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, menuBar_);
    }
    menuBar_->setObjectName(QStringLiteral("home_menu_bar"));
}

void HomePage::attachNativeStrings() {
    // Outside a root there is no app object to ask, and the call does nothing.
    if (auto* app = PlatformApp::of(this)) app->nativeStrings().attachContext(&app->l10n());
}

}  // namespace pelorin::app
