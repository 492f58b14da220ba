// The zoom editor against the real channels and a native-side stub: loading, the display and
// effective lists, snapping, drafts, move and trim clamps, the edit commands with undo, the
// selection operations, band selection, Escape, what reaches the native side, and an editor
// that goes while it waits on it.
#include "App/core/zoom/zoom_editor_controller.h"
#include "tests/App/GoneObject.h"
#include "tests/App/NativeStub.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
using pelorin::engine::EncodableList;

namespace {

using Span = std::pair<int64_t, int64_t>;
using Spans = std::vector<Span>;

// Carries no id or source, so the editor has to supply both on loading.
EncodableValue seg(int64_t start, int64_t end) { return emap({{"startMs", start}, {"endMs", end}}); }

// With a baseId the entry stands in for that automatic segment, and equal start and end make it a
// tombstone that only hides it. Without a baseId it is a segment the user added.
EncodableValue stored(const char* id, int64_t start, int64_t end, const char* baseId = nullptr) {
    auto v = emap({{"id", id}, {"startMs", start}, {"endMs", end}, {"source", "manual"}});
    if (baseId) {
        auto m = *v.asMap();
        m.emplace_back(EncodableValue("baseId"), EncodableValue(baseId));
        return EncodableValue(m);
    }
    return v;
}

Spans spansOf(const std::vector<ZoomSegment>& segments) {
    Spans out;
    for (const auto& s : segments) out.emplace_back(s.startMs, s.endMs);
    return out;
}

std::vector<std::string> idsOf(const std::vector<ZoomSegment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments) out.push_back(s.id);
    return out;
}

// One open recording's editor, loaded from the stub's answers.
struct Editor {
    // The controller is declared last and so is destroyed first, while the bridge and the stub it
    // uses still exist.
    NativeStub native;
    NativeBridge bridge{native.uiMessenger()};
    std::unique_ptr<ZoomEditorController> zoom;

    // The answers are in place before init() asks for them. When the constructor returns, the
    // lists are loaded and the first preview list has been sent, so tests can count later calls
    // from there.
    explicit Editor(EncodableList autos, EncodableList manual = {}, int64_t durationMs = 10000) {
        native.answers["getZoomSegments"] = Answer::of(std::move(autos));
        native.answers["getManualZoomSegments"] = Answer::of(std::move(manual));
        native.answers["saveManualZoomSegments"] = Answer::of(true);
        zoom = std::make_unique<ZoomEditorController>(bridge, "rec_1", "/r.mov", durationMs);
        auto loading = zoom->init();
        EXPECT_TRUE(await(loading));
        settle();
    }
    // Lets e-> reach the controller while e. reaches this fixture's own helpers.
    ZoomEditorController* operator->() { return zoom.get(); }
    // Waits for the controller's chain of native calls, then pumps a little longer for whatever
    // their answers set off. Call it after an edit and before looking at what the stub received.
    void settle() { EXPECT_TRUE(await(zoom->syncChain())); pumpFor(5); }

    // Returns a copy, since an edit may change the controller's list while a test still holds the
    // segment. A missing id fails the test but does not stop it, so an empty segment comes back.
    ZoomSegment shown(const std::string& id) {
        for (const auto& s : zoom->displaySegments())
            if (s.id == id) return s;
        ADD_FAILURE() << "not displayed: " << id;
        return {};
    }
    // Each list the native preview was sent, in order.
    std::vector<Spans> sentPreviews() const {
        std::vector<Spans> out;
        // Lists that were sent empty are kept as empty entries, so the size of the result is the
        // number of sends.
        for (const auto& call : native.callsOf("previewSetZoomSegments")) {
            Spans spans;
            for (const auto& s : *call.arguments.find("segments")->asList())
                spans.emplace_back(*s.find("startMs")->asInt(), *s.find("endMs")->asInt());
            out.push_back(spans);
        }
        return out;
    }
    // The manual list of the last save, as (id, start, end, baseId) texts.
    std::vector<ZoomSegment> lastSaved() const {
        auto saves = native.callsOf("saveManualZoomSegments");
        std::vector<ZoomSegment> out;
        // No save and a save of an empty list look the same here. Tests that expect no save count
        // the calls instead.
        if (saves.empty()) return out;
        for (const auto& s : *saves.back().arguments.find("segments")->asList())
            out.push_back(ZoomSegment::fromMap(s).value());
        return out;
    }
};

}  // namespace

