// The inline preview panel over a stand-in platform view host: the native view mounted under
// the cover and the loading layer, the error view replacing it (and releasing the view) once
// loading has ended, the "Open Folder" rule, warnings as toolbar notices; the auto-hiding
// play/pause control; and the close confirmation.
#include "App/app/home/preview/close_unexported_recording_dialog.h"
#include "App/app/home/preview/inline_preview.h"
#include "App/app/home/preview/inline_preview_panel.h"
#include "App/app/home/preview/preview_overlay_controls.h"
#include "App/app/infrastructure/native/platform_views.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "Engine/PlatformView.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/NativeEventStream.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::app;
using namespace pelorin::test;
using pelorin::engine::EncodableList;

namespace {

// A host whose "inline_preview_view" is a plain widget; it counts what it made and released.
class StandInHost : public engine::AppHost {
public:
    struct Factory : engine::PlatformViewFactory {
        // A QPointer turns null when its widget is deleted, so a test can see the release without
        // owning the widget.
        std::vector<QPointer<QWidget>> made;
        QWidget* create(int64_t, const engine::EncodableValue& args) override {
            EXPECT_TRUE(args.asMap() && args.asMap()->empty()) << "created with an empty map";
            // Made without a parent and not deleted by the factory; the panel puts it under its
            // own host widget.
            auto* w = new QWidget();
            w->setObjectName("stand_in_native_view");
            made.push_back(w);
            return w;
        }
    };
    std::shared_ptr<Factory> factory = std::make_shared<Factory>();
    engine::PlatformViewRegistry registry;
    // Counts the calls, whether or not the registry knew the id.
    int disposed = 0;

    StandInHost() {
        // The view type is registered before the host is installed, so a panel cannot find a host
        // that does not know the type yet.
        registry.registerViewFactory(InlinePreview::kViewType, factory);
        PlatformViews::install(this);
    }
    // The installed pointer is this object, so it is taken back before the object is gone.
    ~StandInHost() override { PlatformViews::install(nullptr); }

    // The tests' messages travel through NativeStub, not through the host, so there is no
    // messenger to give.
    engine::BinaryMessenger* messenger() override { return nullptr; }
    QWidget* rootWidget() override { return nullptr; }
    Result<engine::PlatformViewHandle> createPlatformView(const std::string& type,
                                                         const engine::EncodableValue& args) override {
        // The same id goes to the registry and into the handle, because disposePlatformView later
        // gives it back to the registry to find the view.
        const int64_t id = registry.nextViewId();
        auto made = registry.create(type, id, args);
        if (!made) return made.error();
        return engine::PlatformViewHandle{id, made.value()};
    }
    Status disposePlatformView(int64_t id) override {
        ++disposed;
        return registry.dispose(id);
    }
};

class PreviewPanelTest : public ::testing::Test {
public:
    // The order of the members matters: the bridge needs native, the player needs the bridge, and
    // the panel, declared last, is destroyed while the host that disposes of its view is still
    // there.
    StandInHost host;
    NativeStub native;
    NativeEventStream stream{kPlayerEventsName, &native.pair.host()};
    NativeBridge bridge{native.uiMessenger()};
    PlayerController player{bridge};
    HomeUiState uiState;
    int mounted = 0, closes = 0, folders = 0;
    std::unique_ptr<InlinePreviewPanel> panel;

    // An event sent before the listener is attached could be lost, so no test starts until the
    // stream is heard.
    void SetUp() override { ASSERT_TRUE(waitComes([&] { return stream.listening(); }, "the player events' listener")); }
    void TearDown() override { panel.reset(); }

