#pragma once
// Shared by the start-up and theme/language benchmarks: a profile folder for a run, the window
// started as Runner/main.cpp starts it, and a watcher that stamps the first painted frames.
//
// Threads: everything here runs on the main thread of the benchmark process.
#include "Frameworks/Graphics/XSession.h"
#include "Runner/AppDelegate.h"
#include "Runner/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace pelorin::bench {

inline int64_t realtimeNanos() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Milliseconds since the driver spawned this process (PELORIN_BENCH_SPAWN_NS, on the real-time
// clock so two processes agree); since main's start when run by hand.
inline double msSinceSpawn() {
    static const int64_t spawn = [] {
        const char* v = std::getenv("PELORIN_BENCH_SPAWN_NS");
        return v ? std::strtoll(v, nullptr, 10) : realtimeNanos();
    }();
    return double(realtimeNanos() - spawn) / 1e6;
}

// The XDG folders of one profile below `root`, as environment entries.
inline QStringList profileEnvironment(const QString& root) {
    QStringList env = QProcessEnvironment::systemEnvironment().toStringList();
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const QString& e) {
                                 return e.startsWith("HOME=") || e.startsWith("XDG_CONFIG_HOME=") ||
                                        e.startsWith("XDG_DATA_HOME=") || e.startsWith("XDG_CACHE_HOME=");
                             }),
              env.end());
    for (const char* sub : {"", "/.config", "/.local/share", "/.cache"}) QDir().mkpath(root + "/home" + sub);
    env << "HOME=" + root + "/home" << "XDG_CONFIG_HOME=" + root + "/home/.config"
        << "XDG_DATA_HOME=" + root + "/home/.local/share" << "XDG_CACHE_HOME=" + root + "/home/.cache";
    return env;
}

// Marks the first-run onboarding of the profile's UI preferences as finished, so the gate
// shows the home page; other stored values are kept.
inline bool finishOnboarding(const QString& dataHome) {
    const QString folder = dataHome + "/com.vrel.pelorin";
    QDir().mkpath(folder);
    QFile file(folder + "/ui_preferences.json");
    QJsonObject values;
    if (file.open(QIODevice::ReadOnly)) values = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    values["onboarding_seen_v1"] = true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(QJsonDocument(values).toJson());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// Stamps the first paint of the main window and of the page the permissions gate decides on
// (the home page, or the onboarding on a profile that never finished it). A stamp is taken
// once the event loop is back after the paint, so the frame has been flushed to the window.
class FirstFrameWatcher : public QObject {
public:
    std::function<void()> onPagePainted;
    double windowPaintedMs = -1;
    double pagePaintedMs = -1;
    QString page;
    QPointer<QWidget> pageWidget;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (windowPaintedMs < 0 && qobject_cast<QMainWindow*>(w->window())) {
            windowPaintedMs = 0;
            QTimer::singleShot(0, this, [this] { windowPaintedMs = msSinceSpawn(); });
        }
        if (pagePaintedMs < 0 && (w->objectName() == QLatin1String("home_page") ||
                                  w->inherits("pelorin::app::PermissionsOnboardingScreen"))) {
            pagePaintedMs = 0;
            page = w->objectName() == QLatin1String("home_page") ? "home" : "onboarding";
            pageWidget = w;
            QTimer::singleShot(0, this, [this] {
                pagePaintedMs = msSinceSpawn();
                if (onPagePainted) onPagePainted();
            });
        }
        return false;
    }
};

// The window as Runner/main.cpp starts it, after `qApp` exists.
struct AppWindow {
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    void show(QApplication& app) {
        delegate = std::make_unique<AppDelegate>(app);
        window = std::make_unique<MainWindow>();
        window->show();
    }
};

}  // namespace pelorin::bench