TEST(ZoomEditorLoading, NumbersAutomaticSegmentsAndHidesReplacedOnes) {
    struct Case {
        const char* why;
        EncodableList autos, manual;
        std::vector<std::string> displayed;
    };
    // The length limit for display applies to manual entries: the 20 ms override is hidden, yet
    // the trim cases below show automatic segments of 20 ms. A hidden override still hides its
    // automatic segment, so auto_1 does not come back.
    const Case cases[] = {
        {"answers without ids load as auto_0 and auto_1", {seg(1000, 2000), seg(5000, 6000)}, {}, {"auto_0", "auto_1"}},
        {"a 20 ms override hides auto_1 and is not shown itself",
         {seg(1000, 2000), seg(5000, 6000)}, {stored("o1", 5000, 5020, "auto_1")}, {"auto_0"}},
        {"a tombstone hides auto_1", {seg(1000, 2000), seg(5000, 6000)}, {stored("t1", 5000, 5000, "auto_1")}, {"auto_0"}},
        {"an override shows in place of its automatic segment",
         {seg(1000, 2000)}, {stored("o1", 1500, 2500, "auto_0")}, {"o1"}},
        {"a short added segment is kept but not shown", {}, {stored("m1", 100, 120), stored("m2", 300, 400)}, {"m2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Editor e(c.autos, c.manual);
        EXPECT_EQ(idsOf(e->displaySegments()), c.displayed);
        // Hiding is a matter of display only. If loading dropped these entries, the next save
        // would lose them and the automatic segments they hide would return.
        EXPECT_EQ(e->manualSegments().size(), c.manual.size()) << "tombstones and short segments stay in the list";
        for (const auto& a : e->autoSegments()) EXPECT_EQ(a.source, "auto");
    }
}

TEST(ZoomEditorLoading, EmptyRecordingSendsOneEmptyListAndFailuresLoadNothing) {
    Editor empty({}, {});
    // This is one list with no entries, not an absence of lists: the native preview is told that
    // there is nothing to zoom.
    EXPECT_EQ(empty.sentPreviews(), std::vector<Spans>{Spans{}});
    EXPECT_EQ(*empty.native.callsOf("previewSetZoomSegments")[0].arguments.find("sessionId")->asString(), "rec_1");

    NativeStub native;
    NativeBridge bridge(native.uiMessenger());
    // Two different failures at once: an error reply, and a reply whose entry lacks its times.
    // Loading still finishes, with both lists empty.
    native.answers["getZoomSegments"] = Answer::fail("BOOM");
    native.answers["getManualZoomSegments"] = Answer::of(EncodableList{emap({{"id", "x"}})});
    ZoomEditorController zoom(bridge, "rec_1", "/r.mov", 10000);
    auto loading = zoom.init();
    ASSERT_TRUE(await(loading));
    EXPECT_TRUE(zoom.autoSegments().empty());
    EXPECT_TRUE(zoom.manualSegments().empty()) << "an entry without times fails the whole answer";
}

TEST(ZoomEditorEffectiveList, MergesGapsUpTo120Ms) {
    struct Case {
        const char* why;
        EncodableList autos;
        Spans merged;
    };
    // In the first row 2120 - 2000 = 120 joins the first two into 1000-3000, then 3121 - 3000 =
    // 121 starts a new segment. In the second row the merged end stays at the larger 5000 and does
    // not fall back to 3000.
    const Case cases[] = {
        {"gaps of 120 merge, 121 do not", {seg(1000, 2000), seg(2120, 3000), seg(3121, 3500)}, {{1000, 3000}, {3121, 3500}}},
        {"a segment inside another adds nothing", {seg(1000, 5000), seg(2000, 3000)}, {{1000, 5000}}},
        {"unsorted input merges in start order", {seg(7000, 8000), seg(1000, 2000)}, {{1000, 2000}, {7000, 8000}}},
        {"zero-length automatic segments are left out", {seg(4000, 4000)}, {}},
        {"nothing gives an empty list", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Editor e(c.autos);
        EXPECT_EQ(spansOf(e->effectiveSegments()), c.merged);
        // Merged segments get new ids by position, so these ids cannot be used to find a displayed
        // segment.
        for (size_t i = 0; i < e->effectiveSegments().size(); ++i) {
            EXPECT_EQ(e->effectiveSegments()[i].id, "merged_" + std::to_string(i));
            EXPECT_EQ(e->effectiveSegments()[i].source, "effective");
        }
    }
}

TEST(ZoomEditorSnapping, SnapsToSixtyFramesPerSecondWithinTheRecording) {
    Editor e({}, {}, 20000);
    // Times go to the nearest frame and back to whole milliseconds. 8 ms is frame 0.48, so 0; 9 ms
    // is 0.54, so frame 1 at 16.67, rounded to 17. 12345 ms is frame 740.7, so 741, which is
    // 12350. Values outside the recording are held to 0 and 20000.
    const std::pair<int64_t, int64_t> cases[] = {{8, 0}, {9, 17}, {1010, 1017}, {12345, 12350}, {-50, 0}, {25000, 20000}};
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(e->snapToGrid(in), out);
    }
}

TEST(ZoomEditorDrafts, ShortDraftsDropAndOneShotEndsAfterAnAdd) {
    struct Case {
        const char* why;
        bool sticky;
        int64_t a, b;
        std::optional<Span> added;
        ZoomAddMode modeAfter;
    };
    // The length is judged after snapping. 1020 is frame 61.2 and snaps to 1017, leaving 17 ms,
    // which is too short; 1030 is frame 61.8 and snaps to 1033, leaving 33 ms, which is enough.
    const Case cases[] = {
        {"17 ms after snapping is dropped, the mode stays", false, 1000, 1020, std::nullopt, ZoomAddMode::oneShot},
        {"33 ms after snapping is added and one-shot ends", false, 1000, 1030, Span{1000, 1033}, ZoomAddMode::off},
        {"drawn right to left", false, 3000, 2000, Span{2000, 3000}, ZoomAddMode::off},
        {"sticky stays on", true, 1000, 2000, Span{1000, 2000}, ZoomAddMode::sticky},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Editor e({});
        // From off, toggleAddMode() gives one-shot, so this picks between the two add modes.
        c.sticky ? e->enterStickyAddMode() : e->toggleAddMode();
        e->updateDraft(c.a, c.b);
        ASSERT_TRUE(e->draft());
        EXPECT_TRUE(e->effectiveSegments().empty()) << "drawing does not change the effective list";
        e->commitDraft();
        e.settle();
        EXPECT_FALSE(e->draft());
        // A dropped draft does not use up the one-shot mode, so the user can draw again at once.
        EXPECT_EQ(e->addMode(), c.modeAfter);
        if (!c.added) {
            EXPECT_TRUE(e->manualSegments().empty());
            // A dropped draft must not leave an undo step that would change nothing.
            EXPECT_FALSE(e->canUndo());
            continue;
        }
        ASSERT_EQ(e->manualSegments().size(), 1u);
        const auto& added = e->manualSegments()[0];
        EXPECT_EQ(Span(added.startMs, added.endMs), *c.added);
        EXPECT_EQ(added.id.size(), 36u) << "a new UUID";
        // The new segment becomes the whole selection.
        EXPECT_EQ(e->selectedSegmentIds(), std::vector<std::string>{added.id});
        EXPECT_EQ(spansOf(e.lastSaved()), Spans{*c.added});
        // A committed draft goes out twice, to the saved manual list and to the native preview,
        // and both must carry the snapped times.
        EXPECT_EQ(e.sentPreviews().back(), Spans{*c.added});
    }
}

TEST(ZoomEditorAddModes, Transitions) {
    struct Case {
        const char* why;
        ZoomAddMode from;
        // The operation is held as a member pointer, so one loop can run each transition on a
        // fresh editor.
        void (ZoomEditorController::*op)();
        ZoomAddMode to;
    };
    using Z = ZoomEditorController;
    const Case cases[] = {
        {"toggle from off enters one-shot", ZoomAddMode::off, &Z::toggleAddMode, ZoomAddMode::oneShot},
        {"toggle from one-shot turns off", ZoomAddMode::oneShot, &Z::toggleAddMode, ZoomAddMode::off},
        {"toggle from sticky turns off", ZoomAddMode::sticky, &Z::toggleAddMode, ZoomAddMode::off},
        {"sticky toggle from off enters sticky", ZoomAddMode::off, &Z::toggleStickyAddMode, ZoomAddMode::sticky},
        {"sticky toggle from one-shot enters sticky", ZoomAddMode::oneShot, &Z::toggleStickyAddMode, ZoomAddMode::sticky},
        {"sticky toggle from sticky leaves one-shot on", ZoomAddMode::sticky, &Z::toggleStickyAddMode, ZoomAddMode::oneShot},
        {"exit from sticky", ZoomAddMode::sticky, &Z::exitAddMode, ZoomAddMode::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Editor e({});
        if (c.from == ZoomAddMode::oneShot) e->enterOneShotAddMode();
        if (c.from == ZoomAddMode::sticky) e->enterStickyAddMode();
        // A draft is put in place first, as otherwise its loss on the mode change could not be
        // seen. Rows that start from off have no draft and skip that check.
        if (c.from != ZoomAddMode::off) e->updateDraft(100, 900);
        (e.zoom.get()->*c.op)();
        EXPECT_EQ(e->addMode(), c.to);
        if (c.from != ZoomAddMode::off) {
            EXPECT_FALSE(e->draft()) << "every change of mode drops the draft";
        }
    }
}

TEST(ZoomEditorMoveAndTrim, ClampsToTheRecordingAndTheMinimumLength) {
    struct Case {
        const char* why;
        EncodableList autos;
        bool trim;
        TrimHandle handle;
        int64_t grabMs, toMs;
        Span preview;
    };
    // A move keeps the distance between pointer and start. Grabbed at 3500, the segment is held
    // 500 ms in, so 12000 asks for a start of 11500, which is held to 10000 - 2000 = 8000. A
    // pointer at 4010 asks for frame 240.6, so the start becomes 4017 and the end follows at 6017,
    // keeping the length.
    const Case cases[] = {
        {"move past the end stops at the end", {seg(3000, 5000)}, false, TrimHandle::left, 3500, 12000, {8000, 10000}},
        {"move before 0 stops at 0", {seg(3000, 5000)}, false, TrimHandle::left, 3500, 100, {0, 2000}},
        {"move snaps the start", {seg(3000, 5000)}, false, TrimHandle::left, 3000, 4010, {4017, 6017}},
        {"left trim stops 33 ms before the end", {seg(3000, 5000)}, true, TrimHandle::left, 0, 6000, {4967, 5000}},
        {"left trim stops at 0", {seg(3000, 5000)}, true, TrimHandle::left, 0, -500, {0, 5000}},
        {"right trim stops at the duration", {seg(3000, 5000)}, true, TrimHandle::right, 0, 15000, {3000, 10000}},
        {"right trim stops 33 ms after the start", {seg(3000, 5000)}, true, TrimHandle::right, 0, 1000, {3000, 3033}},
        {"crossed right bounds leave the segment unchanged", {seg(9980, 10000)}, true, TrimHandle::right, 0, 5000,
         {9980, 10000}},
        {"crossed left bounds leave the segment unchanged", {seg(0, 20)}, true, TrimHandle::left, 0, 5000, {0, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Editor e(c.autos);
        auto s = e.shown("auto_0");
        if (c.trim) {
            e->beginTrimAt(s, c.handle);
            // For a segment under 33 ms the two limits can cross. With 9980-10000 the right edge
            // may not go below 9980 + 33 = 10013 nor above 10000, and with 0-20 the left edge may
            // not go above 20 - 33 = -13 nor below 0. The segment then keeps its times.
            e->updateTrimTo(c.toMs);
            ASSERT_TRUE(e->trimPreview());
            EXPECT_EQ(Span(e->trimPreview()->startMs, e->trimPreview()->endMs), c.preview);
        } else {
            // Moves use grabMs and ignore the row's handle; trims do the opposite.
            e->beginMoveAt(c.grabMs, s);
            e->updateMoveTo(c.toMs);
            ASSERT_TRUE(e->movePreview());
            EXPECT_EQ(Span(e->movePreview()->startMs, e->movePreview()->endMs), c.preview);
        }
        // The preview takes the place of the stored segment in the list. Showing both would draw
        // the segment twice during a drag.
        EXPECT_EQ(spansOf(e->displaySegments()), Spans{c.preview}) << "the edited segment shows once, at its preview";
    }
}

TEST(ZoomEditorMoveAndTrim, CommittedEditOfAnAutomaticSegmentAddsASelectedOverride) {
    // Both edits start from auto_1 at 5000-6000. The trim gives 5000-7000 and the move gives
    // 7000-8000.
    for (bool trim : {false, true}) {
        SCOPED_TRACE(trim ? "trim" : "move");
        Editor e({seg(1000, 2000), seg(5000, 6000)});
        auto a1 = e.shown("auto_1");
        if (trim) {
            e->beginTrimAt(a1, TrimHandle::right);
            e->updateTrimTo(7000);
            e->commitTrim();
        } else {
            e->beginMoveAt(5000, a1);
            e->updateMoveTo(7000);
            e->commitMove();
        }
        e.settle();
        ASSERT_EQ(e->manualSegments().size(), 1u);
        // A copy, because the second edit below changes the list it comes from.
        const auto over = e->manualSegments()[0];
        // The automatic segment itself is not changed. The edit is stored as a manual segment that
        // names it, which is what hides auto_1 from display.
        EXPECT_EQ(over.baseId, std::optional<std::string>("auto_1"));
        EXPECT_EQ(over.source, "manual");
        EXPECT_EQ(idsOf(e->displaySegments()), (std::vector<std::string>{"auto_0", over.id}));
        EXPECT_EQ(e->selectedSegmentIds(), std::vector<std::string>{over.id}) << "the override is selected";
        EXPECT_EQ(e->primaryId(), over.id);
        EXPECT_EQ(e.lastSaved(), e->manualSegments());

        // A second edit of the override keeps its id.
        e->beginMoveAt(over.startMs, e.shown(over.id));
        // 500 ms is exactly 30 frames, so snapping does not cancel the move and a second undo step
        // is recorded.
        e->updateMoveTo(over.startMs + 500);
        e->commitMove();
        ASSERT_EQ(e->manualSegments().size(), 1u);
        EXPECT_EQ(e->manualSegments()[0].id, over.id);

        // One undo for each commit: the first takes back the second edit, the next removes the
        // override, and auto_1 shows again.
        e->undo();
        e->undo();
        e.settle();
        EXPECT_TRUE(e->manualSegments().empty());
        EXPECT_EQ(idsOf(e->displaySegments()), (std::vector<std::string>{"auto_0", "auto_1"}));
        EXPECT_EQ(e.sentPreviews().back(), (Spans{{1000, 2000}, {5000, 6000}}));
        EXPECT_FALSE(e->canUndo());
    }
}

// The pointer moves 5 ms and so asks for a start of 1005, which is frame 60.3 and snaps back to
// 1000. An edit that ends on its old times adds no undo step and no save.
TEST(ZoomEditorMoveAndTrim, ReleaseInPlaceRecordsNothingAndResendsTheList) {
    Editor e({seg(1000, 2000)});
    const auto sentBefore = e.sentPreviews().size();
    e->beginMoveAt(1500, e.shown("auto_0"));
    e->updateMoveTo(1505);  // snaps back to where it began
    e->commitMove();
    e.settle();
    EXPECT_FALSE(e->canUndo());
    EXPECT_FALSE(e->movingSegmentId());
    EXPECT_EQ(e.native.count("saveManualZoomSegments"), 0u);
    // The list still goes out once on release, so the native preview ends on the stored times
    // whatever a drag update may have shown it.
    EXPECT_EQ(e.sentPreviews().size(), sentBefore + 1);
}

TEST(ZoomEditorMoveAndTrim, DragUpdatesReachTheNativePreviewThrottled) {
    Editor e({seg(1000, 2000)});
    const auto sentBefore = e.sentPreviews().size();
    e->beginMoveAt(1000, e.shown("auto_0"));
    // Created after beginMoveAt(), so that only the updates are counted.
    QSignalSpy notified(e.zoom.get(), &ChangeNotifier::changed);
    // Ten updates, from 1100 to 2000, with no event processing between them, so a timer cannot
    // fire inside the loop.
    for (int ms = 1100; ms <= 2000; ms += 100) e->updateMoveTo(ms);
    EXPECT_EQ(notified.size(), 10) << "every pointer update notifies";
    EXPECT_EQ(e.sentPreviews().size(), sentBefore) << "nothing sent before the throttle fires";
    ASSERT_TRUE(pumpUntil([&] { return e.sentPreviews().size() == sentBefore + 1; }));
    e.settle();
    // The list is built when the timer fires, not when it was started. The native side gets the
    // last position, 2000-3000, and not the first one at 1100.
    EXPECT_EQ(e.sentPreviews().back(), (Spans{{2000, 3000}})) << "the list as it is when the timer fires";
    e->cancelMove();
    e.settle();
    // Cancelling has to send the stored list again, because the native preview already shows the
    // dragged one.
    EXPECT_EQ(e.sentPreviews().back(), (Spans{{1000, 2000}}));
}

TEST(ZoomEditorDelete, EachKindAndOneUndoRestoresAll) {
    Editor e({seg(1000, 2000), seg(5000, 6000)}, {stored("over", 5100, 5900, "auto_1"), stored("added", 8000, 9000)});
    e->selectAllVisible();
    // Three and not four: auto_1 is hidden by its override and cannot be selected.
    ASSERT_EQ(e->selectedCount(), 3);
    // A copy, to compare with after the undo.
    const auto manualBefore = e->manualSegments();
    e->deleteSelectedSegments();
    e.settle();
    EXPECT_TRUE(e->displaySegments().empty());
    EXPECT_FALSE(e->hasSelection());
    EXPECT_TRUE(e->effectiveSegments().empty());

    const auto& m = e->manualSegments();
    ASSERT_EQ(m.size(), 2u) << "the added segment is removed";
    // The override keeps its id and baseId, and its end falls to its start, 5100. Removing it
    // would bring auto_1 back into view, which is not what a delete should do.
    EXPECT_EQ(m[0], (ZoomSegment{"over", 5100, 5100, "manual", std::string("auto_1")})) << "override becomes tombstone";
    EXPECT_EQ(m[1].startMs, 1000);
    EXPECT_EQ(m[1].endMs, 1000);
    EXPECT_EQ(m[1].baseId, std::optional<std::string>("auto_0")) << "the automatic segment gets a tombstone";
    // The saved list has to include tombstones, or the deleted automatic segments would show again
    // on the next load.
    EXPECT_EQ(e.lastSaved(), m) << "tombstones are saved";
    EXPECT_EQ(e.sentPreviews().back(), Spans{});

    // The delete of three segments is one undo step, whatever kinds were among them.
    e->undo();
    e.settle();
    EXPECT_EQ(e->manualSegments(), manualBefore);
    // Display order is by start time and mixes automatic and manual segments.
    EXPECT_EQ(spansOf(e->orderedDisplaySegments()), (Spans{{1000, 2000}, {5100, 5900}, {8000, 9000}}));
}

TEST(ZoomEditorSelection, Operations) {
    // Segments in display order: auto_0 1000-2000, auto_1 3000-4000, m 5000-6000.
    struct Case {
        const char* why;
        std::function<void(Editor&)> act;
        std::vector<std::string> selected;
        std::optional<std::string> primary, anchor;
    };
    const Case cases[] = {
        {"band 3000-5000 takes only the segment strictly inside",
         [](Editor& e) {
             e->beginBandSelection(false);
             // The band is drawn right to left and must act as 3000-5000. A segment counts when it
             // starts before the band's end and ends after its start: auto_1 does, while m starts
             // at exactly 5000 and does not.
             e->updateBandSelection(5000, 3000);
             e->endBandSelection();
         },
         {"auto_1"}, "auto_1", "auto_1"},
        {"band 1000-3000 hits no segment that only touches it",
         [](Editor& e) {
             e->beginBandSelection(false);
             // auto_0 ends at 2000 and auto_1 starts at 3000, so both only touch this band. The
             // band is not ended here, as the selection already follows it while it is drawn.
             e->updateBandSelection(2000, 3000);
         },
         {}, std::nullopt, std::nullopt},
        {"additive band adds to the selection in display order",
         [](Editor& e) {
             e->selectOnly(e.shown("m"));
             e->beginBandSelection(true);
             // The band lies wholly inside auto_0: overlapping is enough, and the band need not
             // cover the segment. The earlier primary and anchor stay on m.
             e->updateBandSelection(1500, 1600);
         },
         {"auto_0", "m"}, "m", "m"},
        {"range from the anchor covers what lies between",
         [](Editor& e) {
             e->selectOnly(e.shown("m"));
             // The range may run backwards in time. The primary moves to the segment clicked last,
             // while the anchor stays at m for a further range.
             e->selectRangeTo(e.shown("auto_0"));
         },
         {"auto_0", "auto_1", "m"}, "auto_0", "m"},
        {"range without an anchor selects only the segment",
         [](Editor& e) { e->selectRangeTo(e.shown("auto_1")); }, {"auto_1"}, "auto_1", "auto_1"},
        {"removing the primary falls back to the oldest",
         [](Editor& e) {
             e->addToSelection(e.shown("m"));
             e->addToSelection(e.shown("auto_0"));
             // Toggling a selected segment removes it. As it was the primary, both primary and
             // anchor go to m, the one selected longest.
             e->toggleSelection(e.shown("auto_0"));
         },
         {"m"}, "m", "m"},
        {"select all after the playhead at a start includes that segment",
         [](Editor& e) { e->selectAllAfter(3000); }, {"auto_1", "m"}, "auto_1", "auto_1"},
        {"select all after the last start clears",
         [](Editor& e) {
             e->selectAllVisible();
             // One millisecond past the last start leaves nothing to select. Everything was
             // selected first, so this shows that the old selection is cleared and not kept.
             e->selectAllAfter(5001);
         },
         {}, std::nullopt, std::nullopt},
        {"select all keeps the primary",
         [](Editor& e) {
             e->selectOnly(e.shown("auto_1"));
             e->selectAllVisible();
         },
         {"auto_0", "auto_1", "m"}, "auto_1", "auto_1"},
        {"an undone segment leaves the selection and the primary moves to the first shown",
         [](Editor& e) {
             e->enterOneShotAddMode();
             e->updateDraft(7000, 8000);
             e->commitDraft();
             const auto added = *e->primaryId();
             // This moves the anchor to auto_1, so the range that follows covers auto_1, m and the
             // new segment.
             e->addToSelection(e.shown("auto_1"));
             e->selectRangeTo(e.shown(added));
             ASSERT_EQ(e->primaryId(), added);
             // The undo removes the segment that is the primary. What remains is auto_1 and m, and
             // the primary becomes auto_1, the first of them in display order.
             e->undo();
         },
         {"auto_1", "m"}, "auto_1", "auto_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each row gets its own editor, so no selection carries over from the row before.
        Editor e({seg(1000, 2000), seg(3000, 4000)}, {stored("m", 5000, 6000)});
        c.act(e);
        EXPECT_EQ(e->selectedSegmentIds(), c.selected);
        EXPECT_EQ(e->primaryId(), c.primary);
        EXPECT_EQ(e->anchorId(), c.anchor);
    }
}

TEST(ZoomEditorSelection, UndoOfAnAddDropsItsSelection) {
    Editor e({});
    e->enterOneShotAddMode();
    e->updateDraft(1000, 2000);
    e->commitDraft();
    ASSERT_TRUE(e->hasSelection());
    e->undo();
    EXPECT_FALSE(e->hasSelection());
    // The ids of a removed segment must not stay behind as primary or anchor, or a later range
    // would start from a segment that no longer exists.
    EXPECT_FALSE(e->primaryId());
    EXPECT_FALSE(e->anchorId());
}

TEST(ZoomEditorEscape, StepsBackOneStateAtATime) {
    Editor e({seg(1000, 2000)});
    e->selectOnly(e.shown("auto_0"));
    e->enterStickyAddMode();
    e->updateDraft(4000, 5000);
    // The draft and the add mode go in one step, and the selection waits for a later Escape.
    EXPECT_TRUE(e->handleEscapeAction());
    EXPECT_EQ(e->addMode(), ZoomAddMode::off);
    EXPECT_FALSE(e->draft());
    EXPECT_TRUE(e->hasSelection()) << "leaving the add mode keeps the selection";

    e->beginTrimAt(e.shown("auto_0"), TrimHandle::left);
    e->updateTrimTo(1500);
    EXPECT_TRUE(e->handleEscapeAction());
    EXPECT_FALSE(e->trimmingSegmentId());
    // The effective list follows the trim while it is in progress, so cancelling must bring the
    // old times back.
    EXPECT_EQ(spansOf(e->effectiveSegments()), (Spans{{1000, 2000}})) << "a cancelled trim restores the list";
    EXPECT_FALSE(e->canUndo());

    e->beginMoveAt(1000, e.shown("auto_0"));
    e->updateMoveTo(3000);
    EXPECT_TRUE(e->handleEscapeAction());
    EXPECT_FALSE(e->movingSegmentId());

    // With no mode and no drag left, Escape clears the selection.
    EXPECT_TRUE(e->handleEscapeAction());
    EXPECT_FALSE(e->hasSelection());
    // False tells the caller that there was nothing to step back from.
    EXPECT_FALSE(e->handleEscapeAction());
}

TEST(ZoomEditorHitTest, NewestManualFirstThenVisibleAutomatic) {
    // At 1900 three segments overlap: auto_0, old and new. The later place in the manual list
    // decides, so new wins. The tombstone takes auto_1 out of the test, and short is only 10 ms
    // long.
    Editor e({seg(1000, 2000), seg(3000, 4000)},
             {stored("tomb", 3000, 3000, "auto_1"), stored("old", 1500, 2500), stored("new", 1800, 2200),
              stored("short", 6000, 6010)});
    struct Case {
        const char* why;
        int64_t ms, tolerance;
        std::optional<std::string> id;
    };
    // old ends at 2500, so 2600 is hit with a tolerance of 100, the widened end included. new
    // reaches only 2200 + 100 = 2300 and does not compete there.
    const Case cases[] = {
        {"the most recently added wins", 1900, 0, "new"},
        {"manual before automatic", 1600, 0, "old"},
        {"automatic where no manual lies", 1200, 0, "auto_0"},
        {"a hidden automatic segment is never hit", 3500, 0, std::nullopt},
        {"a short manual segment is never hit", 6005, 0, std::nullopt},
        {"tolerance widens the ends", 2600, 100, "old"},
        {"a negative tolerance counts as 0", 2600, -100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto hit = e->hitTest(c.ms, c.tolerance);
        // A miss is turned into no id, so that hits and misses share one comparison.
        EXPECT_EQ(hit ? std::optional(hit->id) : std::nullopt, c.id);
    }
}

TEST(ZoomEditorPersistence, ARefusedSaveIsShownUntilTheNextSaveSucceeds) {
    Editor e({});
    // Set after the editor has loaded, so only the save is refused.
    e.native.answers["saveManualZoomSegments"] = Answer::fail("IO", "disk full");
    e->enterStickyAddMode();
    e->updateDraft(1000, 2000);
    e->commitDraft();
    ASSERT_TRUE(pumpUntil([&] { return e->saveFailed(); }));
    // The refused segment stays in the list, which is what lets a later save write it after all.
    EXPECT_EQ(e->manualSegments().size(), 1u) << "the edit stays in memory";

    e.native.answers["saveManualZoomSegments"] = Answer::of(true);
    e->updateDraft(3000, 4000);
    e->commitDraft();
    ASSERT_TRUE(pumpUntil([&] { return !e->saveFailed(); }));
    // Two entries: the segment whose save was refused and the new one. A save sends the whole list
    // and not just the latest change, so nothing has to be retried apart.
    EXPECT_EQ(e.lastSaved().size(), 2u) << "the next save writes the whole list";
}

// An editor that goes while the native side has not answered (the preview closing, another
// recording opening): its load and its save stop there and write nothing into it.
TEST(ZoomEditorLifetime, AnEditorThatGoesWhileItWaitsIsLeftAlone) {
    struct Row {
        const char* why;
        const char* held;
        EncodableValue answer;
    };
    const Row rows[] = {
        {"while the automatic segments load", "getZoomSegments", EncodableValue(EncodableList{seg(1000, 2000)})},
        {"while the manual segments load", "getManualZoomSegments", EncodableValue(EncodableList{stored("m1", 3000, 4000)})},
        {"while a save is refused", "saveManualZoomSegments", EncodableValue(false)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        NativeStub native;
        NativeBridge bridge{native.uiMessenger()};
        native.answers["getZoomSegments"] = Answer::of(EncodableList{});
        native.answers["getManualZoomSegments"] = Answer::of(EncodableList{});
        // Replaces one of the answers with silence, so that call stays open until answerKept() is
        // given the row's answer.
        native.answers[row.held] = Answer::silent();
        GoneObject<ZoomEditorController> zoom(bridge, "rec_1", "/r.mov", 10000);
        auto loading = zoom->init();
        // This row needs a loaded editor before it can hold a save, and committing a draft is what
        // starts one. In the other rows the load itself is held, so waiting for it here would not
        // end.
        if (std::string(row.held) == "saveManualZoomSegments") {
            ASSERT_TRUE(await(loading));
            zoom->enterStickyAddMode();
            zoom->updateDraft(1000, 2000);
            zoom->commitDraft();
        }
        // The editor may go only after the held call has reached the stub; before that there would
        // be no wait to interrupt.
        waitComes([&] { return native.count(row.held) == 1; }, "the held call");
        // The order is the point of the test: the editor is disposed of and ended first, and only
        // then does the answer arrive.
        zoom->dispose();
        zoom.end();
        native.answerKept(row.answer);
        // The load has to finish even though its editor has gone, or whoever waits for it would
        // hang. In the save row it finished earlier.
        ASSERT_TRUE(await(loading));
        // Answers on the one channel come back in call order: one sent now ends after the held one.
        native.answers["saveManualZoomSegments"] = Answer::of(true);
        // Sent through the bridge, which outlives the editor. Once it is answered, the held answer
        // has been delivered too, so the check below does not run too early.
        ASSERT_TRUE(await(bridge.saveManualZoomSegments("/r.mov", {})));
        // Runs the work that those answers queued, which is where a late write into the editor
        // would happen.
        runQueuedSoFar();
        EXPECT_TRUE(zoom.untouched()) << "the editor was written into after it went";
    }
}
