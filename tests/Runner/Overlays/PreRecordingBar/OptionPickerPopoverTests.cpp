/*
 * Tests the option picker's layout, refresh and selection, and then the functions that build its
 * lists from encoded maps. A popover is given its options and handlers first and builds its rows
 * in loadView, so the tests set the handlers before that call. The list tests need no window: they
 * pass device or window records with a selection and compare labels, marks, ids and icon names.
 * Many records lack a field on purpose, to pin down the fallback names and ids.
 */
#include "Runner/Overlays/OverlayTestSupport.h"
#include "Runner/Overlays/OverlayWindow.h"
#include "Runner/Overlays/PreRecordingBar/BarOptionLists.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"

#include <QToolButton>
#include <chrono>
#include <gtest/gtest.h>

namespace pelorin {
namespace {

using engine::EncodableList;
using engine::EncodableMap;

// Ids count from "0" as text, and the first option is the selected one.
std::vector<PickerOption> options(int n) {
    std::vector<PickerOption> out;
    for (int i = 0; i < n; ++i) out.push_back({std::to_string(i), "Option " + std::to_string(i), i == 0, {}, {}});
    return out;
}

TEST(OptionPickerPopover, HeightFollowsTheNumberOfOptions) {
    struct Case { int n; int height; };
    // The heights fit 50 plus 34 for each option, held between 100 and 400: two give 118 and ten
    // give 390, while one would give 84 and is raised to 100, and eleven would give 424 and are
    // cut to 400.
    for (const Case& c : {Case{0, 100}, Case{1, 100}, Case{2, 118}, Case{10, 390}, Case{11, 400}, Case{30, 400}}) {
        SCOPED_TRACE(c.n);
        OptionPickerPopover p("T", options(c.n));
        p.loadView();
        EXPECT_EQ(p.preferredContentSize(), QSize(260, c.height));
        EXPECT_EQ(p.size(), QSize(260, c.height));
        EXPECT_EQ(p.rows().size(), size_t(c.n));
    }
}

TEST(OptionPickerPopover, ARefreshShowsTheSpinnerAtLeastATenthOfASecondAndRunsOnce) {
    REQUIRE_DISPLAY();
    OptionPickerPopover p("Select Microphone", options(2));
    int refreshes = 0;
    // Reports completion without any delay, so the time measured below comes from the popover's
    // own minimum and not from the work.
    p.onRefresh = [&](OptionPickerPopover* picker, std::function<void()> done) {
        ++refreshes;
        picker->updateOptions(options(3));
        done();  // at once
    };
    p.loadView();
    ASSERT_TRUE(p.refreshButton()->isVisibleTo(&p));
    auto start = std::chrono::steady_clock::now();
    p.refreshTapped();
    p.refreshTapped();  // ignored while refreshing
    // The refresh still counts as running here, which is what makes the second tap a no-op.
    EXPECT_TRUE(p.isRefreshing());
    EXPECT_TRUE(p.spinnerShown() || !p.isVisible());
    EXPECT_EQ(p.listAlpha(), 0.5);
    ASSERT_TRUE(test::pumpUntil([&] { return !p.isRefreshing(); }, 2000));
    auto spun = std::chrono::steady_clock::now() - start;
    // The minimum is a tenth of a second; the 5 ms of slack allow for a timer that fires slightly
    // early.
    EXPECT_GE(spun, std::chrono::milliseconds(95));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(p.rows().size(), 3u);
    EXPECT_EQ(p.listAlpha(), 1.0);
}

TEST(OptionPickerPopover, WithoutARefreshHandlerThereIsNoRefreshButton) {
    OptionPickerPopover p("T", options(1));
    p.loadView();
    EXPECT_FALSE(p.refreshButton()->isVisibleTo(&p));
}

TEST(OptionPickerPopover, APressReleasedOutsideTheRowSelectsNothing) {
    REQUIRE_DISPLAY();
    test::OverlayInput input;
    OptionPickerPopover p("T", options(3));
    std::vector<std::string> chosen;
    p.onSelect = [&](const std::string& id) { chosen.push_back(id); };
    p.loadView();
    p.move(300, 300);
    orderFront(&p);
    ASSERT_TRUE(test::waitShown(&p));
    test::pumpFor(100);
    OptionRowView* row = p.rows()[1];
    // The row's centre is turned into global bottom-left points, which the input helper expects.
    gfx::Point inRow = OverlayScreens::fromQt(row->mapToGlobal(row->rect().center()));
    // With three rows the popover is 50 + 3 * 34 = 152 high, so a release 200 points from the
    // row's centre falls outside all of it.
    input.drag(inRow, {inRow.x, inRow.y + 200});  // released far below
    // Leaves time for a late selection to arrive, since an immediate check could pass too early.
    test::pumpFor(250);
    EXPECT_TRUE(chosen.empty());
    input.click(inRow);
    ASSERT_TRUE(test::pumpUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, (std::vector<std::string>{"1"}));
}

// --- The lists ---------------------------------------------------------------------------------

std::vector<std::string> labels(const std::vector<PickerOption>& o) {
    // The star puts the selection mark into the text, so one comparison covers the labels, their
    // order and which of them are marked.
    std::vector<std::string> out;
    for (const auto& x : o) out.push_back(x.label + (x.isSelected ? "*" : ""));
    return out;
}

TEST(BarOptionLists, DisplaysAndWindows) {
    // The last display has no id and a name that is not a string, so it falls back to the unknown
    // name and the id "0".
    EncodableList displays{EncodableMap{{"id", 1}, {"name", "Screen 1"}}, EncodableMap{{"id", 2}, {"name", "Screen 2"}},
                           EncodableMap{{"name", 7}}};
    // The label joins application and title, as in "Editor - a.txt". An empty title, or one equal
    // to the application's name, leaves the application alone, and with neither the window is
    // unknown.
    EncodableList windows{
        EncodableMap{{"windowId", 10}, {"appName", "Editor"}, {"title", "a.txt"}, {"pid", 5}},
        EncodableMap{{"windowId", 11}, {"appName", "Term"}, {"title", "Term"}},
        EncodableMap{{"windowId", 12}, {"appName", "Clock"}, {"title", ""}, {"pid", 6}},
        EncodableMap{{"title", ""}},  // no id
    };
    // Stands in for the lookup of running applications: only process 5 has an icon.
    auto icons = [](int64_t pid) -> std::optional<QPixmap> {
        if (pid == 5) return QPixmap(4, 4);
        return std::nullopt;
    };
    // The selection holds the display id, window id, microphone, camera and mode, in that order.
    // Mode 0 marks displays, 2 marks windows and 3 marks neither.
    struct Case { const char* why; BarSelection s; std::vector<std::string> displays, windows; };
    // Ids are compared as optionals, so in the matching mode a missing selection equals a record
    // without an id. That is why the third case marks both None and the unknown window.
    const Case cases[] = {
        {"display mode marks the display", {2, std::nullopt, {}, {}, 0},
         {"Screen 1", "Screen 2*", "Unknown Display"}, {"None", "Editor - a.txt", "Term", "Clock", "Unknown Window"}},
        {"window mode marks the window", {2, 11, {}, {}, 2},
         {"Screen 1", "Screen 2", "Unknown Display"}, {"None", "Editor - a.txt", "Term*", "Clock", "Unknown Window"}},
        {"window mode without a window marks None and a window without id", {std::nullopt, std::nullopt, {}, {}, 2},
         {"Screen 1", "Screen 2", "Unknown Display"}, {"None*", "Editor - a.txt", "Term", "Clock", "Unknown Window*"}},
        {"area mode marks nothing", {1, 10, {}, {}, 3},
         {"Screen 1", "Screen 2", "Unknown Display"}, {"None", "Editor - a.txt", "Term", "Clock", "Unknown Window"}},
        {"a display without id matches no selection", {std::nullopt, std::nullopt, {}, {}, 0},
         {"Screen 1", "Screen 2", "Unknown Display*"}, {"None", "Editor - a.txt", "Term", "Clock", "Unknown Window"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(labels(displayOptions(displays, c.s)), c.displays);
        EXPECT_EQ(labels(windowOptions(windows, c.s, icons)), c.windows);
    }
    // The None row comes first, so window i of the input is row i + 1 here: row 3 is Clock, whose
    // process 6 has no icon.
    auto w = windowOptions(windows, {}, icons);
    EXPECT_EQ(w[0].id, "none");
    EXPECT_EQ(w[0].iconName, "nosign");
    EXPECT_EQ(w[1].iconName, "application");
    EXPECT_EQ(w[3].iconName, "macwindow") << "no running application with that process";
    EXPECT_EQ(w[4].id, "0");
    EXPECT_EQ(displayOptions(displays, {})[2].id, "0");
}

TEST(BarOptionLists, MicrophonesAndCameras) {
    EncodableList mics{EncodableMap{{"id", "mic-a"}, {"name", "Desk"}}, EncodableMap{{"id", "mic-b"}}};
    EncodableList cams{EncodableMap{{"id", "cam-a"}, {"name", "Web"}}};
    struct Case { const char* why; BarSelection s; std::vector<std::string> mics, cams; };
    // The two lists treat a missing choice differently: no camera is marked by default, while the
    // row for no audio is marked only when "__none__" was chosen. A device id that is not in the
    // list, such as "gone", marks nothing.
    const Case cases[] = {
        {"nothing chosen", {}, {"Do not record audio", "Desk", "Unknown Mic"}, {"No camera*", "Web"}},
        {"no microphone by name", {{}, {}, "__none__", "__none__", 0}, {"Do not record audio*", "Desk", "Unknown Mic"}, {"No camera*", "Web"}},
        {"chosen devices", {{}, {}, "mic-a", "cam-a", 0}, {"Do not record audio", "Desk*", "Unknown Mic"}, {"No camera", "Web*"}},
        {"an empty camera id is no camera", {{}, {}, "gone", "", 0}, {"Do not record audio", "Desk", "Unknown Mic"}, {"No camera*", "Web"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(labels(microphoneOptions(mics, c.s)), c.mics);
        EXPECT_EQ(labels(cameraOptions(cams, c.s)), c.cams);
    }
    // The row for no audio is there even without any devices, and stays unmarked because nothing
    // was chosen.
    EXPECT_EQ(labels(microphoneOptions({}, {})), (std::vector<std::string>{"Do not record audio"}));
    // The ids of the two "none" rows differ, so code that handles a selection cannot compare both
    // with the same text.
    EXPECT_EQ(microphoneOptions(mics, {})[0].id, "__none__");
    EXPECT_EQ(cameraOptions(cams, {})[0].id, "none");
}

}  // namespace
}  // namespace pelorin
