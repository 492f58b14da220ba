// A real short recording previewed through the screens with the real native side in process:
// the panel mounts the native preview view, the preview opens and reports ready, the play
// button plays and pauses, a tap on the scrub bar seeks, and a zoom segment drawn on the zoom
// track lands in the recording's manual zoom file; deleting and undoing rewrite it.
#include "App/app/home/preview/inline_preview.h"
#include "App/app/home/preview/inline_preview_panel.h"
#include "App/app/home/preview/preview_overlay_controls.h"
#include "App/app/home/timeline/scrub_area.h"
#include "App/app/home/timeline/timeline_bar.h"
#include "App/app/home/timeline/zoom_track.h"
#include "App/app/infrastructure/native/platform_views.h"
#include "Engine/AppHost.h"
#include "Runner/MainWindow.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::app;
using namespace pelorin::test;

namespace {

engine::AppHost*& liveHost() {
    static engine::AppHost* host = nullptr;
    return host;
}
void captureHost(engine::AppHost* host) { liveHost() = host; }

// A 3 s movie at 30 frames a second, 320 x 180, without sound and without a cursor sidecar.
std::string makeMovie() {
    const std::string path = tempFile("editviews", "preview_e2e.mp4");
    std::filesystem::remove(path);
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30 -t 3 -c:v libx264 "
                            "-preset ultrafast -pix_fmt yuv420p -g 15 '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// The recording workflow as far as the preview needs it: opening, loading, ready.
struct PreviewWorkflow : ChangeNotifier {
    PreviewWorkflowState state;
    void set(WorkflowPhase phase) {
        state.phase = phase;
        notifyListeners();
    }
};

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
}

size_t manualCount(const std::string& sidecar) {
    auto j = readJson(sidecar);
    if (!j.is_object() || !j.contains("segments")) return size_t(-1);
    return j["segments"].size();
}

class PreviewEndToEnd : public ::testing::Test {
public:
    std::string movie;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<NativeBridge> bridge;
    std::unique_ptr<PlayerController> player;
    PreviewWorkflow workflow;
    HomeUiState uiState;
    std::unique_ptr<QWidget> screen;
    InlinePreviewPanel* panel = nullptr;
    PreviewWithOverlayControls* controls = nullptr;
    TimelineBar* bar = nullptr;

    void SetUp() override {
        movie = makeMovie();
        ASSERT_FALSE(movie.empty()) << "ffmpeg could not make the movie";
        std::filesystem::remove(std::filesystem::path(movie).replace_extension(".zoom.manual.json"));
        engine::EngineLaunchOptions options;
        options.appEntry = &captureHost;
        liveHost() = nullptr;
        window = std::make_unique<MainWindow>(options);
        ASSERT_TRUE(pumpUntil([] { return liveHost() != nullptr; }));
        PlatformViews::install(liveHost());
        bridge = std::make_unique<NativeBridge>(liveHost()->messenger());
        player = std::make_unique<PlayerController>(*bridge);
        workflow.state = {WorkflowPhase::openingPreview, "e2e_1", movie, std::nullopt};
        player->bindWorkflow(&workflow, [this] { return workflow.state; });
        QObject::connect(bridge.get(), &NativeBridge::workflowEvent, [this](const ChannelEvent& e) {
            if (e.text("type") == "previewReady" && e.text("sessionId") == "e2e_1") {
                workflow.set(WorkflowPhase::previewReady);
                refresh();
            }
        });
        buildScreen();
    }
    void TearDown() override {
        screen.reset();
        pumpFor(50);
        player.reset();
        bridge.reset();
        PlatformViews::install(nullptr);
        window.reset();
    }

