#pragma once
// The whole UI over the real native side in this process: the Runner's main window hosts the
// engine, and its app entry builds a bridge, settings on a private store and the root tree
// (permissions gate and home page) exactly as start-up does. Tests click and type into it.
#include "App/app/home/actions/home_bindings.h"
#include "App/app/home/home_page.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/countdown_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/toolbar/toolbar_parts.h"
#include "App/app/infrastructure/native/platform_views.h"
#include "App/app/settings/settings_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/theme/theme_host.h"
#include "Engine/AppHost.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/MainWindow.h"
#include "tests/App/NativeStub.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelorin::test {

class RealHome {
public:
    // How long a state the window must reach may take: far above what a starved machine needs.
    static constexpr int kStateCapMs = 3 * kMinuteMs;

    static RealHome*& current() {
        static RealHome* home = nullptr;
        return home;
    }
    static void entry(engine::AppHost* host) {
        if (current()) current()->attach(host);
    }

    // `prefs` seeds the UI preference file. Without `toHome` the window is ready once the
    // root tree is mounted (the onboarding may show instead of the home page).
    explicit RealHome(const std::string& name, const std::string& prefs = R"({"appLocale":"en","themeMode":"light","onboarding_seen_v1":true})",
                      bool toHome = true)
        : storePath_(seed(name, prefs)) {
        current() = this;
        engine::EngineLaunchOptions options;
        options.appEntry = &RealHome::entry;
        window = std::make_unique<MainWindow>(options);
        window->resize(1280, 860);
        window->show();
        ready_ = pumpUntil([this] { return app != nullptr; }, kStateCapMs);
        EXPECT_TRUE(ready_) << "the root tree was not mounted";
        if (ready_ && toHome) {
            ready_ = pumpUntil([this] { return home() && home()->showsShell() && home()->startupDone(); }, kStateCapMs);
            EXPECT_TRUE(ready_) << "the home shell did not show";
        }
        if (ready_) {
            ready_ = QTest::qWaitForWindowExposed(window.get(), waitCapMs(kStateCapMs));
            EXPECT_TRUE(ready_) << "the window was not exposed";
        }
    }
    ~RealHome() {
        // A set-up that gave up still has the settings load running, and the tree to mount once
        // it ends: both hold this fixture.
        waitOut([this] { return !loading_; });
        if (auto* r = recording(); r && r->isRecording()) {
            r->stopRecording().detach();
            waitOut([r] { return !r->isRecording() && !r->isBusyTransitioning(); });
        }
        // The tree goes first, then what it borrows, then the engine whose messenger they use.
        delete app;
        app = nullptr;
        // What the tree let go with deleteLater (a zoom editor whose load still runs) holds
        // the bridge: it goes before the bridge does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settings.reset();
        bridge.reset();
        window.reset();
        app::PlatformViews::install(nullptr);
        current() = nullptr;
    }

    // True once the set-up reached what it waits for (the root tree, and the home shell when
    // asked for) and the window is exposed: a test goes on only then.
    bool ready() const { return ready_; }

