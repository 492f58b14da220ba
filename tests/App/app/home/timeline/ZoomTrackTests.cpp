// The zoom track driven with real mouse events: drawing a segment in an add mode, selecting,
// moving, trimming, band selection with and without Ctrl, the keys of the timeline, deleting
// and undoing, and what reaches the stub native side (the saved manual list).
#include "tests/App/app/home/timeline/TimelineFixture.h"

#include "App/app/home/timeline/timeline_toolbar_pieces.h"

#include <algorithm>
#include <functional>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

class ZoomTrackTest : public TimelineFixture {
public:
    // The segments of the last saved manual list, as (start, end, baseId or "").
    std::vector<std::tuple<int64_t, int64_t, std::string>> savedManual() const {
        std::vector<std::tuple<int64_t, int64_t, std::string>> out;
        const auto args = lastArgs("saveManualZoomSegments");
        const auto* list = args.find("segments") ? args.find("segments")->asList() : nullptr;
        if (!list) return out;
        for (const auto& s : *list) {
            const auto* base = s.find("baseId");
            out.emplace_back(*s.find("startMs")->asInt(), *s.find("endMs")->asInt(),
                             base && base->asString() ? *base->asString() : std::string());
        }
        return out;
    }
    std::vector<std::string> displayedIds() const {
        std::vector<std::string> ids;
        for (const auto& s : editor().displaySegments()) ids.push_back(s.id);
        return ids;
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(timeline(), Qt::Key(k), mods); }
};

TEST_F(ZoomTrackTest, DraggingInAddOneModeDrawsASegmentThatIsSavedAndSelected) {
    start({});
    QTest::mouseClick(named("timeline_add_button"), Qt::LeftButton);
    ASSERT_EQ(editor().addMode(), ZoomAddMode::oneShot);
    EXPECT_TRUE(named("timeline_mode_chip")->isVisible());
    EXPECT_EQ(named<TimelineStatusLine>("timeline_status_line")->text(),
              "Add one zoom • Drag on the zoom track • Esc to cancel");
    EXPECT_EQ(track()->cursorShape(), Qt::PointingHandCursor);

    // Right to left: the draft spans from the press to the pointer either way.
    QTest::mousePress(track(), Qt::LeftButton, {}, at(500));
    EXPECT_EQ(track()->cursorShape(), Qt::CrossCursor);
    moveHeld(track(), at(400));
    moveHeld(track(), at(300));
    ASSERT_TRUE(editor().draft());
    EXPECT_EQ(editor().draft()->startMs, 3000);
    EXPECT_EQ(editor().draft()->endMs, 5000);
    EXPECT_TRUE(track()->painter().draft);
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(300));

    ASSERT_EQ(editor().manualSegments().size(), 1u);
    const auto added = editor().manualSegments()[0];
    EXPECT_EQ(added.startMs, 3000);
    EXPECT_EQ(added.endMs, 5000);
    EXPECT_EQ(added.source, "manual");
    EXPECT_EQ(editor().addMode(), ZoomAddMode::off);
    EXPECT_EQ(editor().primaryId(), added.id);
    ASSERT_TRUE(pumpUntil([&] { return savedManual().size() == 1; }));
    EXPECT_EQ(savedManual()[0], std::make_tuple(int64_t(3000), int64_t(5000), std::string()));
    EXPECT_EQ(track()->painter().primarySelectedId, added.id);
    EXPECT_FALSE(named("timeline_mode_chip")->isVisible());
}

TEST_F(ZoomTrackTest, AClickWithoutMovementInAnAddModeAddsNothing) {
    start({});
    QTest::mouseClick(named("timeline_sticky_add_button"), Qt::LeftButton);
    ASSERT_EQ(editor().addMode(), ZoomAddMode::sticky);
    click(track(), 500);
    EXPECT_TRUE(editor().manualSegments().empty());
    EXPECT_FALSE(editor().draft());
    EXPECT_EQ(editor().addMode(), ZoomAddMode::sticky);
    // Sticky mode stays on after an added segment.
    drag(track(), 100, 200);
    EXPECT_EQ(editor().manualSegments().size(), 1u);
    EXPECT_EQ(editor().addMode(), ZoomAddMode::sticky);
}

