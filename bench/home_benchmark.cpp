// Home screen benchmark: the whole product (native window, engine, UI) starts as the shipped
// program does; with the virtual microphone chosen and its level monitor shown, a click on the
// hero button starts a recording, which runs, and a second click stops it and returns to the
// preview. Measured on the UI (main) thread, which also hosts the native side:
//   - its longest stall, seen by a 1 ms timer, from the start click until the recording runs
//     and from the stop click until the preview is ready, and during steady recording;
//   - its CPU time (getrusage per thread) over the two transitions and over 8 s of steady
//     recording with the 1 ms timer off, as a percentage of one core.
// One run per process. Run inside scripts/test-env.sh with a tone playing into the virtual
// microphone (bench/run_home_benchmark.sh does both): home_benchmark [steady seconds]
#include "bench/bench_support.h"
#include "App/app/home/actions/home_actions.h"
#include "App/app/home/actions/home_scope.h"
#include "App/app/home/home_page.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/recording_options/input_monitor.h"
#include "App/core/devices/device_controller.h"
#include "Frameworks/Graphics/XSession.h"
#include "Runner/AppDelegate.h"
#include "Runner/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace pelorin;

using namespace pelorin::bench;

namespace {

double threadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Waits in the event loop (never spinning, so that waiting costs no CPU), checking every 10 ms.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void pumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void click(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

int fail(const char* why) {
    std::fprintf(stderr, "home_benchmark: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    gfx::initializeXThreads();
    if (!gfx::canOpenDisplay()) return fail("no X display");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    const int steadySeconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
    AppDelegate delegate(qapp);
    MainWindow window;
    window.resize(1280, 860);
    window.show();

    app::HomePage* home = nullptr;
    if (!pumpUntil([&] {
            home = window.findChild<app::HomePage*>(QStringLiteral("home_page"));
            return home && home->showsShell() && home->startupDone();
        }, 30000))
        return fail("the home screen did not show (is the onboarding seen?)");
    app::HomeScope& scope = home->actions()->scope();
    app::RecordingController& recording = scope.recording;

    // The virtual microphone, so that its level monitor shows and follows the tone.
    if (!pumpUntil([&] {
            for (const auto& a : scope.devices.audioSources())
                if (a.id == "pelorin_mic") return true;
            return false;
        }, 15000))
        return fail("the virtual microphone is not listed");
    scope.devices.setAudioSource(std::string("pelorin_mic")).detach();
    app::InputMonitor* monitor = nullptr;
    if (!pumpUntil([&] {
            monitor = window.findChild<app::InputMonitor*>();
            return monitor && monitor->isVisible() && monitor->level().linear > 0.05;
        }, 15000))
        return fail("no live level monitor (is a tone playing into pelorin_mic_sink?)");
    pumpFor(1000);

    QWidget* hero = window.findChild<QWidget*>(QStringLiteral("home_record_button"));
    if (!hero) return fail("no hero button");
    StallMeter meter;

    // Click to recording.
    meter.start();
    QElapsedTimer wall;
    wall.start();
    double cpu0 = threadCpuMs();
    click(hero);
    if (!pumpUntil([&] { return recording.phase() == app::WorkflowPhase::recording; }, 30000))
        return fail("the recording did not start");
    const double startStall = meter.stopMs();
    const double startWall = wall.nsecsElapsed() / 1e6;
    const double startCpu = threadCpuMs() - cpu0;

    // Steady recording: first the stall, then the CPU without the meter's own ticks.
    meter.start();
    pumpFor(2000);
    const double steadyStall = meter.stopMs();
    app::InputMonitor* live = window.findChild<app::InputMonitor*>();
    const int paints0 = live ? live->levelBar()->paintCount() : 0;
    wall.restart();
    cpu0 = threadCpuMs();
    pumpFor(steadySeconds * 1000);
    const double steadyWall = wall.nsecsElapsed() / 1e6;
    const double steadyCpu = threadCpuMs() - cpu0;
    const bool monitorShown = live && live->isVisible();
    const int levelPaints = live ? live->levelBar()->paintCount() - paints0 : 0;

    // Click to preview.
    meter.start();
    wall.restart();
    cpu0 = threadCpuMs();
    click(hero);
    if (!pumpUntil([&] { return recording.phase() == app::WorkflowPhase::previewReady; }, 60000))
    {
        const auto& st = recording.state();
        std::fprintf(stderr, "phase %d, error %s: %s\n", int(recording.phase()), st.errorCode.value_or("-").c_str(),
                     st.errorMessage.value_or("-").c_str());
        return fail("the preview did not become ready");
    }
    const double stopStall = meter.stopMs();
    const double stopWall = wall.nsecsElapsed() / 1e6;
    const double stopCpu = threadCpuMs() - cpu0;

    std::printf("start_ms %.0f start_stall_ms %.1f stop_ms %.0f stop_stall_ms %.1f steady_stall_ms %.1f "
                "transitions_cpu_pct %.1f recording_cpu_pct %.2f monitor_shown %d level_repaints_per_s %.1f\n",
                startWall, startStall, stopWall, stopStall, steadyStall,
                100.0 * (startCpu + stopCpu) / (startWall + stopWall), 100.0 * steadyCpu / steadyWall, monitorShown ? 1 : 0,
                levelPaints * 1000.0 / steadyWall);
    std::fflush(stdout);
    // Leaves without tearing the window down: with a preview open the engine goes before the
    // preview that disposes its view through it, which crashes.
    std::_Exit(0);
}
