// Preview screen benchmark: a 1080p60 recording with sound, cursor sidecar and zoom segments
// plays in the home screen's preview area (the preview panel with its native view, the play
// control and the timeline bar with scrub bar and zoom track, driven by the real player
// controller over the real native side in this process). Reports, during playback, the UI
// thread's CPU (share of one core) and its longest stall (the largest gap of a 1 ms timer),
// the time from a drag on the scrub bar to the frame of the drag's end painted in the preview,
// and the same for a single tap (one seek).
#include "bench/bench_support.h"
#include "bench/preview_support.h"
#include "App/app/home/home_ui_state.h"
#include "App/app/home/preview/inline_preview.h"
#include "App/app/home/preview/inline_preview_panel.h"
#include "App/app/home/preview/preview_overlay_controls.h"
#include "App/app/home/timeline/scrub_area.h"
#include "App/app/home/timeline/timeline_bar.h"
#include "App/app/home/timeline/video_timeline.h"
#include "App/app/infrastructure/native/platform_views.h"
#include "App/core/bridges/native_bridge.h"
#include "App/core/preview/player_controller.h"
#include "Engine/AppHost.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/MainWindow.h"
#include "Runner/Preview/InlinePreviewView.h"
#include "Runner/Preview/PreviewSlots.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::app;

using namespace pelorin::bench;

namespace {

constexpr const char* kSession = "bench_ui";

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs the event loop for `ms`, sleeping when there is nothing to do (a busy pump would count
// as the UI thread's CPU).
void pumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

engine::AppHost*& liveHost() {
    static engine::AppHost* host = nullptr;
    return host;
}
void captureHost(engine::AppHost* host) { liveHost() = host; }

// The recording workflow as far as the preview needs it.
struct Workflow : ChangeNotifier {
    PreviewWorkflowState state;
    void set(WorkflowPhase phase) {
        state.phase = phase;
        notifyListeners();
    }
};

// Notes when a frame of the wanted time is painted by the preview's picture widget.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* picture, media::Player* player) : player_(player) { picture->installEventFilter(this); }
    void expect(double seconds) {
        wanted_ = seconds;
        paintedAt_ = -1;
        clock_.start();
    }
    double paintedAfterMs() const { return paintedAt_; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && paintedAt_ < 0 && wanted_ >= 0 &&
            std::abs(player_->displayedFrameTime() - wanted_) <= 1.0 / 60 + 1e-3)
            paintedAt_ = clock_.nsecsElapsed() / 1e6;
        return false;
    }

private:
    media::Player* player_;
    QElapsedTimer clock_;
    double wanted_ = -1, paintedAt_ = -1;
};

void moveWithButton(QWidget* w, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
}

