#pragma once
// A player over the stub native side, followed into previewReady with a known duration so
// that its zoom editor is attached, and the timeline bar built on it at a known width.
#include "App/app/home/timeline/timeline_bar.h"
#include "App/app/home/timeline/zoom_track.h"
#include "App/app/home/timeline/scrub_area.h"
#include "App/core/preview/player_controller.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/NativeEventStream.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace pelorin::test {

using engine::EncodableList;

struct TimelineWorkflow : app::ChangeNotifier {
    app::PreviewWorkflowState state;
    void set(app::WorkflowPhase phase, std::optional<std::string> session, std::optional<std::string> path) {
        state = {phase, std::move(session), std::move(path), std::nullopt};
        notifyListeners();
    }
};

inline EncodableValue segmentMap(int64_t start, int64_t end) { return emap({{"startMs", start}, {"endMs", end}}); }

class TimelineFixture : public ::testing::Test {
public:
    static constexpr int kTrackWidth = 1000;  // the zoom track and scrub bar: 10 ms a pixel over 10 s
    static constexpr int64_t kDurationMs = 10000;

    NativeStub native;
    NativeEventStream stream{app::kPlayerEventsName, &native.pair.host()};
    std::unique_ptr<app::NativeBridge> bridge;
    TimelineWorkflow workflow;
    std::unique_ptr<app::PlayerController> player;
    std::unique_ptr<app::TimelineBar> bar;
    int closes = 0;

    void start(EncodableList autoSegments, bool withDuration = true) {
        native.answers["getZoomSegments"] = Answer::of(autoSegments);
        native.answers["getManualZoomSegments"] = Answer::of(EncodableList{});
        native.answers["saveManualZoomSegments"] = Answer::of(EncodableValue(true));
        bridge = std::make_unique<app::NativeBridge>(native.uiMessenger());
        player = std::make_unique<app::PlayerController>(*bridge);
        waitComes([&] { return stream.listening(); }, "the player events' listener");
        player->bindWorkflow(&workflow, [this] { return workflow.state; });
        workflow.set(app::WorkflowPhase::previewLoading, "rec_1", "/r.mov");
        workflow.set(app::WorkflowPhase::previewReady, "rec_1", "/r.mov");
        bar = std::make_unique<app::TimelineBar>(*player, [this] { ++closes; });
        bar->resize(kTrackWidth + 24, 220);
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        bar->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));
        if (withDuration) {
            tick(0);
            waitComes([&] { return player->zoomEditor() && !native.callsOf("previewSetZoomSegments").empty(); },
                      "the zoom editor and its first segments");
            pumpFor(20);
        }
        ASSERT_EQ(scrub()->width(), kTrackWidth);
    }
    void TearDown() override {
        bar.reset();
        player.reset();
        // The player lets its zoom editor go later: gone now, a load still waiting on this
        // fixture's bridge stops instead of resuming once the bridge is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void tick(int64_t position, int64_t duration = kDurationMs) {
        QSignalSpy seen(bridge.get(), &app::NativeBridge::playerEvent);
        stream.send(emap({{"type", "playerTick"}, {"positionMs", position}, {"durationMs", duration}, {"sessionId", "rec_1"}}));
        waitComes([&] { return seen.size() == 1; }, "the player tick's delivery");
    }

    app::VideoTimeline* timeline() const { return bar->timeline(); }
    app::ZoomTrack* track() const { return timeline()->zoomTrack(); }
    app::ScrubArea* scrub() const { return timeline()->scrubArea(); }
    app::ZoomEditorController& editor() const { return *player->zoomEditor(); }
    template <class T = QWidget>
    T* named(const char* name) const {
        return bar->findChild<T*>(name);
    }

    static QPoint at(int x, int y = 19) { return {x, y}; }
    // A held-button move, as a drag delivers it.
    static void moveHeld(QWidget* w, QPoint pos, Qt::KeyboardModifiers mods = {}) {
        QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(w, &e);
    }
    static void drag(QWidget* w, int fromX, int toX, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(w, Qt::LeftButton, mods, at(fromX));
        const int steps = 4;
        for (int i = 1; i <= steps; ++i) moveHeld(w, at(fromX + (toX - fromX) * i / steps), mods);
        QTest::mouseRelease(w, Qt::LeftButton, mods, at(toX));
    }
    static void click(QWidget* w, int x, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(w, Qt::LeftButton, mods, at(x));
    }
    // The arguments of the last call of `method`, as a map.
    EncodableValue lastArgs(const std::string& method) const {
        auto calls = native.callsOf(method);
        return calls.empty() ? EncodableValue() : calls.back().arguments;
    }
};

}  // namespace pelorin::test
