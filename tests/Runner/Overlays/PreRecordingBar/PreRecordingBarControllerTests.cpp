/*
 * Runs the pre-recording bar's controller with its real panel and popovers, while recorders stand
 * in for the facade's operations and the UI end of the channel. A test builds a Bar, shows it with
 * a known state, clicks or sends a bar action, picks an option in the popover that opens, and
 * compares what was recorded. Facade calls and UI notifications share one list, so their order
 * relative to each other is checked too. Popovers and channel messages depend on the event loop,
 * so tests pump it between such a step and its check.
 */
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarController.h"

#include "Engine/BinaryMessenger.h"
#include "Frameworks/Foundation/UserDefaults.h"
#include "Runner/Overlays/OverlayTestSupport.h"
#include "Runner/Overlays/PreRecordingBar/OptionPickerPopover.h"
#include "Runner/Overlays/PreRecordingBar/PreRecordingBarView.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace pelorin {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// The UI end of the channel and the facade's operations, recorded in call order.
struct Bar {
    // Members are destroyed in reverse order: the controller goes first, while the defaults it was
    // given as a raw pointer and the channels still exist. The pair is declared first because both
    // channels are built on its two ends.
    engine::MessengerPair pair;
    std::shared_ptr<engine::MethodChannel> hostChannel =
        std::make_shared<engine::MethodChannel>("com.pelorin/screen_recorder", &pair.host());
    engine::MethodChannel uiChannel{"com.pelorin/screen_recorder", &pair.app()};
    std::vector<std::string> calls;  // facade calls and "ui:<type>=<id>" notifications, in order
    std::vector<std::pair<std::string, std::string>> actions;
    std::set<std::string> knownMicrophones{"mic-a"};
    std::unique_ptr<foundation::UserDefaults> defaults;
    std::unique_ptr<PreRecordingBarController> bar;

    // The handler and the services capture this, so a Bar has to stay where it was built and must
    // not be moved. With freshDefaults false it opens the file of an earlier Bar of the same name,
    // as a second launch would.
    explicit Bar(const std::string& defaultsName = "bar-defaults.json", bool freshDefaults = true) {
        std::string path = defaultsPath(defaultsName, freshDefaults);
        defaults = std::make_unique<foundation::UserDefaults>(path);
        uiChannel.setMethodCallHandler([this](const engine::MethodCall& call, engine::ChannelReply reply) {
            if (call.method == "nativeSelectionChanged") {
                auto type = call.arguments.find("type");
                auto id = call.arguments.find("id");
                // A missing id and a null id both become "null", a string is kept as it is, and a
                // number is written in decimal: 12 gives "ui:display=12".
                std::string idText = !id || id->isNull() ? "null" : id->asString() ? *id->asString() : std::to_string(*id->asInt());
                calls.push_back("ui:" + *type->asString() + "=" + idText);
            }
            // Every method gets an answer, also those that are not recorded. No new state is sent
            // back, which the last test relies on.
            reply->success();
        });
        PreRecordingBarServices s;
        s.setDisplayTargetMode = [this](int m) { calls.push_back("mode " + std::to_string(m)); };
        s.setDisplay = [this](std::optional<uint32_t> d) { calls.push_back("display " + (d ? std::to_string(*d) : "none")); };
        s.setAppWindowTarget = [this](std::optional<uint32_t> w) { calls.push_back("window " + (w ? std::to_string(*w) : "none")); };
        s.selectAudioDevice = [this](std::optional<std::string> id) -> Status {
            // Recorded before the check, so a refused microphone still leaves its "mic ..." entry.
            // Choosing none has no id to look up and succeeds.
            calls.push_back("mic " + id.value_or("none"));
            if (id && !knownMicrophones.count(*id)) return Error{"Facade", 1, "UNKNOWN_AUDIO_DEVICE"};
            return okStatus();
        };
        s.setVideoSource = [this](std::optional<std::string> id) { calls.push_back("camera " + id.value_or("none")); };
        s.displays = [] {
            return EncodableList{EncodableMap{{"id", 11}, {"name", "Screen 1"}}, EncodableMap{{"id", 12}, {"name", "Screen 2"}}};
        };
        s.appWindows = [] {
            return EncodableList{EncodableMap{{"windowId", 501}, {"appName", "Editor"}, {"title", "notes.txt"}, {"pid", 999999}}};
        };
        s.microphones = [] { return EncodableList{EncodableMap{{"id", "mic-a"}, {"name", "Desk Mic"}}}; };
        s.cameras = [] { return EncodableList{EncodableMap{{"id", "cam-a"}, {"name", "Web Cam"}}}; };
        s.applicationIcon = [](int64_t) { return std::nullopt; };
        bar = std::make_unique<PreRecordingBarController>(std::move(s), hostChannel, defaults.get());
        bar->onAction = [this](const std::string& a, const std::optional<EncodableMap>& p) {
            actions.emplace_back(a, p ? "map" : "null");
        };
    }
    // A fresh file, or the one the last fresh Bar of that name used.
    static std::string defaultsPath(const std::string& name, bool fresh) {
        // Static, so that the path outlives the Bar that created it and the next one can find it
        // by name.
        static std::map<std::string, std::string> paths;
        if (fresh || !paths.count(name)) paths[name] = test::tempFile("bar", name);
        return paths[name];
    }
    void settle() { test::pumpFor(80); }
    OptionPickerPopover* waitPopover(const std::string& title) {
        // The title is part of the condition because the previous popover can still be current
        // while a new one opens. If the wait runs out, the result may be null, so callers check it
        // before use.
        test::pumpUntil([&] { return bar->currentPopover() && bar->currentPopover()->titleText == title &&
                                     bar->currentPopover()->isVisible(); });
        return bar->currentPopover();
    }
    void show() {
        // The state goes in before the bar is shown. Display mode with display 11 makes the first
        // row of the display popover the marked one.
        bar->applyState({{"phase", 0}, {"targetMode", 0}, {"selectedDisplayId", 11}});
        bar->setVisible(true);
        test::waitShown(bar->panel());
    }
    QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    // Clicks take a gfx point, while widgets give Qt's global coordinates, so the centre is
    // converted.
    gfx::Point pointOf(QWidget* w) { return OverlayScreens::fromQt(centreOf(w)); }
};

class PreRecordingBarTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }
};

TEST_F(PreRecordingBarTest, FirstRunSitsCentredAboveTheBottomAndLaterRunsRestoreTheDraggedFrame) {
    gfx::Rect v = OverlayScreens::main()->visibleFrame;
    {
        // The inner block destroys the first Bar before the second one opens the same file, so the
        // frame can only arrive through the stored defaults.
        Bar b("frame.json");
        b.show();
        gfx::Rect f = b.bar->panelFrame();
        EXPECT_EQ(f.y, v.minY() + 32);
        // Half a unit can be lost when the two widths differ by an odd number, hence the tolerance
        // of 1.
        EXPECT_NEAR(f.x + f.width / 2, v.minX() + v.width / 2, 1.0);
        b.bar->panel()->move(b.bar->panel()->pos() + QPoint(-200, -300));  // as a drag would
        b.settle();
    }
    Bar again("frame.json", false);
    gfx::Rect f = again.bar->panelFrame();
    // Qt's y grows downwards and the panel frame's y grows upwards, so moving by -300 in Qt raises
    // the frame by 300: from minY + 32 to minY + 332.
    EXPECT_EQ(f.y, v.minY() + 32 + 300);
}

TEST_F(PreRecordingBarTest, ASavedFrameOnNoVisibleScreenIsPlacedAsOnTheFirstRun) {
    gfx::Rect v = OverlayScreens::main()->visibleFrame;
    {
        Bar b("gone.json");
        // The value is written straight into the defaults, without showing or dragging this bar.
        // The next Bar then finds a frame that lies on no screen.
        b.defaults->set(PreRecordingBarController::frameDefaultsKey(), std::string("9000 9000 600 64 9000 0 1920 1080"));
    }
    Bar again("gone.json", false);
    EXPECT_EQ(again.bar->panelFrame().y, v.minY() + 32);
}