// An automatic segment is selected, moved (an override appears and is selected), trimmed by
// its right handle, deleted with the Delete key, and the three edits are undone one by one.
TEST_F(ZoomTrackTest, SelectMoveTrimDeleteAndUndoAnAutomaticSegment) {
    start({segmentMap(1000, 2000)});
    ASSERT_EQ(displayedIds(), std::vector<std::string>{"auto_0"});

    click(track(), 150);
    EXPECT_EQ(editor().primaryId(), "auto_0");
    EXPECT_EQ(track()->painter().primarySelectedId, "auto_0");
    // A hover moves the real pointer: its motion comes back through the X server.
    QTest::mouseMove(track(), at(150));
    EXPECT_TRUE(pumpUntil([&] { return track()->cursorShape() == Qt::OpenHandCursor; }, kMinuteMs))
        << "no open hand over the selected segment; the shape is " << track()->cursorShape();
    QTest::mouseMove(track(), at(105));
    EXPECT_TRUE(pumpUntil([&] { return track()->cursorShape() == Qt::SizeHorCursor; }, kMinuteMs))
        << "no resize cursor over the segment's left handle; the shape is " << track()->cursorShape();

    // Move by 2 s: grab in the middle and drop 200 px to the right.
    QTest::mousePress(track(), Qt::LeftButton, {}, at(150));
    EXPECT_EQ(track()->dragMode(), ZoomTrack::DragMode::move);
    EXPECT_EQ(track()->cursorShape(), Qt::ClosedHandCursor);
    moveHeld(track(), at(250));
    moveHeld(track(), at(350));
    EXPECT_EQ(named<TimelineStatusLine>("timeline_status_line")->text(), "Moving selected zoom");
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(350));
    ASSERT_EQ(editor().manualSegments().size(), 1u);
    const auto override1 = editor().manualSegments()[0];
    EXPECT_EQ(override1.baseId, std::optional<std::string>("auto_0"));
    EXPECT_EQ(override1.startMs, 3000);
    EXPECT_EQ(override1.endMs, 4000);
    EXPECT_EQ(editor().primaryId(), override1.id) << "the new override is selected";
    EXPECT_EQ(displayedIds(), std::vector<std::string>{override1.id});

    // Trim the end from 4000 to 4500 ms by its handle.
    QTest::mousePress(track(), Qt::LeftButton, {}, at(398));
    EXPECT_EQ(track()->dragMode(), ZoomTrack::DragMode::trimRight);
    moveHeld(track(), at(420));
    moveHeld(track(), at(450));
    EXPECT_EQ(named<TimelineStatusLine>("timeline_status_line")->text(), "Trimming zoom end");
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(450));
    EXPECT_EQ(editor().manualSegments()[0].endMs, 4500);
    EXPECT_EQ(editor().manualSegments()[0].id, override1.id);
    ASSERT_TRUE(pumpUntil([&] { return savedManual().size() == 1 && std::get<1>(savedManual()[0]) == 4500; }));

    // Delete: the override becomes a zero-length tombstone, nothing shows.
    timeline()->setFocus();
    key(Qt::Key_Delete);
    EXPECT_TRUE(displayedIds().empty());
    ASSERT_TRUE(pumpUntil([&] { return savedManual().size() == 1 && std::get<0>(savedManual()[0]) == std::get<1>(savedManual()[0]); }));

    auto* undo = named("timeline_undo_button");
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(displayedIds(), std::vector<std::string>{override1.id});
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(editor().manualSegments()[0].endMs, 4000);
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(displayedIds(), std::vector<std::string>{"auto_0"});
    EXPECT_FALSE(editor().canUndo());
    EXPECT_FALSE(undo->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return savedManual().empty() && native.count("saveManualZoomSegments") == 6; }));
}

