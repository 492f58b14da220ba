// Theme switch benchmark: a window of 300 kit controls switches light <-> dark, animated
// as the app does (200 ms); a 1 ms timer on the main thread measures the longest stall of
// the event loop during each switch. Also times the switch without animation.
// Run inside scripts/test-env.sh: theme_switch_benchmark [switches]
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_form_row.h"
#include "App/ui/platform/widgets/app_inline_notice.h"
#include "App/ui/platform/widgets/app_section.h"
#include "App/ui/platform/widgets/app_segmented.h"
#include "App/ui/platform/widgets/app_slider.h"
#include "App/ui/platform/widgets/app_slider_row.h"
#include "App/ui/platform/widgets/app_toggle_row.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/theme/theme_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelorin::ui;

namespace {

constexpr int kGroups = 30;  // each group holds 10 controls

QWidget* buildGroup(int i) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    auto* dropdown = new PlatformDropdown;
    bindDropdown<int>(dropdown, {{30, QStringLiteral("30 fps")}, {60, QStringLiteral("60 fps")}}, 60,
                      [](std::optional<int>) {});
    column->addWidget(new AppFormRow(QStringLiteral("Frame rate %1").arg(i), QStringLiteral("Frames per second"), dropdown));
    column->addWidget(new AppToggleRow(QStringLiteral("System audio"), QStringLiteral("Record what plays"), i % 2 == 0,
                                       [](bool) {}));
    column->addWidget(new AppSliderRow(QStringLiteral("Gain"), QStringLiteral("6 dB"),
                                       new AppSlider(6, {0, 24, 24}, [](double) {})));
    column->addWidget(new AppInlineNotice(QStringLiteral("The folder is almost full."), AppInlineNoticeVariant::warning));
    auto* segmented = new AppSegmented;
    bindSegmented<int>(segmented, {{0, QStringLiteral("Fit"), KitGlyph::check}, {1, QStringLiteral("Fill"), KitGlyph::check}},
                       0, [](const int&) {});
    column->addWidget(segmented);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new AppButton(QStringLiteral("Export"), [] {}));
    buttons->addWidget(new AppButton(QStringLiteral("Cancel"), [] {}, nullptr, AppButtonVariant::secondary));
    column->addLayout(buttons);
    return new AppSection(QStringLiteral("Group %1").arg(i), box);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    ThemeHost& host = ThemeHost::instance();
    host.install();

    QWidget window;
    window.resize(1600, 1000);
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < kGroups; ++i) grid->addWidget(buildGroup(i), i / 6, i % 6);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) app.processEvents();

    // The event loop's longest gap, seen by a 1 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);

    std::vector<double> stalls, totals;
    for (int i = 0; i < switches; ++i) {
        const Brightness next = host.brightness() == Brightness::light ? Brightness::dark : Brightness::light;
        QElapsedTimer total;
        total.start();
        last = clock.nsecsElapsed();
        longest = 0;
        host.setBrightness(next, true);
        while (host.isAnimating()) app.processEvents(QEventLoop::AllEvents, 1);
        const double took = total.nsecsElapsed() / 1e6;
        const qint64 settleUntil = clock.elapsed() + 100;  // let the last repaint land
        while (clock.elapsed() < settleUntil) app.processEvents(QEventLoop::AllEvents, 1);
        stalls.push_back(longest / 1e6);
        totals.push_back(took);
    }
    std::vector<double> instant;
    for (int i = 0; i < switches; ++i) {
        const Brightness next = host.brightness() == Brightness::light ? Brightness::dark : Brightness::light;
        QElapsedTimer t;
        t.start();
        host.setBrightness(next, false);
        app.processEvents();
        instant.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("controls %d, switches %d\n", kGroups * 10, switches);
    std::printf("animated switch: longest stall median %.1f ms, max %.1f ms; switch duration median %.1f ms\n",
                median(stalls), *std::max_element(stalls.begin(), stalls.end()), median(totals));
    std::printf("instant switch incl. repaint: median %.1f ms, max %.1f ms\n", median(instant),
                *std::max_element(instant.begin(), instant.end()));
    return 0;
}
