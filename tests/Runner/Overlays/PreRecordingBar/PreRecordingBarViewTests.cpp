/*
 * Checks the bar's view without its controller: a test applies a state map and reads back what the
 * buttons show. Most tests apply several states to one view, so they also check that a new state
 * clears what the previous one left behind. Button clicks are followed to the view's single action
 * callback. The last test leaves the view aside and draws the overlay symbols themselves, looking
 * at their pixels.
 */
#include "Runner/Overlays/BusySpinner.h"
#include "Runner/Overlays/OverlayIcons.h"
#include "Runner/Overlays/OverlayTestSupport.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarView.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using engine::EncodableMap;

struct Look {
    bool sourcesEnabled;
    bool closeEnabled;
    const char* recordSymbol;  // "" for no image
    bool recordEnabled;
    // The value "any" skips the tint check, for the phases where the button has no image to tint.
    const char* recordTint;    // "accent", "secondary" or "red"
    bool spinner;
};

TEST(PreRecordingBarView, EachPhaseHasItsLook) {
    PreRecordingBarView view;
    // Turns a colour into a name so that a failure prints readable text. A colour that matches
    // none of the three gives "other", which no row expects.
    auto tintName = [&](const QColor& c) {
        if (c == view.accentTint()) return "accent";
        if (c == view.secondaryTint()) return "secondary";
        if (c == QColor(255, 59, 48)) return "red";
        return "other";
    };
    struct Case { const char* why; std::optional<int> phase; Look look; };
    // Sources stay enabled in finalizing and preview ready although recording is not possible yet,
    // but not while exporting. An unknown phase such as 42 blocks recording and leaves the rest
    // usable.
    const Case cases[] = {
        {"idle", 0, {true, true, "record.circle", true, "accent", false}},
        {"no phase looks idle", std::nullopt, {true, true, "record.circle", true, "accent", false}},
        {"starting", 1, {false, false, "", false, "any", true}},
        {"recording", 2, {false, true, "stop.circle.fill", true, "red", false}},
        {"stopping", 3, {false, false, "", false, "any", true}},
        {"finalizing", 4, {true, true, "record.circle", false, "secondary", false}},
        {"preview ready", 7, {true, true, "record.circle", false, "secondary", false}},
        {"exporting", 9, {false, true, "record.circle", false, "secondary", false}},
        {"an unknown phase", 42, {true, true, "record.circle", false, "secondary", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EncodableMap state;
        // Without a phase the key is left out altogether, which is not the same input as phase 0
        // but must look the same.
        if (c.phase) state.emplace_back("phase", *c.phase);
        // One view goes through all phases in turn, so the spinner of starting, for example, has
        // to stop again for recording.
        view.apply(state);
        for (BarButton* b : {view.displayButton, view.windowButton, view.areaButton, view.cameraButton, view.micButton,
                             view.systemAudioButton})
            EXPECT_EQ(b->isEnabled(), c.look.sourcesEnabled) << b->objectName().toStdString();
        EXPECT_EQ(view.closeButton->isEnabled(), c.look.closeEnabled);
        EXPECT_EQ(view.recordButton->symbol().toStdString(), c.look.recordSymbol);
        EXPECT_EQ(view.recordButton->isEnabled(), c.look.recordEnabled);
        if (std::string(c.look.recordTint) != "any") { EXPECT_STREQ(tintName(view.recordButton->tint()), c.look.recordTint); }
        EXPECT_EQ(view.recordSpinner->isAnimating(), c.look.spinner);
    }
}

TEST(PreRecordingBarView, TintsFollowTheTargetModeCameraAndAudio) {
    PreRecordingBarView view;
    struct Case { const char* why; EncodableMap state; bool display, window, area, camera, mic, system; };
    // The flags say which buttons carry the accent tint. A missing or mistyped mode falls back to
    // display, while modes 4 and 5 mark no target at all. A camera counts only if its id is
    // neither empty nor "__none__".
    const Case cases[] = {
        {"no target mode is display", {}, true, false, false, false, false, false},
        {"single window", {{"targetMode", 2}}, false, true, false, false, false, false},
        {"area", {{"targetMode", 3}}, false, false, true, false, false, false},
        {"mouse at start marks none", {{"targetMode", 4}}, false, false, false, false, false, false},
        {"follow mouse marks none", {{"targetMode", 5}}, false, false, false, false, false, false},
        {"a camera", {{"selectedCamId", "cam-a"}}, true, false, false, true, false, false},
        {"no camera by name", {{"selectedCamId", "__none__"}}, true, false, false, false, false, false},
        {"no camera by an empty id", {{"selectedCamId", ""}}, true, false, false, false, false, false},
        {"microphone and system audio", {{"micEnabled", true}, {"systemAudioEnabled", true}}, true, false, false, false, true, true},
        {"a mode of the wrong type counts as absent", {{"targetMode", "2"}}, true, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each state stands alone: a key left out counts as absent and does not keep the value
        // from the row before.
        view.apply(c.state);
        auto accent = [&](BarButton* b) { return b->tint() == view.accentTint(); };
        EXPECT_EQ(accent(view.displayButton), c.display);
        EXPECT_EQ(accent(view.windowButton), c.window);
        EXPECT_EQ(accent(view.areaButton), c.area);
        EXPECT_EQ(accent(view.cameraButton), c.camera);
        EXPECT_EQ(accent(view.micButton), c.mic);
        EXPECT_EQ(accent(view.systemAudioButton), c.system);
    }
}

TEST(PreRecordingBarView, AnAvailableUpdateShowsAndBouncesItsButton) {
    PreRecordingBarView view;
    // The view is never shown here, so isVisible() would be false for every button. isHidden()
    // tells whether the button itself was hidden.
    EXPECT_TRUE(view.updateButton->isHidden());
    view.apply({{"updateAvailable", true}});
    EXPECT_FALSE(view.updateButton->isHidden());
    EXPECT_TRUE(view.bouncing());
    EXPECT_EQ(view.bounceRuns(), 1) << "bounces at once";
    // Kept to compare later: a second timer for the same state would make the button bounce twice
    // as often.
    const QTimer* timer = view.updateAnimationTimer();
    EXPECT_EQ(timer->interval(), 3500);
    view.apply({{"updateAvailable", true}});
    EXPECT_EQ(view.updateAnimationTimer(), timer) << "the same state keeps the one timer";
    EXPECT_EQ(view.bounceRuns(), 1);
    view.apply({{"updateAvailable", false}});
    EXPECT_TRUE(view.updateButton->isHidden());
    EXPECT_FALSE(view.bouncing());
    // Withdrawing the update has to stop a bounce that is under way and put the button back at
    // height 0, or it would reappear shifted.
    EXPECT_FALSE(view.bounceRunning());
    EXPECT_EQ(view.updateButton->lift(), 0);
}

TEST(PreRecordingBarView, ButtonsReportTheirActions) {
    REQUIRE_DISPLAY();
    PreRecordingBarView view;
    std::vector<std::string> actions;
    view.onAction = [&](const std::string& a, const std::optional<EncodableMap>& payload) {
        // The view sends no payload with its own clicks.
        EXPECT_FALSE(payload);
        actions.push_back(a);
    };
    // No phase gives the idle look, in which the source, close and record buttons are enabled and
    // can be clicked. The update flag brings in the update button as well.
    view.apply({{"updateAvailable", true}});
    for (BarButton* b : {view.closeButton, view.displayButton, view.windowButton, view.areaButton, view.cameraButton,
                         view.micButton, view.systemAudioButton, view.updateButton, view.recordButton})
        b->click();
    EXPECT_EQ(actions, (std::vector<std::string>{"closeTapped", "displayTapped", "windowTapped", "areaTapped",
                                                 "cameraTapped", "micTapped", "systemAudioTapped", "updateTapped",
                                                 "recordTapped"}));
}

TEST(PreRecordingBarView, EveryButtonHasASpokenNameNotItsSymbol) {
    PreRecordingBarView view;
    // Phases 0 and 2 give the record button different symbols, so its spoken name is checked with
    // both.
    for (const auto& state : {EncodableMap{{"phase", 0}}, EncodableMap{{"phase", 2}}})
        for (BarButton* b : {view.closeButton, view.displayButton, view.windowButton, view.areaButton,
                             view.cameraButton, view.micButton, view.systemAudioButton, view.updateButton,
                             view.recordButton}) {
            view.apply(state);
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_FALSE(b->accessibleName().isEmpty());
            EXPECT_NE(b->accessibleName(), b->symbol());
        }
    EXPECT_EQ(view.closeButton->accessibleName(), "Close");
}

TEST(OverlayIcons, EverySymbolOfTheBarAndPopoverHasAnIcon) {
    for (const char* s : {"xmark", "display", "macwindow", "rectangle.dashed", "video", "mic", "speaker.wave.2",
                          "record.circle", "stop.circle.fill", "arrow.up.circle", "arrow.clockwise", "checkmark",
                          "checkmark.circle.fill", "circle", "nosign"}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(hasOverlayIcon(s));
        QPixmap p = overlayPixmap(s, QColor(255, 0, 0), 18);
        ASSERT_FALSE(p.isNull()) << "the SVG image plugin is missing";
        QImage i = p.toImage();
        bool inked = false;
        // In each row the first pixel more than half opaque decides, since faint edge pixels say
        // little about the colour. Setting x to the width ends that row, and the outer loop stops
        // once a red pixel was found.
        for (int y = 0; y < i.height() && !inked; ++y)
            for (int x = 0; x < i.width(); ++x)
                if (qAlpha(i.pixel(x, y)) > 128) inked = QColor(i.pixel(x, y)).red() > 200, x = i.width();
        EXPECT_TRUE(inked) << "drawn in the tint";
    }
    // White parts of a symbol are holes.
    QImage stop = overlayPixmap("stop.circle.fill", Qt::black, 24).toImage();
    // In a 24 pixel image, (12, 12) is the centre, inside the hole, so it must be nearly
    // transparent. (12, 3) lies in the filled disc near its top and must be nearly opaque.
    EXPECT_LT(qAlpha(stop.pixel(12, 12)), 40);
    EXPECT_GT(qAlpha(stop.pixel(12, 3)), 200);
}

}  // namespace
}  // namespace pelorin
