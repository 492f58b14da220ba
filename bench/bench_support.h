#pragma once
// Small pieces several benchmarks share: the median of their samples, a spinning and a
// sleeping wait, the event loop's longest stall, and a cursor sidecar of a pointer moving on
// smooth curves.
//
// Threads: StallMeter lives on the thread whose event loop it watches (the UI thread).
#include "Runner/Capture/Cursor/CursorSidecar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <functional>
#include <vector>

namespace pelorin::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the event loop until `done` or `timeoutMs`, never sleeping (a wait measured to the
// millisecond); false on the timeout.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// Runs the event loop until `done` or `timeoutMs`, sleeping while there is nothing to do (for
// waits whose end is stamped elsewhere, or whose CPU is measured: a spinning wait would count
// as the measured process's CPU and take a core from its threads); false on the timeout.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(2);
    if (!done()) loop.exec();
    return done();
}

// The event loop's longest gap between two ticks of a 1 ms timer, from start() to stopMs(),
// and where it lay (steady clock, ns).
class StallMeter {
public:
    StallMeter() {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(now()); });
    }
    void start() {
        last_ = now();
        longest_ = gapStart_ = gapEnd_ = 0;
        tick_.start(1);
    }
    double stopMs() {
        tick_.stop();
        note(now());
        return longest_ / 1e6;
    }
    int64_t gapStartNs() const { return gapStart_; }
    int64_t gapEndNs() const { return gapEnd_; }

private:
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void note(int64_t at) {
        if (at - last_ > longest_) {
            longest_ = at - last_;
            gapStart_ = last_;
            gapEnd_ = at;
        }
        last_ = at;
    }
    QTimer tick_;
    int64_t last_ = 0;
    int64_t longest_ = 0;
    int64_t gapStart_ = 0, gapEnd_ = 0;
};

// Two 32x32 sprites and `seconds` of 60 Hz samples moving on slow curves, the sprite changing
// every two seconds.
inline CursorRecording movingPointer(double seconds) {
    CursorRecording rec;
    for (int64_t id : {1, 2}) {
        CursorSprite s;
        s.id = id;
        s.width = s.height = 32;
        s.hotspotX = s.hotspotY = 2;
        s.pixels.assign(32 * 32 * 4, id == 1 ? 255 : 128);
        rec.sprites.push_back(s);
    }
    for (int i = 0; i < int(seconds * 60); ++i) {
        const double t = i / 60.0;
        rec.frames.push_back({t, 0.5 + 0.4 * std::sin(t), 0.5 + 0.4 * std::cos(t * 0.7), (i / 120) % 3 == 2 ? 2 : 1});
    }
    return rec;
}

}  // namespace pelorin::bench
