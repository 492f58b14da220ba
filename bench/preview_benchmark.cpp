// Preview playback benchmark: a 1080p60 recording with sound, cursor sidecar and zoom segments
// plays in the inline preview at a 1440-pixel canvas (shown under the private Xvfb, sound into
// the private PulseAudio). Reports late (skipped) pictures per minute, seek-to-picture latency,
// the time to apply a composition change, and CPU per played second against ffmpeg decoding and
// scaling the same movie to the same size in the same run; then the main thread's longest stall
// while opening the movie with a 1-hour cursor sidecar, and while closing a preview of it and of
// an 8192x8192 movie.
#include "bench/bench_support.h"
#include "bench/preview_support.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/InlinePreviewViewFactory.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace pelorin;

using namespace pelorin::bench;

namespace {

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const std::string dir = "/tmp/pelorin-preview-bench";
    std::filesystem::create_directories(dir);
    // Named for its keyframe interval, so a movie kept from a run with other settings is not reused.
    const std::string movie = dir + "/take-g60.mov";
    // A movie is made under another name and renamed once whole, so an interrupted run leaves
    // nothing that a later run would take for the movie.
    auto makeMovie = [&](const std::string& path, const std::string& ffmpegInputAndCodec) {
        const std::string partial = dir + "/partial-" + std::filesystem::path(path).filename().string();
        const std::string make = "ffmpeg -v error -y " + ffmpegInputAndCodec + " '" + partial + "'";
        if (std::system(make.c_str()) != 0) return false;
        std::filesystem::rename(partial, path);
        return true;
    };
    if (!std::filesystem::exists(movie)) {
        if (!makeMovie(movie, "-f lavfi -i testsrc2=size=1920x1080:rate=60 -f lavfi -i "
                              "sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                              " -c:v libx264 -preset superfast -crf 23 -g 60 -bf 0 -pix_fmt yuv420p -c:a aac"))
            return 1;
        CursorSidecar::write(CursorSidecar::sidecarPath(movie), movingPointer(seconds));
    }

    // ffmpeg decoding and scaling the same movie to the preview's size.
    const double ffBefore = cpuSeconds(RUSAGE_CHILDREN);
    const std::string ff = "ffmpeg -v error -i '" + movie + "' -vf scale=1440:810 -f null -";
    if (std::system(ff.c_str()) != 0) return 1;
    const double ffCpuPerSecond = (cpuSeconds(RUSAGE_CHILDREN) - ffBefore) / seconds;

    InlinePreviewViewFactory factory(nullptr);
    std::unique_ptr<InlinePreviewView> view(factory.makePreviewView(1, engine::EncodableValue()));
    view->resize(1440, 810);
    view->show();
    bool ready = false;
    watchPreviewReady(*view, ready);
    CompositionParams params = previewComposition();
    params.zoomFactor = 1.8;
    params.zoomSegments = std::vector<ZoomTimelineSegment>{{2000, 6000}, {9000, 14000}};
    view->updateComposition(params, "externalUpdate", false, {});
    view->open(movie, "bench");
    if (!spinUntil([&] { return ready; }, 15000)) {
        std::printf("preview not ready\n");
        return 1;
    }
    auto* player = view->player();
    const auto profile = *view->currentPreviewProfile();

    // Playback from the start to the end.
    view->pause();
    view->seek(0);
    pumpFor(300);
    const int64_t lateBefore = player->lateFrames(), shownBefore = player->shownFrames();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    bool completed = false;
    view->setPlayerEventSink([&](const engine::EncodableMap& e) {
        for (const auto& [k, v] : e)
            if (k.asString() && *k.asString() == "state" && v.asString() && *v.asString() == "completed") completed = true;
    });
    view->play();
    waitUntil([&] { return completed; }, int(seconds * 1000) + 8000);
    const double played = wall.elapsed() / 1000.0;
    const double cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / played;
    const int64_t late = player->lateFrames() - lateBefore, shown = player->shownFrames() - shownBefore;

    // Seek latency: from the call to the composed picture of that time on screen.
    std::vector<double> seekMs;
    for (int i = 0; i < 15; ++i) {
        const int64_t ms = int64_t((i * 7919) % int(seconds * 1000 - 500)) / 50 * 50;
        QElapsedTimer t;
        t.start();
        view->seek(ms);
        const double target = std::floor(ms / 1000.0 * 60 + 1e-9) / 60;
        if (waitUntil([&] { return std::abs(player->displayedFrameTime() - target) < 1e-3; }, 3000))
            seekMs.push_back(t.nsecsElapsed() / 1e6);
    }

    // Composition changes: light (corner radius) and full rebuild (padding) until the new picture shows.
    std::vector<double> lightMs, rebuildMs;
    for (int i = 0; i < 10; ++i) {
        for (bool rebuild : {false, true}) {
            auto next = *view->currentCompositionParams();
            if (rebuild) next.padding = 40 + (i % 2 ? 20 : 0) + 1;
            else next.cornerRadius = 10 + i;
            const auto before = player->videoWidget()->frame();
            QElapsedTimer t;
            t.start();
            view->updateComposition(next, "externalUpdate", true, {});
            spinUntil([&] { return player->videoWidget()->frame() != before; }, 2000);
            (rebuild ? rebuildMs : lightMs).push_back(t.nsecsElapsed() / 1e6);
        }
    }

    // Opening the same movie with a 1-hour cursor sidecar: the main thread's longest stall until
    // the preview is ready with its cursor.
    const std::string hourMovie = dir + "/take-g60-hour.mov";
    if (!std::filesystem::exists(hourMovie)) {
        const std::string partial = dir + "/partial-take-g60-hour.mov";
        std::filesystem::copy_file(movie, partial, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(partial, hourMovie);
        CursorSidecar::write(CursorSidecar::sidecarPath(hourMovie), movingPointer(3600));
    }
    // The same open with the movie's own 20-second sidecar is the compared figure.
    StallMeter meter;
    auto openStall = [&](const std::string& path, const std::string& session, double& wallMs) {
        ready = false;
        meter.start();
        QElapsedTimer opening;
        opening.start();
        view->open(path, session);
        view->pause();  // no playback work in the window: the open alone
        const bool ok = spinUntil([&] { return ready && view->cursorLoaded(); }, 30000);
        wallMs = opening.nsecsElapsed() / 1e6;
        const double stall = meter.stopMs();
        return ok ? stall : -1.0;
    };
    double shortOpenMs = 0, hourOpenMs = 0;
    const double shortStallMs = openStall(movie, "bench-short", shortOpenMs);
    const double hourStallMs = openStall(hourMovie, "bench-hour", hourOpenMs);
    const bool hourReady = hourStallMs >= 0;

    // Closing: the main thread's longest stall from the close until 300 ms after it, for this
    // movie and for an 8192x8192 one.
    auto closeStall = [&](InlinePreviewView& v) {
        v.play();
        pumpFor(300);
        meter.start();
        v.teardown("uiRequest");
        pumpFor(300);
        return meter.stopMs();
    };
    const double closeMs = closeStall(*view);
    const std::string hugeMovie = dir + "/huge.mov";
    if (!std::filesystem::exists(hugeMovie) &&
        !makeMovie(hugeMovie, "-f lavfi -i testsrc2=size=8192x8192:rate=10 -t 2 -c:v libx264 -preset ultrafast "
                              "-pix_fmt yuv420p"))
        return 1;
    std::unique_ptr<InlinePreviewView> huge(factory.makePreviewView(2, engine::EncodableValue()));
    huge->resize(1440, 810);
    huge->show();
    ready = false;
    huge->setWorkflowEventSink([&](const engine::EncodableMap& e) {
        for (const auto& [k, v] : e)
            if (k.asString() && *k.asString() == "type" && v.asString() && *v.asString() == "previewReady") ready = true;
    });
    huge->updateComposition(params, "externalUpdate", false, {});
    huge->open(hugeMovie, "bench-huge");
    const bool hugeReady = spinUntil([&] { return ready; }, 30000);
    const double hugeCloseMs = hugeReady ? closeStall(*huge) : 0;

    std::printf("canvas %gx%g fps %d, played %.2f s\n", profile.canvasRenderWidth, profile.canvasRenderHeight,
                profile.fps, played);
    std::printf("pictures shown %lld, late %lld (%.3f %%), late per minute %.1f\n", (long long)shown, (long long)late,
                shown + late ? 100.0 * late / double(shown + late) : 0.0, late * 60.0 / played);
    std::printf("seek to picture ms: median %.1f max %.1f (n=%zu)\n", median(seekMs),
                seekMs.empty() ? 0 : *std::max_element(seekMs.begin(), seekMs.end()), seekMs.size());
    std::printf("light change ms: median %.1f; rebuild ms: median %.1f\n", median(lightMs), median(rebuildMs));
    std::printf("CPU s per played s: preview %.3f, ffmpeg decode+scale %.3f, ratio %.2f\n", cpuPerSecond,
                ffCpuPerSecond, cpuPerSecond / ffCpuPerSecond);
    std::printf("open, longest main-thread stall: 1-hour cursor sidecar %.1f ms (%s in %.0f ms), "
                "20-second sidecar %.1f ms (ready in %.0f ms)\n",
                hourStallMs, hourReady ? "ready" : "NOT ready", hourOpenMs, shortStallMs, shortOpenMs);
    std::printf("close: longest main-thread stall %.1f ms (1080p), %.1f ms (8192x8192%s)\n", closeMs, hugeCloseMs,
                hugeReady ? "" : ", NOT ready");
    huge.reset();
    view.reset();
    return 0;
}
