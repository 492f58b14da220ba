#pragma once
// Input the way a user gives it and output the way a player reads it: keys go through the X
// server (xdotool over XTEST) into the window that has the X input focus, and a
// recorded movie's frame is decoded by ffmpeg into RGB pixels.
#include "tests/support/EventLoop.h"

#include <QApplication>
#include <QColor>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#define REQUIRE_XDOTOOL()                                                                       \
    do {                                                                                        \
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())                \
            GTEST_SKIP() << "xdotool is not installed";                                         \
    } while (0)

namespace pelorin::test {

inline bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Gives `window` the X input focus (there is no window manager to do it) and waits until Qt
// knows it is active.
inline bool focusWindow(QWidget* window) {
    window->raise();
    window->activateWindow();
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())});
    return pumpUntil([window] { return QApplication::activeWindow() == window; }, 5000);
}

// Presses and releases `keys` (xdotool names, e.g. "ctrl+comma", "space") in the focused
// window, then lets Qt handle them.
inline bool pressKeys(QWidget* window, const QString& keys) {
    if (!focusWindow(window)) return false;
    const bool sent = xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), keys});
    pumpFor(200);
    return sent;
}

// A click of the X pointer at `at` in `w`, sent through the X server (XTEST) as a user's click:
// it lands on whatever is on screen at that point, not necessarily on `w`.
inline bool clickOnScreen(QWidget* w, QPoint at) {
    const QPoint g = w->mapToGlobal(at);
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(g.x()), QString::number(g.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

struct RgbFrame {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    QColor at(int x, int y) const {
        const size_t i = (size_t(y) * width + x) * 3;
        return QColor(rgb[i], rgb[i + 1], rgb[i + 2]);
    }
};

// The frame at `seconds` of the movie's first video track, decoded by ffmpeg.
inline std::optional<RgbFrame> decodeFrame(const std::string& movie, int width, int height, double seconds) {
    const std::string cmd = "ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + movie +
                            "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    RgbFrame frame{width, height, std::vector<unsigned char>(size_t(width) * height * 3)};
    const size_t got = std::fread(frame.rgb.data(), 1, frame.rgb.size(), pipe);
    ::pclose(pipe);
    if (got != frame.rgb.size()) return std::nullopt;
    return frame;
}

}  // namespace pelorin::test