TEST_F(PreRecordingBarTest, ChoosingADisplayInItsPopoverAppliesItAndTellsTheUiInOrder) {
    test::OverlayInput input;
    Bar b;
    b.show();
    input.click(b.pointOf(b.bar->barView()->displayButton));
    auto* popover = b.waitPopover("Select Display");
    ASSERT_NE(popover, nullptr);
    ASSERT_EQ(popover->rows().size(), 2u);  // no leading row
    // Display 11 from show() is the first entry of the displays service.
    EXPECT_TRUE(popover->rows()[0]->option().isSelected);
    input.click(b.pointOf(popover->rows()[1]));
    ASSERT_TRUE(test::pumpUntil([&] { return b.calls.size() >= 4; }));
    // The facade is told the mode before the display, and the UI hears only afterwards, display
    // first and mode last. The wait above is for four entries because the last two travel through
    // the channel.
    EXPECT_EQ(b.calls, (std::vector<std::string>{"mode 0", "display 12", "ui:display=12", "ui:mode=0"}));
    EXPECT_TRUE(test::pumpUntil([&] { return b.bar->currentPopover() == nullptr; }));
    // Once the popover is gone, no click monitor may stay behind.
    EXPECT_FALSE(b.bar->hasOutsideClickMonitors());
}

TEST_F(PreRecordingBarTest, ChoicesInEachPopover) {
    struct Case {
        const char* why;
        const char* button;
        const char* title;
        const char* id;
        std::vector<std::string> calls;
    };
    // Each row gives the button, the title of its popover, the chosen id and the full list of
    // calls it must cause. An unreadable window id acts like no window, but an unreadable display
    // id does nothing at all. No camera reaches the UI as null, whereas no microphone keeps its
    // "__none__" id.
    const std::vector<Case> cases = {
        {"no window sets window mode", "window", "Select Window", "none", {"mode 2", "window none", "ui:window=null", "ui:mode=2"}},
        {"a window", "window", "Select Window", "501", {"mode 2", "window 501", "ui:window=501", "ui:mode=2"}},
        {"a window id that is no number", "window", "Select Window", "abc", {"mode 2", "window none", "ui:window=null", "ui:mode=2"}},
        {"no microphone", "mic", "Select Microphone", "__none__", {"mic none", "ui:mic=__none__"}},
        {"a microphone", "mic", "Select Microphone", "mic-a", {"mic mic-a", "ui:mic=mic-a"}},
        {"a refused microphone is not reported", "mic", "Select Microphone", "gone-mic", {"mic gone-mic"}},
        {"no camera", "camera", "Select Camera", "none", {"camera none", "ui:camera=null"}},
        {"a camera", "camera", "Select Camera", "cam-a", {"camera cam-a", "ui:camera=cam-a"}},
        {"a display id that is no number", "display", "Select Display", "x1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bar b;
        b.show();
        b.bar->handleBarAction(std::string(c.button) + "Tapped", std::nullopt);
        auto* popover = b.waitPopover(c.title);
        ASSERT_NE(popover, nullptr);
        // The callback is called directly instead of clicking a row, so ids that no row offers,
        // such as "gone-mic" or "x1", can be tried.
        popover->onSelect(c.id);
        // A fixed wait, not a wait for a number of calls: some rows expect few calls or none, and
        // a surplus one needs time to show up.
        b.settle();
        EXPECT_EQ(b.calls, c.calls);
    }
}

TEST_F(PreRecordingBarTest, TheSameButtonRefreshesTheOpenPopoverAndAnotherReplacesIt) {
    Bar b;
    b.show();
    b.bar->handleBarAction("displayTapped", std::nullopt);
    auto* first = b.waitPopover("Select Display");
    ASSERT_NE(first, nullptr);
    // A QPointer turns null when its object is deleted, so the end of the first popover can be
    // seen without touching a dangling pointer.
    QPointer<OptionPickerPopover> weakFirst(first);
    b.bar->handleBarAction("displayTapped", std::nullopt);
    b.settle();
    // The same object is still current, so the second tap updated the popover in place.
    EXPECT_EQ(b.bar->currentPopover(), first);
    b.bar->handleBarAction("windowTapped", std::nullopt);
    auto* second = b.waitPopover("Select Window");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(test::pumpUntil([&] { return weakFirst.isNull(); }));
    // The window popover starts with a row for no choice, which the display popover lacks.
    EXPECT_EQ(second->rows().front()->option().label, "None");
}

TEST_F(PreRecordingBarTest, OutsideClicksCloseThePopoverButClicksOnTheBarDoNot) {
    test::OverlayInput input;
    Bar b;
    b.show();
    b.bar->handleBarAction("micTapped", std::nullopt);
    ASSERT_NE(b.waitPopover("Select Microphone"), nullptr);
    EXPECT_TRUE(b.bar->hasOutsideClickMonitors());
    input.click(b.pointOf(b.bar->barView()->systemAudioButton));  // on the bar: still reaches the button
    b.settle();
    EXPECT_NE(b.bar->currentPopover(), nullptr);
    // Exactly one action also shows that "micTapped" was handled inside the controller and not
    // forwarded.
    ASSERT_EQ(b.actions.size(), 1u);
    EXPECT_EQ(b.actions[0], (std::pair<std::string, std::string>{"systemAudioTapped", "null"}));
    gfx::Rect v = OverlayScreens::main()->visibleFrame;
    // The top left corner: y grows upwards, so maxY - 20 is 20 below the top edge, far from the
    // bar near the bottom.
    input.click({v.minX() + 20, v.maxY() - 20});  // the desktop
    EXPECT_TRUE(test::pumpUntil([&] { return b.bar->currentPopover() == nullptr; }));
    EXPECT_FALSE(b.bar->hasOutsideClickMonitors());
}

TEST_F(PreRecordingBarTest, HidingTheBarClosesThePopoverFirst) {
    Bar b;
    b.show();
    b.bar->handleBarAction("cameraTapped", std::nullopt);
    ASSERT_NE(b.waitPopover("Select Camera"), nullptr);
    b.bar->setVisible(false);
    // No pumping in between: the popover must already be gone when setVisible returns.
    EXPECT_EQ(b.bar->currentPopover(), nullptr);
    EXPECT_FALSE(b.bar->panel()->isVisible());
}

TEST_F(PreRecordingBarTest, ForwardedActionsAndTheStateFields) {
    Bar b;
    b.show();
    for (const char* a : {"closeTapped", "areaTapped", "systemAudioTapped", "updateTapped", "recordTapped"})
        b.bar->handleBarAction(a, EncodableMap{{"x", 1}});
    ASSERT_EQ(b.actions.size(), 5u);
    EXPECT_EQ(b.actions[0].second, "map");   // passed on unchanged
    EXPECT_EQ(b.actions[1].second, "null");  // area and system audio carry none
    EXPECT_EQ(b.actions[2].second, "null");

    gfx::Rect before = b.bar->panelFrame();
    // The state leaves out targetMode and gives the camera id as a number, to see what the
    // selection makes of both.
    b.bar->applyState({{"phase", 0}, {"updateAvailable", true}, {"selectedCamId", 5}});
    gfx::Rect after = b.bar->panelFrame();
    EXPECT_GT(after.width, before.width);
    // The bar grows around its centre: if the update button adds 40 to the width, x must drop by
    // 20.
    EXPECT_NEAR(after.x + after.width / 2, before.x + before.width / 2, 1.0);
    EXPECT_EQ(after.height, 64);
    EXPECT_EQ(b.bar->selection().targetMode, 0);  // missing
    EXPECT_FALSE(b.bar->selection().selectedCamId);  // wrong type counts as absent
}

TEST_F(PreRecordingBarTest, APopoverChoiceDoesNotChangeTheMarksBeforeTheUiAnswers) {
    Bar b;
    b.show();
    b.bar->handleBarAction("displayTapped", std::nullopt);
    auto* popover = b.waitPopover("Select Display");
    ASSERT_NE(popover, nullptr);
    // The choice is reported to the UI, but the UI end here never answers with a new state.
    // Reopening the popover must therefore still mark display 11, not 12.
    popover->onSelect("12");
    b.settle();
    b.bar->handleBarAction("displayTapped", std::nullopt);
    popover = b.waitPopover("Select Display");
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->rows()[0]->option().isSelected);
    EXPECT_FALSE(popover->rows()[1]->option().isSelected);
}

}  // namespace
}  // namespace pelorin