void mouse(QWidget* w, QEvent::Type type, QPoint p) {
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
    const int playMs = argc > 2 ? std::atoi(argv[2]) : 5000;  // each of the two stretches
    const std::string dir = "/tmp/pelorin-preview-ui-bench";
    std::filesystem::create_directories(dir);
    // Named for its keyframe interval, so a movie kept from a run with other settings is not reused.
    const std::string movie = dir + "/take-g60.mov";
    if (!std::filesystem::exists(movie)) {
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                                 " -c:v libx264 -preset superfast -crf 23 -g 60 -bf 0 -pix_fmt yuv420p -c:a aac '" +
                                 movie + "'";
        if (std::system(make.c_str()) != 0) return 1;
        CursorSidecar::write(CursorSidecar::sidecarPath(movie), movingPointer(seconds));
    }
    std::filesystem::remove(std::filesystem::path(movie).replace_extension(".zoom.manual.json"));

    // The native side in process, and the UI's controllers over it.
    engine::EngineLaunchOptions options;
    options.appEntry = &captureHost;
    auto window = std::make_unique<MainWindow>(options);
    if (!spinUntil([] { return liveHost() != nullptr; }, 10000)) return std::printf("no engine host\n"), 1;
    PlatformViews::install(liveHost());
    NativeBridge bridge(liveHost()->messenger());
    PlayerController player(bridge);
    Workflow workflow;
    workflow.state = {WorkflowPhase::openingPreview, kSession, movie, std::nullopt};
    player.bindWorkflow(&workflow, [&] { return workflow.state; });
    HomeUiState uiState;

    // The preview area as the home screen lays it out: the panel under the play control, the
    // timeline bar below.
    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    InlinePreviewPanel* panel = nullptr;
    PreviewWithOverlayControls* controls = nullptr;
    auto panelParams = [&] {
        const bool ready = workflow.state.phase == WorkflowPhase::previewReady;
        return InlinePreviewPanel::Params{QString::fromStdString(movie),
                                          [&] {
                                              workflow.set(WorkflowPhase::previewLoading);
                                              bridge.previewOpen(kSession, movie).detach();
                                          },
                                          !ready, ready, [] {}};
    };
    auto controlParams = [&] {
        const bool live = workflow.state.phase == WorkflowPhase::previewReady && !player.errorMessage();
        return PreviewWithOverlayControls::Params{player.isPlaying(), live, live,
                                                  [&](bool play) { (play ? player.play() : player.pause()).detach(); }};
    };
    panel = new InlinePreviewPanel(player, &uiState, {}, panelParams());
    controls = new PreviewWithOverlayControls(panel, controlParams());
    column->addWidget(controls, 1);
    auto* bar = new TimelineBar(player, [] {});
    column->addWidget(bar);
    QObject::connect(&player, &PlayerController::changed, controls, [&] { controls->setParams(controlParams()); });
    QObject::connect(&bridge, &NativeBridge::workflowEvent, [&](const ChannelEvent& e) {
        if (e.text("type") == "previewReady" && e.text("sessionId") == kSession) {
            workflow.set(WorkflowPhase::previewReady);
            panel->setParams(panelParams());
            controls->setParams(controlParams());
        }
    });
    screen.setGeometry(0, 0, 1600, 1000);
    QCursor::setPos(1910, 1070);
    screen.show();

    if (!spinUntil([&] { return workflow.state.phase == WorkflowPhase::previewReady; }, 20000))
        return std::printf("the preview did not open\n"), 1;
    InlinePreviewView* view = PreviewSlots::currentPreviewView();
    if (!view) return std::printf("no native preview view\n"), 1;
    CompositionParams params = previewComposition();
    params.zoomFactor = 1.8;
    params.zoomSegments = std::vector<ZoomTimelineSegment>{{2000, 5000}, {7000, 10000}};
    view->updateComposition(params, "externalUpdate", true, {});
    player.seekTo(0).detach();
    if (!spinUntil([&] { return player.hasDuration() && player.zoomEditor(); }, 10000))
        return std::printf("no duration\n"), 1;
    player.pause().detach();
    spinUntil([&] { return !player.isPlaying(); }, 3000);
    player.seekTo(0).detach();
    pumpFor(500);

    // Playback: the UI thread's CPU over one stretch, then its longest stall over the next (the
    // 1 ms timer that finds the stalls costs CPU of its own).
    media::Player* native = view->player();
    const int64_t shownBefore = native->shownFrames(), lateBefore = native->lateFrames();
    int ticks = 0;
    auto tickCount = QObject::connect(&player, &PlayerController::changed, [&] { ++ticks; });
    QElapsedTimer wall;
    player.play().detach();
    spinUntil([&] { return player.isPlaying(); }, 3000);
    const double cpuBefore = threadCpuSeconds();
    wall.start();
    pumpFor(playMs);
    const double cpuShare = (threadCpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
    StallMeter stalls;
    stalls.start();
    pumpFor(playMs);
    const double longestStall = stalls.stopMs();
    const double played = wall.nsecsElapsed() / 1e9;
    QObject::disconnect(tickCount);
    const int64_t shown = native->shownFrames() - shownBefore, late = native->lateFrames() - lateBefore;
    player.pause().detach();
    spinUntil([&] { return !player.isPlaying(); }, 3000);
    pumpFor(300);

    // Scrub drags: press, five moves 16 ms apart, and the time from the last move to the
    // painted frame of that position.
    ScrubArea* scrub = bar->timeline()->scrubArea();
    PaintWatch watch(native->videoWidget(), native);
    std::vector<double> dragMs;
    int missed = 0;
    const int y = scrub->height() / 2, w = scrub->width();
    for (int i = 0; i < 15; ++i) {
        const int from = w * (5 + (i * 37) % 80) / 100;
        const int to = std::clamp(from + (i % 2 ? 1 : -1) * w / 10, 2, w - 2);
        mouse(scrub, QEvent::MouseButtonPress, {from, y});
        for (int k = 1; k <= 5; ++k) {
            const int x = from + (to - from) * k / 5;
            if (k == 5) watch.expect(std::llround(double(x) / w * player.durationMs()) / 1000.0);
            moveWithButton(scrub, {x, y});
            if (k < 5) pumpFor(16);
        }
        if (waitUntil([&] { return watch.paintedAfterMs() >= 0; }, 3000)) dragMs.push_back(watch.paintedAfterMs());
        else ++missed;
        mouse(scrub, QEvent::MouseButtonRelease, {to, y});
        pumpFor(200);
    }

    // Taps: one seek each, from the press to the painted frame of that position.
    std::vector<double> tapMs;
    for (int i = 0; i < 10; ++i) {
        const int x = w * (7 + (i * 53) % 86) / 100;
        watch.expect(std::llround(double(x) / w * player.durationMs()) / 1000.0);
        mouse(scrub, QEvent::MouseButtonPress, {x, y});
        mouse(scrub, QEvent::MouseButtonRelease, {x, y});
        if (waitUntil([&] { return watch.paintedAfterMs() >= 0; }, 3000)) tapMs.push_back(watch.paintedAfterMs());
        else ++missed;
        pumpFor(200);
    }

    std::printf("played %.2f s: UI thread CPU %.1f %% of one core, longest stall %.1f ms, ticks %d, pictures shown %lld, late %lld\n",
                played, cpuShare * 100, longestStall, ticks, (long long)shown, (long long)late);
    std::printf("scrub drag to painted frame ms: median %.1f max %.1f (n=%zu, missed %d)\n", median(dragMs),
                dragMs.empty() ? 0 : *std::max_element(dragMs.begin(), dragMs.end()), dragMs.size(), missed);
    std::printf("scrub tap to painted frame ms: median %.1f max %.1f (n=%zu)\n", median(tapMs),
                tapMs.empty() ? 0 : *std::max_element(tapMs.begin(), tapMs.end()), tapMs.size());
    std::fflush(stdout);
    // The process ends here; the engine's windows and threads go with it.
    std::_Exit(0);
}