    // The callbacks only count. A test moves the panel on by making a new Params and passing it to
    // setParams, as the workflow's state would change.
    InlinePreviewPanel::Params params(bool loading, bool visible, QString path = "/videos/r.mov") {
        return {path, [this] { ++mounted; }, loading, visible, [this] { ++closes; }};
    }
    void build(InlinePreviewPanel::Params p) {
        panel = std::make_unique<InlinePreviewPanel>(player, &uiState, [this] { ++folders; }, std::move(p));
        panel->resize(480, 270);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void event(EncodableValue e) {
        // The spy is in place before the event is sent, so the signal cannot be missed. On return
        // the event has reached the bridge; what a listener does later still needs a wait of its
        // own.
        QSignalSpy seen(&bridge, &NativeBridge::playerEvent);
        stream.send(e);
        EXPECT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
    }
    void playerError(const char* code) {
        event(emap({{"type", "playerError"}, {"code", code}, {"message", "The movie is gone"}}));
    }
    // Gives null for a child that does not exist but finds hidden ones, so absence and
    // invisibility are checked differently.
    QWidget* named(const char* name) const { return panel->findChild<QWidget*>(name); }
};

TEST_F(PreviewPanelTest, LoadingThenReadyMountsOneNativeViewAndFadesTheCoverOut) {
    build(params(true, false));
    ASSERT_TRUE(pumpUntil([&] { return mounted == 1; }));
    ASSERT_EQ(host.factory->made.size(), 1u);
    EXPECT_EQ(host.factory->made[0]->parentWidget(), panel->host());
    // The native view is mounted already, but the cover stays fully opaque until loading has
    // ended.
    EXPECT_DOUBLE_EQ(panel->coverOpacity(), 1.0);
    ASSERT_TRUE(named("inline_preview_loading"));
    EXPECT_EQ(panel->findChild<QLabel*>("inline_preview_loading_text")->text(), "Preparing preview...");

    panel->setParams(params(false, true));
    EXPECT_FALSE(named("inline_preview_loading"));
    ASSERT_TRUE(pumpUntil([&] { return panel->coverOpacity() == 0.0; }, 1000));
    // Closing hides the view again under the cover; the same native view stays.
    panel->setParams(params(false, false));
    ASSERT_TRUE(pumpUntil([&] { return panel->coverOpacity() == 1.0; }, 1000));
    // One view made and one mount reported over the whole cycle: setParams must not rebuild the
    // native view.
    EXPECT_EQ(host.factory->made.size(), 1u);
    EXPECT_EQ(mounted, 1);
}

TEST_F(PreviewPanelTest, AnErrorWaitsForLoadingToEndThenReplacesAndReleasesTheView) {
    build(params(true, false));
    ASSERT_TRUE(pumpUntil([&] { return mounted == 1; }));
    playerError("VIDEO_FILE_MISSING");
    EXPECT_FALSE(panel->showsErrorView()) << "the loading layer stays while loading";

    // No new event is sent here. The error that came during loading was kept, and ending the load
    // brings it up.
    panel->setParams(params(false, true));
    ASSERT_TRUE(panel->showsErrorView());
    EXPECT_EQ(host.disposed, 1);
    EXPECT_TRUE(pumpUntil([&] {
        // A widget released with deleteLater() goes when its DeferredDelete event is handled. A
        // loop pumped by hand can hold that event back, so it is sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.factory->made[0].isNull();
    }));
    EXPECT_EQ(panel->findChild<QLabel*>("inline_preview_error_message")->text(), "The movie is gone");
    QTest::mouseClick(named("preview_close_button"), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    QTest::mouseClick(named("preview_open_folder_button"), Qt::LeftButton);
    EXPECT_EQ(folders, 1);
}

TEST_F(PreviewPanelTest, OpenFolderIsOfferedOnlyForAKnownPathAndAMovieError) {
    struct Row {
        const char* why;
        const char* code;
        QString path;
        bool offered;
    };
    // Two conditions must hold together: one of the two movie codes and a path that is not empty.
    // The last two rows each break one of them.
    const Row rows[] = {
        {"missing movie", "VIDEO_FILE_MISSING", "/v/r.mov", true},
        {"unplayable movie", "ASSET_INVALID", "/v/r.mov", true},
        {"other code", "DECODER_FAILED", "/v/r.mov", false},
        {"no path", "VIDEO_FILE_MISSING", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // The player outlives the panel and keeps its error, so without this the next panel would
        // start from the previous row's error.
        player.clearError();
        build(params(false, true, r.path));
        playerError(r.code);
        ASSERT_TRUE(panel->showsErrorView());
        EXPECT_TRUE(named("preview_close_button")->isVisible());
        // When not offered the button is still a child of the panel, only hidden, so the test asks
        // for visibility and not for null.
        EXPECT_EQ(named("preview_open_folder_button")->isVisible(), r.offered);
        panel.reset();
    }
}

// A warning whose code has a text of ours follows the language shown; any other shows the
// native side's message.
TEST_F(PreviewPanelTest, WarningsBecomeWarningNoticesAndStopWithThePanel) {
    build(params(false, true));
    // A language other than that of the native message, so that showing "No cursor" unchanged
    // would fail.
    const auto& ro = AppLocalizations::of(AppLanguage::ro);
    event(emap({{"type", "playerWarning"}, {"code", "CURSOR_FILE_MISSING"}, {"message", "No cursor"}}));
    ASSERT_TRUE(pumpUntil([&] { return uiState.notice().has_value(); }));
    EXPECT_EQ(uiState.notice()->messageIn(ro), ro.text("home.error.cursorFileMissing"));
    EXPECT_EQ(uiState.notice()->tone, HomeUiNoticeTone::warning);
    EXPECT_FALSE(panel->showsErrorView());

    // Cleared so that the next wait can be met only by a new notice.
    uiState.clearNotice();
    event(emap({{"type", "playerWarning"}, {"code", "SOMETHING_NEW"}, {"message", "Something new"}}));
    ASSERT_TRUE(pumpUntil([&] { return uiState.notice().has_value(); }));
    EXPECT_EQ(uiState.notice()->messageIn(ro), "Something new");

    uiState.clearNotice();
    // Turning warnings into notices is the panel's work. The event below still reaches the bridge,
    // as event() checks, but nothing may come of it in uiState.
    panel.reset();
    event(emap({{"type", "playerWarning"}, {"message", "Again"}}));
    // Something that must not happen cannot be waited for, so the loop runs for a fixed time
    // before the check.
    pumpFor(20);
    EXPECT_FALSE(uiState.notice().has_value());
}

TEST_F(PreviewPanelTest, AZoomEditTheFileDidNotTakeShowsAnErrorUntilALaterSaveSucceeds) {
    // Both lists start empty, so the segments come from the two drafts below; the save is made to
    // fail first.
    native.answers["getZoomSegments"] = Answer::of(EncodableList{});
    native.answers["getManualZoomSegments"] = Answer::of(EncodableList{});
    native.answers["saveManualZoomSegments"] = Answer::fail("IO", "disk full");
    ChangeNotifier workflow;
    PreviewWorkflowState state{WorkflowPhase::previewReady, "rec_1", "/videos/r.mov", std::nullopt};
    player.bindWorkflow(&workflow, [&] { return state; });
    build(params(false, true));
    // The tick carries the session id of the bound workflow state, and its 10000 ms leave room for
    // drafts at 1000 to 2000 and 3000 to 4000.
    event(emap({{"type", "playerTick"}, {"positionMs", 0}, {"durationMs", 10000}, {"sessionId", "rec_1"}}));
    ASSERT_TRUE(pumpUntil([&] { return player.zoomEditor() != nullptr; }));
    ZoomEditorController* editor = player.zoomEditor();
    pumpFor(50);

    // Entered once for both drafts: the second one further down is drawn and committed without
    // entering the mode again.
    editor->enterStickyAddMode();
    editor->updateDraft(1000, 2000);
    editor->commitDraft();
    ASSERT_TRUE(pumpUntil([&] { return uiState.notice().has_value(); }));
    EXPECT_EQ(uiState.notice()->tone, HomeUiNoticeTone::error);
    EXPECT_EQ(uiState.notice()->messageIn(AppLocalizations::of(AppLanguage::en)),
              "The zoom change could not be saved; the export will not include it until a later change is saved.");

    // The answer changes before the second commit, so that its save is the first to succeed.
    native.answers["saveManualZoomSegments"] = Answer::of(true);
    editor->updateDraft(3000, 4000);
    editor->commitDraft();
    // The test does not call clearNotice() here: the successful save has to take the error away.
    ASSERT_TRUE(pumpUntil([&] { return !uiState.notice().has_value(); })) << "the whole list is saved again";
}

// ---- the play/pause control

class OverlayControlsTest : public ::testing::Test {
public:
    // Holds what each press asked for, true for play and false for pause, so it shows both the
    // number and the order of the presses.
    std::vector<bool> toggles;
    std::unique_ptr<PreviewWithOverlayControls> view;

    PreviewWithOverlayControls::Params params(bool playing, bool show = true, bool interactive = true) {
        return {playing, show, interactive, [this](bool play) { toggles.push_back(play); }};
    }
    void build(PreviewWithOverlayControls::Params p) {
        view = std::make_unique<PreviewWithOverlayControls>(new QWidget(), std::move(p));
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void clickButton() {
        auto* b = view->button();
        // Without a position mouseClick would aim at the widget's centre. This point is in the
        // middle across, and down by half of kDiameter plus 12 pixels.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, PlayPauseButton::kDiameter / 2 + 12));
    }
};

TEST_F(OverlayControlsTest, ThePlayButtonIsNamedForWhatAPressDoes) {
    build(params(false));
    const auto& en = AppLocalizations::of(AppLanguage::en);
    EXPECT_EQ(view->button()->accessibleName(), en.text("preview.play"));
    view->setParams(params(true));
    EXPECT_EQ(view->button()->accessibleName(), en.text("preview.pause"));
}

TEST_F(OverlayControlsTest, PausedControlsStayPlayingControlsHideAndComeBackOnMovement) {
    build(params(false));
    // The timer runs while paused too; what differs is that its end does not hide the controls.
    // The wait below goes 150 ms past it.
    EXPECT_TRUE(view->hideTimerActive());
    pumpFor(PreviewWithOverlayControls::kHideAfterMs + 150);
    EXPECT_TRUE(view->controlsVisible()) << "paused: the controls stay";

    clickButton();
    ASSERT_EQ(toggles, std::vector<bool>{true});
    // A press only reports a wish. The view counts as playing once its owner passes the new state
    // back, which the test does here.
    view->setParams(params(true));
    EXPECT_TRUE(view->controlsVisible());
    ASSERT_TRUE(pumpUntil([&] { return !view->controlsVisible(); }, PreviewWithOverlayControls::kHideAfterMs + 500));
    // The target is where the fade ends, so the check need not wait for the animation.
    EXPECT_EQ(view->buttonOpacityTarget(), 0.0);

    // Pointer movement shows them again and restarts the timer; a faded button still clicks.
    auto* layer = view->findChild<QWidget*>("preview_interaction_layer");
    // The event below is sent straight to the layer, past Qt's own search for the widget under the
    // pointer. This makes sure that a real pointer at (20, 20) would meet the same widget.
    ASSERT_EQ(view->childAt(20, 20), layer);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), layer->mapToGlobal(QPointF(20, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(layer, &move);
    EXPECT_TRUE(view->controlsVisible());
    EXPECT_TRUE(view->hideTimerActive());
    clickButton();
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
}

TEST_F(OverlayControlsTest, ControlsOffHideAtOnceAndIgnoreThePointer) {
    build(params(true));
    view->setParams(params(true, /*show=*/false, /*interactive=*/false));
    EXPECT_FALSE(view->controlsVisible());
    EXPECT_FALSE(view->hideTimerActive());
    // The view is playing, so a press that got through would have added false to toggles.
    clickButton();
    EXPECT_TRUE(toggles.empty());
    // Turned on again: shown, with a new timer.
    view->setParams(params(true));
    EXPECT_TRUE(view->controlsVisible());
    EXPECT_TRUE(view->hideTimerActive());
}

// ---- the close confirmation

class CloseConfirmationTest : public ::testing::Test {
public:
    QWidget screen;
    int turnedOff = 0;
    void SetUp() override {
        screen.resize(640, 480);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    }
    Task<bool> ask(bool hasExported, bool warnEnabled) {
        return confirmCloseUnexportedRecordingIfNeeded(
            &screen,
            [this]() -> Task<void> {
                // Counts the calls. The co_return makes the lambda a coroutine, as its Task<void>
                // return type requires.
                ++turnedOff;
                co_return;
            },
            hasExported, warnEnabled);
    }
    // Null when no dialog is open on the screen, which the tests use as the sign that none was
    // shown.
    ui::AppDialog* dialog() { return ui::AppDialog::openIn(&screen); }
};

TEST_F(CloseConfirmationTest, NoDialogWhenTheWarningIsOffOrTheRecordingWasExported) {
    // Each pair is {exported, warn}. {false, false} has an unexported recording with the warning
    // off, {true, true} an exported one with the warning on; either reason alone must give true,
    // meaning close, without asking.
    for (auto [exported, warn] : {std::pair{false, false}, std::pair{true, true}}) {
        auto answer = ask(exported, warn);
        ASSERT_TRUE(pumpUntil([&] { return answer.done(); }));
        EXPECT_TRUE(answer.result());
        EXPECT_FALSE(dialog());
    }
}

TEST_F(CloseConfirmationTest, CancelKeepsThePreviewAndCloseWithDoNotShowAgainTurnsTheWarningOff) {
    auto cancelled = ask(false, true);
    ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->findChild<QLabel*>("app_dialog_title")->text(), "Close this recording?");
    // The primary button is the one that keeps the preview, so it answers false; the secondary
    // button closes.
    QTest::mouseClick(dialog()->findChild<QWidget*>("app_dialog_primary_button"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return cancelled.done(); }));
    EXPECT_FALSE(cancelled.result());
    EXPECT_EQ(turnedOff, 0);

    auto confirmed = ask(false, true);
    // The first dialog may still be found for a moment after it was answered, so the wait asks for
    // one that is not closed.
    ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr && !dialog()->isClosed(); }));
    // The box is ticked before the answer is given, because the click on the button ends the
    // dialog.
    QTest::mouseClick(dialog()->findChild<QWidget*>("close_recording_do_not_show_again"), Qt::LeftButton);
    QTest::mouseClick(dialog()->findChild<QWidget*>("app_dialog_secondary_button"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return confirmed.done(); }));
    EXPECT_TRUE(confirmed.result());
    EXPECT_EQ(turnedOff, 1);
}

}  // namespace