// A drag the pointer system takes away goes back: the half-done move or trim leaves neither
// the editor nor the preview, and nothing is saved.
TEST_F(ZoomTrackTest, ADragTakenAwayByThePointerSystemGoesBack) {
    struct Case {
        const char* name;
        int pressX;
        ZoomTrack::DragMode mode;
        std::function<void(QWidget*)> takeAway;
    };
    const Case cases[] = {
        {"move, track hidden", 150, ZoomTrack::DragMode::move, [](QWidget* t) { t->hide(); }},
        {"trim, window deactivated", 198, ZoomTrack::DragMode::trimRight,
         [](QWidget* t) {
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(t, &e);
         }},
        {"move, release lost", 150, ZoomTrack::DragMode::move,
         [](QWidget* t) {
             QMouseEvent e(QEvent::MouseMove, at(320), t->mapToGlobal(at(320)), Qt::NoButton, Qt::NoButton, {});
             QApplication::sendEvent(t, &e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        start({segmentMap(1000, 2000)});
        click(track(), 150);
        QTest::mousePress(track(), Qt::LeftButton, {}, at(c.pressX));
        ASSERT_EQ(track()->dragMode(), c.mode);
        moveHeld(track(), at(c.pressX + 60));
        moveHeld(track(), at(c.pressX + 120));
        ASSERT_TRUE(editor().movePreview() || editor().trimPreview());
        c.takeAway(track());
        EXPECT_EQ(track()->dragMode(), ZoomTrack::DragMode::none);
        EXPECT_FALSE(editor().movePreview());
        EXPECT_FALSE(editor().trimPreview());
        EXPECT_TRUE(editor().manualSegments().empty());
        ASSERT_EQ(editor().displaySegments().size(), 1u);
        EXPECT_EQ(editor().displaySegments()[0].startMs, 1000);
        EXPECT_EQ(editor().displaySegments()[0].endMs, 2000);
        ASSERT_TRUE(pumpUntil([&] {
            const auto args = lastArgs("previewSetZoomSegments");
            const auto* list = args.find("segments");
            return list && list->asList()->size() == 1 && *list->asList()->at(0).find("endMs")->asInt() == 2000 &&
                   *list->asList()->at(0).find("startMs")->asInt() == 1000;
        })) << "the preview shows the segment where it was";
        pumpFor(50);
        EXPECT_EQ(native.count("saveManualZoomSegments"), 0u);
        // A release arriving after all changes nothing.
        if (!track()->isVisible()) track()->show();
        QTest::mouseRelease(track(), Qt::LeftButton, {}, at(c.pressX + 120));
        EXPECT_TRUE(editor().manualSegments().empty());
    }
}

TEST_F(ZoomTrackTest, TrimHandlesReachTenPixelsAndTheLeftOneWinsOnAShortSegment) {
    start({segmentMap(1000, 2000), segmentMap(5000, 5100)});
    click(track(), 150);
    QTest::mousePress(track(), Qt::LeftButton, {}, at(91));
    EXPECT_EQ(track()->dragMode(), ZoomTrack::DragMode::trimLeft);
    // A left trim stops 33 ms before the end.
    moveHeld(track(), at(300));
    EXPECT_EQ(editor().trimPreview()->startMs, 1967);
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(300));
    const std::string selected = *editor().primaryId();

    click(track(), 505);  // the 10 px segment
    ASSERT_EQ(editor().primarySelectedSegment()->startMs, 5000);
    QTest::mousePress(track(), Qt::LeftButton, {}, at(505));
    EXPECT_EQ(track()->dragMode(), ZoomTrack::DragMode::trimLeft);
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(505));
    EXPECT_NE(selected, *editor().primaryId());
}

TEST_F(ZoomTrackTest, BandSelectionModifiersAndTheSelectionTools) {
    start({segmentMap(1000, 2000), segmentMap(4000, 5000), segmentMap(7000, 8000)});

    // A plain band from 3000 to 8500 ms takes the last two.
    QTest::mousePress(track(), Qt::LeftButton, {}, at(300));
    moveHeld(track(), at(600));
    EXPECT_EQ(named<TimelineStatusLine>("timeline_status_line")->text(), "Selecting zooms");
    EXPECT_TRUE(track()->painter().bandStartMs);
    moveHeld(track(), at(850));
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(850));
    EXPECT_EQ(editor().selectedSegmentIds(), (std::vector<std::string>{"auto_1", "auto_2"}));
    EXPECT_FALSE(track()->painter().bandStartMs);
    EXPECT_FALSE(editor().isBandSelecting());

    // Ctrl-click adds the first; three are selected.
    click(track(), 150, Qt::ControlModifier);
    EXPECT_EQ(editor().selectedCount(), 3);
    EXPECT_EQ(named<TimelineStatusChip>("timeline_selection_chip")->text(), "3 selected");
    EXPECT_EQ(named("timeline_delete_button")->toolTip(), "Delete 3 segments");

    // A plain press-and-drag on one of several selected segments changes nothing.
    drag(track(), 450, 650);
    EXPECT_EQ(editor().selectedCount(), 3);
    EXPECT_TRUE(editor().manualSegments().empty());

    // Shift- or Ctrl-click on empty space changes nothing; a plain click clears.
    click(track(), 300, Qt::ShiftModifier);
    click(track(), 300, Qt::ControlModifier);
    EXPECT_EQ(editor().selectedCount(), 3);
    click(track(), 300);
    EXPECT_EQ(editor().selectedCount(), 0);
    EXPECT_EQ(named("timeline_delete_button")->toolTip(), "Delete selected segment");
    EXPECT_FALSE(named("timeline_delete_button")->isEnabled());

    // A Ctrl band adds to the selection; a plain one replaces it.
    click(track(), 150);
    drag(track(), 300, 850, Qt::ControlModifier);
    EXPECT_EQ(editor().selectedCount(), 3);
    drag(track(), 300, 550);
    EXPECT_EQ(editor().selectedSegmentIds(), std::vector<std::string>{"auto_1"});

    // The selection menu: after the playhead (at 4000 ms), then clear.
    tick(4000);
    auto actions = timeline()->selectionMenuActions();
    ASSERT_EQ(actions.size(), 3u);
    timeline()->runSelectionMenuAction(VideoTimeline::SelectionMenuAction::selectAfterPlayhead);
    EXPECT_EQ(editor().selectedSegmentIds(), (std::vector<std::string>{"auto_1", "auto_2"}));
    timeline()->runSelectionMenuAction(VideoTimeline::SelectionMenuAction::clearSelection);
    EXPECT_EQ(timeline()->selectionMenuActions().size(), 2u);
}

