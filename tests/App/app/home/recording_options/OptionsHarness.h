#pragma once
// The recording options over the real native side: the main window runs in this process with
// a test App entry, and the UI's controllers talk to it over the real channels. The sidebar
// is shown in a window of its own and driven with real clicks, found by objectName.
#include "App/app/home/home_ui_state.h"
#include "App/app/home/overlay/overlay_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/recording_options/recording_sidebar_container.h"
#include "App/app/infrastructure/observability/pelorin_telemetry.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/devices/device_controller.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/theme/theme_host.h"
#include "Engine/AppHost.h"
#include "Runner/MainWindow.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/NativeEventStream.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace pelorin::test {

// The real native side: the main window with a test App entry that hands over its host.
struct RealNative {
    static engine::AppHost*& slot() {
        static engine::AppHost* host = nullptr;
        return host;
    }
    static void entry(engine::AppHost* host) { slot() = host; }

    std::unique_ptr<MainWindow> window;
    engine::AppHost* host = nullptr;

    engine::BinaryMessenger* messenger() { return host->messenger(); }

    RealNative() {
        slot() = nullptr;
        engine::EngineLaunchOptions options;
        options.appEntry = &RealNative::entry;
        window = std::make_unique<MainWindow>(options);
        // The engine launches the App from the event loop: that comes, however late.
        waitComes([] { return slot() != nullptr; }, "the App entry's launch");
        host = slot();
    }
};

// Clicks and looks inside a shown widget tree.
struct Clicks {
    static void click(QWidget* w, QPoint at = {}) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
    }
    // Opens a picker with a click and clicks the entry labelled `label` in its menu.
    static bool pick(ui::PlatformDropdown* dropdown, const QString& label) {
        if (!dropdown || !dropdown->isEnabled()) return false;
        QTest::mouseClick(dropdown, Qt::LeftButton, Qt::NoModifier, dropdown->rect().center());
        QMenu* menu = nullptr;
        if (!pumpUntil([&] { return (menu = dropdown->menu()) && menu->isVisible(); }, kMinuteMs)) return false;
        for (QAction* a : menu->actions()) {
            if (a->text() != label) continue;
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            return true;
        }
        menu->close();
        return false;
    }
};

// A native stub in place of the real side, for answers the real side never gives.
struct StubNative : NativeStub {
    engine::BinaryMessenger* messenger() { return uiMessenger(); }
};

template <class Native>
struct OptionsHarnessOver : Clicks {
    Native native;
    app::NativeBridge bridge{native.messenger()};
    app::StoreOpener opener = storeOpener(freshStorePath(uniqueStoreName("options")));
    crashreport::CrashReportClient client;
    app::PelorinTelemetry telemetry{client};
    app::SettingsController settings{bridge, opener};
    std::unique_ptr<app::DeviceController> devices;
    std::unique_ptr<app::OverlayController> overlay;
    app::HomeUiState ui;
    std::unique_ptr<app::RecordingController> recording;
    std::unique_ptr<QWidget> window;
    app::RecordingSidebarContainer* container = nullptr;

    OptionsHarnessOver() {
        crashreport::Options o;
        o.outboxFolder = tempFile("options", "outbox");
        client.init(o);
        ui::ThemeHost::instance().setBrightness(ui::Brightness::light, false);
        EXPECT_TRUE(await(settings.loadPreferences()));
        devices = std::make_unique<app::DeviceController>(bridge, opener);
        overlay = std::make_unique<app::OverlayController>(bridge, opener, app::UiClock::system(), telemetry);
        recording = std::make_unique<app::RecordingController>(bridge, settings, app::UiClock::system(), telemetry);
        waitComes([&] { return devices->hydrated() && overlay->hydrated(); }, "the device and overlay controllers' load");
    }
    ~OptionsHarnessOver() {
        window.reset();
        recording->dispose();
        overlay->dispose();
        devices->dispose();
    }

    void show(std::function<void(app::DisplayTargetMode)> setTargetMode = {}) {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("options_test_window"));
        window->resize(440, 1000);
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        container = new app::RecordingSidebarContainer(
            {*recording, *devices, *overlay, ui, settings, std::move(setTargetMode), opener}, window.get());
        l->addWidget(container);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        pumpFor(50);
    }
    app::RecordingOptionsSidebar* sidebar() const { return container->sidebar(); }

    template <class T = QWidget>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    ui::PlatformDropdown* dropdown(const char* name) const { return find<ui::PlatformDropdown>(name); }
    // Waits for posted refreshes and replies.
    static void settle(int ms = 80) { pumpFor(ms); }
};

using OptionsHarness = OptionsHarnessOver<RealNative>;
using StubOptionsHarness = OptionsHarnessOver<StubNative>;

}  // namespace pelorin::test