    bool ready() const { return workflow.state.phase == WorkflowPhase::previewReady; }
    void refresh() {
        panel->setParams(panelParams());
        controls->setParams(controlParams());
    }
    InlinePreviewPanel::Params panelParams() {
        const bool loading = !ready();
        return {QString::fromStdString(movie),
                [this] {
                    workflow.set(WorkflowPhase::previewLoading);
                    bridge->previewOpen("e2e_1", movie).detach();
                },
                loading, ready(), [] {}};
    }
    PreviewWithOverlayControls::Params controlParams() {
        const bool live = ready() && !player->errorMessage();
        return {player->isPlaying(), live, live, [this](bool play) { (play ? player->play() : player->pause()).detach(); }};
    }
    void buildScreen() {
        screen = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(screen.get());
        panel = new InlinePreviewPanel(*player, &uiState, {}, panelParams());
        controls = new PreviewWithOverlayControls(panel, controlParams());
        column->addWidget(controls, 1);
        bar = new TimelineBar(*player, [] {});
        column->addWidget(bar);
        QObject::connect(player.get(), &PlayerController::changed, controls, [this] { controls->setParams(controlParams()); });
        screen->setGeometry(0, 0, 1024, 640);
        // The real pointer stays off the window: a hover over the scrub bar would peek.
        QCursor::setPos(1900, 1060);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    ZoomTrack* track() const { return bar->timeline()->zoomTrack(); }
    std::string sidecar() const { return std::filesystem::path(movie).replace_extension(".zoom.manual.json"); }
    static void dragOn(QWidget* w, int fromX, int toX) {
        const int y = w->height() / 2;
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(fromX, y));
        for (int i = 1; i <= 4; ++i) {
            const QPoint p(fromX + (toX - fromX) * i / 4, y);
            QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(w, &move);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(toX, y));
    }
};

TEST_F(PreviewEndToEnd, ARealRecordingPlaysSeeksAndTakesAZoomSegment) {
    ASSERT_TRUE(pumpUntil([&] { return ready(); }, 15000)) << "the native preview never reported ready";
    EXPECT_FALSE(panel->showsErrorView());
    ASSERT_TRUE(panel->host() && panel->host()->nativeView());
    ASSERT_TRUE(pumpUntil([&] { return panel->coverOpacity() == 0.0; }, 2000));

    // The duration comes with the first tick (a seek makes one); the editor attaches.
    player->seekTo(0).detach();
    ASSERT_TRUE(pumpUntil([&] { return player->hasDuration() && player->zoomEditor(); }, 10000));
    EXPECT_NEAR(double(player->durationMs()), 3000.0, 100.0);

    // The preview starts playing when it opens: the button pauses it, then plays from the start.
    auto* button = controls->button();
    auto press = [&] {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, PlayPauseButton::kDiameter / 2 + 12));
    };
    if (player->isPlaying()) {
        press();
        ASSERT_TRUE(pumpUntil([&] { return !player->isPlaying(); }, 5000));
    }
    player->seekTo(0).detach();
    press();
    ASSERT_TRUE(pumpUntil([&] { return player->isPlaying(); }, 5000));
    EXPECT_FALSE(player->isPeeking());
    ASSERT_TRUE(pumpUntil([&] { return player->positionMs() > 300; }, 5000)) << "playback moves the position";
    press();
    ASSERT_TRUE(pumpUntil([&] { return !player->isPlaying(); }, 5000));

    // A tap in the middle of the scrub bar seeks there; the next ticks agree.
    auto* scrub = bar->timeline()->scrubArea();
    QTest::mouseClick(scrub, Qt::LeftButton, {}, QPoint(scrub->width() / 2, 40));
    const int64_t target = player->durationMs() / 2;
    EXPECT_NEAR(double(player->positionMs()), double(target), 5.0);
    pumpFor(300);
    EXPECT_NEAR(double(player->positionMs()), double(target), 60.0);

    // Draw a segment over the second half in "Add one" mode: it is saved beside the movie.
    QTest::mouseClick(bar->findChild<QWidget*>("timeline_add_button"), Qt::LeftButton);
    const int w = track()->width();
    dragOn(track(), w / 2, w * 9 / 10);
    auto& editor = *player->zoomEditor();
    ASSERT_EQ(editor.manualSegments().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return manualCount(sidecar()) == 1; }, 5000)) << sidecar();
    const auto saved = readJson(sidecar())["segments"][0];
    EXPECT_EQ(saved["startMs"].get<int64_t>(), editor.manualSegments()[0].startMs);
    EXPECT_EQ(saved["endMs"].get<int64_t>(), editor.manualSegments()[0].endMs);

    // Delete with the key, then undo with the button: the file follows.
    bar->timeline()->setFocus();
    QTest::keyClick(bar->timeline(), Qt::Key_Delete);
    ASSERT_TRUE(pumpUntil([&] { return manualCount(sidecar()) == 0; }, 5000));
    QTest::mouseClick(bar->findChild<QWidget*>("timeline_undo_button"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return manualCount(sidecar()) == 1; }, 5000));
    EXPECT_FALSE(player->errorMessage());
}

}  // namespace
