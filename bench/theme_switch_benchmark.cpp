// Theme and language switch benchmark: the Pelorin window, started as the executable starts
// it on a profile whose onboarding is finished, shows its home page; the app's settings then
// switch the theme mode light <-> dark (animated over 200 ms, as the settings page does) and
// the language English <-> Arabic (relabelled in place, laid out right to left). A 1 ms timer on
// the main thread records the event loop's longest gap from each switch until its repaints
// have landed: the stall a user would feel.
// Run inside scripts/test-env.sh: theme_switch_benchmark [switches] [--trace] [--pictures DIR]
// With --trace, each switch's longest gap is listed with the events delivered in it (those of
// 2 ms or more) and what they were made of. With --pictures, the screen is saved in DIR during
// and after a switch into each language (English, Romanian, Arabic) in each theme.
#include "bench/bench_support.h"
#include "bench/event_trace.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/theme/theme_host.h"
#include "bench/app_window_launch.h"

#include <QElapsedTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

void pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

struct Switches {
    std::vector<double> stalls, durations;
};

TracingApplication* tracer = nullptr;  // set with --trace

// The window's area of the screen as the X server shows it.
void saveScreen(const QWidget* window, const QString& path) {
    const QRect area = window->frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
}

// One switch: `change` starts it, `done` says it has been applied; then 150 ms more for the
// last repaints.
void measure(StallMeter& meter, Switches& out, const std::function<void()>& change, const std::function<bool()>& done) {
    QElapsedTimer took;
    if (tracer) tracer->clear();
    took.start();
    meter.start();
    change();
    pumpUntil(done, 5000);
    out.durations.push_back(took.nsecsElapsed() / 1e6);
    pumpFor(150);
    out.stalls.push_back(meter.stopMs());
    if (tracer) {
        std::printf("  switch %zu: longest stall %.1f ms\n", out.stalls.size(), out.stalls.back());
        tracer->print(meter.gapStartNs(), meter.gapEndNs());
    }
}

void report(const char* what, const Switches& s) {
    std::printf("%s: longest stall median %.1f ms, max %.1f ms; applied after median %.1f ms\n", what,
                median(s.stalls), *std::max_element(s.stalls.begin(), s.stalls.end()), median(s.durations));
    std::printf("  every switch's longest stall, ms:");
    for (double ms : s.stalls) std::printf(" %.1f", ms);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir profile;
    for (const QString& entry : profileEnvironment(profile.path())) {
        const int eq = entry.indexOf('=');
        qputenv(entry.left(eq).toUtf8().constData(), entry.mid(eq + 1).toUtf8());
    }
    finishOnboarding(profile.path() + "/home/.local/share");
    gfx::initializeXThreads();
    if (!gfx::canOpenDisplay()) return 2;
    qputenv("QT_QPA_PLATFORM", "xcb");
    TracingApplication app(argc, argv);
    int switches = 10;
    QString pictures;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--trace") tracer = &app;
        else if (std::string(argv[i]) == "--pictures" && i + 1 < argc) pictures = QString::fromLocal8Bit(argv[++i]);
        else switches = std::max(2, std::atoi(argv[i]));
    }

    FirstFrameWatcher watcher;
    app.installEventFilter(&watcher);
    AppWindow window;
    window.show(app);
    pumpUntil([&] { return watcher.pagePaintedMs > 0; }, 30000);
    app.removeEventFilter(&watcher);
    auto* root = window.window->findChild<app::PlatformApp*>();
    if (watcher.page != "home" || !root) {
        std::fprintf(stderr, "the home page was not shown\n");
        return 1;
    }
    pumpFor(1000);  // the start-up's own calls settle

    app.tracing = tracer != nullptr;
    auto& prefs = root->settings().app();
    auto& host = ui::ThemeHost::instance();
    StallMeter meter;
    Switches theme;
    for (int i = 0; i < switches; ++i) {
        const bool dark = host.brightness() == ui::Brightness::light;
        const auto target = dark ? ui::Brightness::dark : ui::Brightness::light;
        measure(
            meter, theme, [&] { prefs.updateThemeMode(dark ? app::ThemeMode::dark : app::ThemeMode::light).detach(); },
            [&] { return host.brightness() == target && !host.isAnimating(); });
    }
    Switches language;
    for (int i = 0; i < switches; ++i) {
        const bool arabic = root->l10n().language() != app::AppLanguage::ar;
        const auto target = arabic ? app::AppLanguage::ar : app::AppLanguage::en;
        measure(
            meter, language,
            [&] { prefs.updateLocale(arabic ? app::AppLocaleSetting::ar : app::AppLocaleSetting::en).detach(); },
            [&] { return root->l10n().language() == target; });
    }
    if (!pictures.isEmpty()) {
        QDir().mkpath(pictures);
        const struct {
            app::AppLocaleSetting setting;
            app::AppLanguage language;
            const char* code;
        } languages[] = {{app::AppLocaleSetting::en, app::AppLanguage::en, "en"},
                         {app::AppLocaleSetting::ro, app::AppLanguage::ro, "ro"},
                         {app::AppLocaleSetting::ar, app::AppLanguage::ar, "ar"}};
        for (const auto& [setting, language, code] : languages) {
            // Into the language: the screen one turn of the event loop after the change, then settled.
            prefs.updateLocale(setting).detach();
            pumpUntil([&, language = language] { return root->l10n().language() == language; }, 5000);
            QCoreApplication::processEvents();
            saveScreen(window.window.get(), pictures + QStringLiteral("/%1-language-during.png").arg(code));
            pumpFor(300);
            for (const bool dark : {true, false}) {
                const QString name = QStringLiteral("%1-%2").arg(code, dark ? "dark" : "light");
                prefs.updateThemeMode(dark ? app::ThemeMode::dark : app::ThemeMode::light).detach();
                pumpFor(100);  // half way through the cross-fade
                saveScreen(window.window.get(), pictures + "/" + name + "-during.png");
                pumpUntil([&] { return !host.isAnimating(); }, 5000);
                pumpFor(300);
                saveScreen(window.window.get(), pictures + "/" + name + "-after.png");
            }
        }
    }
    std::printf("home page painted %.0f ms after start; %d switches each\n", watcher.pagePaintedMs, switches);
    report("theme light <-> dark (animated)", theme);
    report("language English <-> Arabic", language);
    return 0;
}