TEST_F(ZoomTrackTest, TimelineKeysSelectAllEscapeAndStickyMode) {
    start({segmentMap(1000, 2000), segmentMap(4000, 5000)});
    click(track(), 150);
    ASSERT_TRUE(timeline()->hasFocus() || timeline()->isAncestorOf(QApplication::focusWidget()))
        << "a press on the track gives the timeline focus";
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor().selectedCount(), 2);

    // Escape in sticky mode leaves the mode and keeps the selection; the next clears it.
    QTest::mouseClick(named("timeline_sticky_add_button"), Qt::LeftButton);
    ASSERT_EQ(editor().addMode(), ZoomAddMode::sticky);
    EXPECT_EQ(named<TimelineStatusLine>("timeline_status_line")->text(),
              "Keep adding zooms • Drag on the zoom track • Esc to exit");
    timeline()->setFocus();
    key(Qt::Key_Escape);
    EXPECT_EQ(editor().addMode(), ZoomAddMode::off);
    EXPECT_EQ(editor().selectedCount(), 2);
    key(Qt::Key_Escape);
    EXPECT_EQ(editor().selectedCount(), 0);

    // Backspace deletes the selection too; the automatic segment gets a tombstone.
    click(track(), 450);
    timeline()->setFocus();
    key(Qt::Key_Backspace);
    EXPECT_EQ(displayedIds(), std::vector<std::string>{"auto_0"});
    ASSERT_EQ(editor().manualSegments().size(), 1u);
    EXPECT_EQ(editor().manualSegments()[0].startMs, editor().manualSegments()[0].endMs);
}

TEST_F(ZoomTrackTest, ADoubleClickSelectsASegmentAndSeeksToItsStart) {
    start({segmentMap(1000, 2000), segmentMap(4000, 5000)});
    QTest::mouseDClick(track(), Qt::LeftButton, {}, at(470));
    EXPECT_EQ(editor().primaryId(), "auto_1");
    ASSERT_TRUE(pumpUntil([&] { return native.count("previewSeekTo") > 0; }));
    EXPECT_EQ(*lastArgs("previewSeekTo").find("ms")->asInt(), 4000);
    EXPECT_EQ(player->positionMs(), 4000);
}

}  // namespace
