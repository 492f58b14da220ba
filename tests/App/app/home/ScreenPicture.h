#pragma once
// The window's picture as the X server holds it, and a wait for it to stop changing (an
// animation ended, a layout settled) in place of a fixed pause.
#include "support/EventLoop.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>

namespace pelorin::test {

// The commonest colour in `box` of `picture`: the ground that text or marks are painted on.
inline QRgb groundColour(const QImage& picture, const QRect& box) {
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ++counts[picture.pixel(x, y)];
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

inline QImage screenPictureOf(QWidget* window) {
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// True while an animation of the application or of one of its widgets runs towards its end
// (one that loops for ever, such as a busy ring, never ends).
inline bool animationRuns() {
    auto running = [](const QObject* owner) {
        for (auto* a : owner->findChildren<QAbstractAnimation*>())
            if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1) return true;
        return false;
    };
    if (running(QCoreApplication::instance())) return true;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (running(w)) return true;
    return false;
}

// Waits until no animation runs and two pictures in a row are the same and returns the last; `take` makes a
// picture (the plain screen picture by default). False in `settled` when it kept changing.
inline QImage settledPicture(QWidget* window, bool* settled = nullptr, std::function<QImage()> take = {},
                             int timeoutMs = kMinuteMs) {
    if (!take) take = [window] { return screenPictureOf(window); };
    QImage last = take();
    const bool same = pumpUntil(
        [&] {
            if (animationRuns()) return false;
            QImage now = take();
            const bool unchanged = now == last;
            last = std::move(now);
            return unchanged;
        },
        timeoutMs);
    if (settled) *settled = same;
    return last;
}

}  // namespace pelorin::test
