// Start-up benchmark: from process start to the painted home frame.
// The driver starts this program again as a child (--child) with the window started as the
// Pelorin executable starts it; the child stamps, in ms since it was spawned, its first painted
// window frame and the first painted page the permissions gate decides on, prints them and
// quits. Each run makes a fresh profile and starts:
//   cold   - the fresh profile's first start (the gate shows the first-run onboarding);
//   home   - the same profile with the onboarding finished: its first start to the home page;
//   warm   - five more starts of that profile (median).
// Run inside scripts/test-env.sh (private X display and sound server), the first run right
// after a build: startup_benchmark [runs]
#include "bench/bench_support.h"
#include "bench/app_window_launch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace pelorin::bench;

namespace {

constexpr int kWarmStarts = 5;

int runChild(int argc, char** argv) {
    msSinceSpawn();
    pelorin::gfx::initializeXThreads();
    if (!pelorin::gfx::canOpenDisplay()) return 2;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    FirstFrameWatcher watcher;
    app.installEventFilter(&watcher);
    watcher.onPagePainted = [&app] { QTimer::singleShot(0, &app, &QApplication::quit); };
    QTimer::singleShot(30000, &app, &QApplication::quit);
    AppWindow window;
    window.show(app);
    app.exec();
    std::printf("window %.1f page %s %.1f\n", watcher.windowPaintedMs, qPrintable(watcher.page),
                watcher.pagePaintedMs);
    std::fflush(stdout);
    return watcher.pagePaintedMs > 0 ? 0 : 1;
}

struct Start {
    double windowMs = 0;
    double pageMs = 0;
    QString page;
};

std::optional<Start> startChild(const QString& profileRoot) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList env = profileEnvironment(profileRoot);
    env << "PELORIN_BENCH_SPAWN_NS=" + QString::number(realtimeNanos());
    child.setEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--child"});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    const QStringList words = QString::fromUtf8(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    if (child.exitCode() != 0 || words.size() < 5) return std::nullopt;
    return Start{words[1].toDouble(), words[4].toDouble(), words[3]};
}

QString summary(const std::vector<double>& v) {
    return QString("%1 ms (%2-%3)")
        .arg(median(v), 0, 'f', 0)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 0)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 0);
}

int runDriver(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<double> cold, coldWindow, home, warm, warmWindow;
    for (int r = 1; r <= runs; ++r) {
        QTemporaryDir profile;
        auto first = startChild(profile.path());
        if (!first || first->page != "onboarding") {
            std::fprintf(stderr, "run %d: the cold start did not paint the onboarding\n", r);
            return 1;
        }
        finishOnboarding(profile.path() + "/home/.local/share");
        auto homeStart = startChild(profile.path());
        if (!homeStart || homeStart->page != "home") {
            std::fprintf(stderr, "run %d: the start did not paint the home page\n", r);
            return 1;
        }
        std::vector<double> warmPage, warmWin;
        for (int i = 0; i < kWarmStarts; ++i) {
            auto s = startChild(profile.path());
            if (!s || s->page != "home") {
                std::fprintf(stderr, "run %d: a warm start did not paint the home page\n", r);
                return 1;
            }
            warmPage.push_back(s->pageMs);
            warmWin.push_back(s->windowMs);
        }
        std::printf("run %d: cold window %.0f ms, onboarding painted %.0f ms; first home page %.0f ms; "
                    "warm (median of %d) window %.0f ms, home page %.0f ms\n",
                    r, first->windowMs, first->pageMs, homeStart->pageMs, kWarmStarts, median(warmWin),
                    median(warmPage));
        std::fflush(stdout);
        cold.push_back(first->pageMs);
        coldWindow.push_back(first->windowMs);
        home.push_back(homeStart->pageMs);
        warm.push_back(median(warmPage));
        warmWindow.push_back(median(warmWin));
    }
    std::printf("cold, fresh profile: first window frame %s, onboarding painted %s\n", qPrintable(summary(coldWindow)),
                qPrintable(summary(cold)));
    std::printf("first start to the home page: %s\n", qPrintable(summary(home)));
    std::printf("warm: first window frame %s, home page painted %s\n", qPrintable(summary(warmWindow)),
                qPrintable(summary(warm)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return runChild(argc, argv);
    return runDriver(argc, argv);
}