    app::HomePage* home() const { return app ? app->findChild<app::HomePage*>(QStringLiteral("home_page")) : nullptr; }
    app::HomeActions& actions() const { return *home()->actions(); }
    app::RecordingController* recording() const { return home() && home()->actions() ? &actions().scope().recording : nullptr; }
    template <class W = QWidget>
    W* find(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    // The shown widget of that name (a dialog closed earlier may still be around, hidden).
    template <class W = QWidget>
    W* shown(const char* name) const {
        for (auto* w : window->findChildren<W*>(QString::fromLatin1(name)))
            if (w->isVisible()) return w;
        return nullptr;
    }
    void waitShown(const char* name) const {
        ASSERT_TRUE(pumpUntil([&] { return shown(name) != nullptr; }, kStateCapMs)) << name << " did not show";
    }
    // A real click in the middle of the shown widget of that name, once it shows enabled.
    void clickShown(const char* name) const {
        QWidget* w = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (w = shown(name)) && w->isEnabled(); }, kStateCapMs)) << name << " is not clickable";
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Picks the item at `index` of the named dropdown from its menu.
    void choose(const char* dropdown, int index) const {
        auto* d = find<ui::PlatformDropdown>(dropdown);
        ASSERT_TRUE(d) << dropdown;
        d->openMenu();
        d->menu()->actions().at(index)->trigger();
        d->menu()->close();
    }
    // A real click in the middle of the named widget.
    void click(const char* name) const {
        QWidget* w = find(name);
        ASSERT_TRUE(w) << name;
        ASSERT_TRUE(pumpUntil([w] { return w->isVisible() && w->isEnabled(); }, kStateCapMs)) << name << " is not clickable";
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    bool waitPhase(app::WorkflowPhase phase, int ms = kStateCapMs) const {
        return pumpUntil([&] { return recording()->phase() == phase; }, ms);
    }
    // Records on until the toolbar's elapsed time reads `seconds` or more.
    bool recordsFor(int seconds, int ms = kStateCapMs) const {
        auto* pill = find<app::ToolbarPill>("toolbar_recording_pill");
        const QString reached = QStringLiteral("00:00:%1").arg(seconds, 2, 10, QLatin1Char('0'));
        return pill && pumpUntil([&] { return pill->isVisible() && pill->text() >= reached; }, ms);
    }
    // After a stop: true once the preview is ready; false as soon as the workflow fell back to idle.
    bool waitPreviewReady(int ms = kStateCapMs) const {
        pumpUntil([&] { return recording()->phase() == app::WorkflowPhase::previewReady || recording()->phase() == app::WorkflowPhase::idle; },
                  ms);
        return recording()->phase() == app::WorkflowPhase::previewReady;
    }
    // How long an export may go without moving its progress (its preparation and its finish
    // report none): far above what a starved machine needs.
    static constexpr int kExportStallCapMs = 10 * kMinuteMs;
    // True once the export has ended; false once its progress has not moved for
    // kExportStallCapMs. A starved machine slows an export down by any amount, but its progress
    // still moves.
    bool waitExportEnd() const {
        const auto& editing = actions().scope().postProcessing;
        while (editing.isExporting()) {
            const auto seen = editing.exportProgress();
            if (!pumpUntil([&] { return !editing.isExporting() || editing.exportProgress() != seen; }, kExportStallCapMs))
                return false;
        }
        return true;
    }
    // The workflow's phase and error, for failure messages.
    std::string workflowText() const {
        const auto& s = recording()->state();
        return "phase " + app::workflowPhaseName(recording()->phase()) + ", error " + s.errorCode.value_or("none") + ": " +
               s.errorMessage.value_or("");
    }

    // Switches the theme as the settings do and waits until the switch has ended.
    bool switchTheme(app::ThemeMode mode) const {
        if (!await(settings->app().updateThemeMode(mode), kStateCapMs)) return false;
        const auto brightness = mode == app::ThemeMode::dark ? ui::Brightness::dark : ui::Brightness::light;
        return pumpUntil([&] { return ui::ThemeHost::instance().brightness() == brightness && !ui::ThemeHost::instance().isAnimating(); }, kStateCapMs);
    }

    // Pictures of the screen for a person to look at, in the light and the dark theme, when
    // PELORIN_TEST_SHOTS names a folder: <folder>/<name>-light.png and -dark.png.
    void saveShotsInBothThemes(const std::string& name) const {
        const char* shots = std::getenv("PELORIN_TEST_SHOTS");
        if (!shots) return;
        for (auto mode : {app::ThemeMode::light, app::ThemeMode::dark}) {
            ASSERT_TRUE(switchTheme(mode));
            pumpFor(300);  // painted
            const std::string file = std::string(shots) + "/" + name + (mode == app::ThemeMode::dark ? "-dark" : "-light") + ".png";
            EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file)));
        }
    }

    // Declared before the window, so they outlive the tree it owns.
    std::unique_ptr<app::NativeBridge> bridge;
    std::unique_ptr<app::SettingsController> settings;
    std::unique_ptr<MainWindow> window;
    app::PlatformApp* app = nullptr;

private:
    static std::string seed(const std::string& name, const std::string& prefs) {
        std::string path = freshStorePath(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << prefs;
        return path;
    }
    void attach(engine::AppHost* host) {
        bridge = std::make_unique<app::NativeBridge>(host->messenger());
        // The window's watchdogs on native calls (a start, a permission read) are far shorter
        // than what a starved machine takes; here they wait as long as any state may take.
        bridge->setLeastTimeoutMs(kStateCapMs);
        // The preview panel creates its native view through the host, as after start-up.
        app::PlatformViews::install(host);
        opener_ = storeOpener(storePath_);
        settings = std::make_unique<app::SettingsController>(*bridge, opener_);
        auto load = settings->loadPreferences();
        QWidget* root = host->rootWidget();
        loading_ = true;
        load.then([this, root] {
            loading_ = false;
            ui::ThemeHost::instance().install();
            auto* layout = root->layout();
            if (!layout) {
                layout = new QVBoxLayout(root);
                layout->setContentsMargins(0, 0, 0, 0);
            }
            app = new app::PlatformApp(*bridge, *settings, root, nullptr, opener_);
            layout->addWidget(app);
            app->show();
        });
    }

    std::string storePath_;
    app::StoreOpener opener_;
    bool loading_ = false;
    bool ready_ = false;
};

}  // namespace pelorin::test
