// The post-processing sidebar over a real workflow and controller: when it can be used, what
// its controls show and call, driven by objectName with real clicks.
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/post_processing/sidebar/post_background_section.h"
#include "App/app/home/post_processing/sidebar/post_processing_sidebar.h"
#include "App/app/home/post_processing/sidebar/post_processing_sidebar_container.h"
#include "App/app/home/post_processing/sidebar/post_sidebar_rows.h"
#include "App/core/preview/player_controller.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_color_picker.h"
#include "App/ui/platform/widgets/app_slider.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "tests/App/app/home/ScreenPicture.h"
#include "tests/App/app/home/recording/WorkflowFixture.h"
#include "tests/App/ui/platform/widgets/KitFixture.h"

#include "App/ui/platform/widgets/styled_label.h"
#include "support/TempFiles.h"

#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pelorin::app;
using namespace pelorin::test;

namespace {

// The workflow, the player (with the native end of its event channel) and the controller.
struct World {
    // Members are built in this order and destroyed in reverse. The player is given the fixture's
    // bridge, and the controller is given the bridge, the player, the settings and the telemetry,
    // so whatever is used must stay declared above its user.
    WorkflowFixture f;
    PlayerController player{f.bridge};
    PostProcessingController edit{f.bridge, player, f.settings, f.telemetry};
};

// Tests push state in from three sides: clicks on widgets, direct calls on the controller or
// settings, and events from the native end. They then pump the event loop and read the result on
// another side.
class SidebarTest : public pelorin::ui::test::KitTest {
public:
    std::unique_ptr<World> world;
    // Plain pointers into *world, valid from SetUp to TearDown. SetUp points them at the new
    // World, which matters in the tests that rebuild the fixture halfway.
    WorkflowFixture* fp = nullptr;
    PostProcessingController* edit = nullptr;
    // Has window as its parent, so Qt deletes it along with the window; nothing here deletes it
    // directly.
    PostProcessingSidebarContainer* container = nullptr;

    // The base set-up runs first because the container needs the window as its parent, and the
    // World comes before the container, which is built over the World's controller.
    void SetUp() override {
        KitTest::SetUp();
        world = std::make_unique<World>();
        fp = &world->f;
        edit = &world->edit;
        // The answers must be in place before the workflow starts. Both give the path that
        // toPreviewReady puts in its events, and an answered processVideo is what lets
        // isProcessing() become false again.
        fp->native.answers["stopRecording"] = Answer::of(EncodableValue("/tmp/a.mp4"));
        fp->native.answers["processVideo"] = Answer::of(EncodableValue("/tmp/a.mp4"));
        container = new PostProcessingSidebarContainer(fp->settings, *edit, fp->rc, window.get());
        container->resize(420, 560);
        show();
    }
    void TearDown() override {
        // The widgets go before the World. In the other order the sidebar would still be alive
        // while the controller it was built over is destroyed.
        window.reset();
        world.reset();
        KitTest::TearDown();
    }
    WorkflowFixture& fx() { return *fp; }
    // A player event as the bridge hands it on (the player here follows no session).
    void sendPlayerEvent(pelorin::engine::EncodableMap e) { emit fx().bridge.playerEvent(ChannelEvent{std::move(e)}); }
    // Runs the workflow to previewReady with the controller attached.
    void toPreviewReady(std::optional<bool> hasAudio = std::nullopt) {
        auto& f = fx();
        // A fatal assertion returns only from the function it stands in, so the macro is needed
        // here, and again around calls to toPreviewReady, to stop the steps that follow.
        ASSERT_NO_FATAL_FAILURE(f.startAndRun());
        // The stop is started and not awaited, since the events that move the workflow on are sent
        // further down. Each settle() lets it take in one step before the next arrives.
        f.rc.stopRecording().detach();
        f.settle();
        f.sendOfSession("recordingFinalized", {{"path", EncodableValue("/tmp/a.mp4")}});
        // Uses the session id and path of the recordingFinalized event just sent, so the
        // controller and the workflow speak of the same recording.
        edit->attachToRecording(f.sid(), "/tmp/a.mp4");
        f.rc.handlePreviewHostMounted().detach();
        f.settle();
        // Without a value the event carries no hasAudio key at all, which is a different input
        // from hasAudio = false.
        if (hasAudio)
            f.sendOfSession("previewReady", {{"path", EncodableValue("/tmp/a.mp4")}, {"token", EncodableValue("t1")},
                                             {"hasAudio", EncodableValue(*hasAudio)}});
        else f.sendOfSession("previewReady", {{"path", EncodableValue("/tmp/a.mp4")}, {"token", EncodableValue("t1")}});
        f.settle();
        ASSERT_EQ(f.rc.phase(), WorkflowPhase::previewReady);
        // A recomposition may still be running when the phase is reached, and editing is locked
        // while one runs, so tests start from a controller at rest.
        ASSERT_TRUE(pumpUntil([&] { return !edit->isProcessing(); }));
    }
    PostProcessingSidebar* sidebar() const { return container->sidebar(); }
    void tab(int i) {
        // The index is the number selectedTab() reports; i must be 0, 1 or 2.
        const char* ids[] = {"post_sidebar_tab_layout", "post_sidebar_tab_effects", "post_sidebar_tab_export"};
        click(find<QWidget>(ids[i]));
    }
    pelorin::ui::AppSlider* slider(const char* id) const { return find<pelorin::ui::AppSlider>(id); }
    QString valueTextOf(const char* id) const {
        // The objectName sits on the inner AppSlider while the text belongs to the row around it,
        // so the search goes over the rows. Hidden rows are found too, so the tab need not be
        // open.
        for (auto* s : window->findChildren<SidebarSlider*>())
            if (s->slider()->objectName() == id) return s->valueText();
        // An unknown id gives a null string, which equals none of the texts the tests expect.
        return {};
    }
};

}  // namespace

TEST_F(SidebarTest, UsableOnlyInAQuietPreview) {
    struct Case {
        const char* why;
        // A function and not a prepared state, because the fixture is rebuilt for each row and the
        // steps have to run on the new one.
        std::function<void(SidebarTest&)> arrange;
        bool enabled;
    };
    const Case cases[] = {
        {"idle, no preview", [](auto&) {}, false},
        {"preview ready", [](auto& t) { t.toPreviewReady(); }, true},
        {"a recording runs", [](auto& t) { t.toPreviewReady(); t.container->setRecording(true); }, false},
        {"player error",
         [](auto& t) {
             t.toPreviewReady();
             t.sendPlayerEvent({{"type", "playerError"}, {"code", "ASSET_INVALID"}, {"message", "bad"}});
             // The error reaches the controller through the event loop, so the row waits for it
             // before the sidebar is examined.
             ASSERT_TRUE(pumpUntil([&] { return t.edit->hasError(); }));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A row's phase, error or colour would carry over to the next, so each gets a new World.
        // The framework has already run SetUp once, hence the tear-down first; its own final
        // TearDown pairs with the last SetUp here.
        SidebarTest::TearDown();
        SidebarTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
        pumpFor(20);
        EXPECT_EQ(sidebar()->values().enabled, c.enabled);
        // A swatch click reaches the controller only when usable.
        click(find<QWidget>("post_color_swatch_1"));
        pumpFor(20);
        // The click is the one step here that picks a colour, so has_value() tells whether it got
        // through: true for "preview ready", false for the other three rows.
        EXPECT_EQ(edit->backgroundColor().has_value(), c.enabled);
        tab(2);
        EXPECT_EQ(sidebar()->selectedTab(), 2) << "the rail stays usable";
    }
}

TEST_F(SidebarTest, BusyRecompositionLocksEditing) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    // From here processVideo gets no reply, so the recomposition started by the next line stays in
    // flight and the locked state can be read without racing its end. Setting this before
    // toPreviewReady would leave that helper waiting for isProcessing() to end.
    fx().native.answers["processVideo"] = Answer::silent();
    edit->setShowCursor(false);
    pumpFor(20);
    EXPECT_TRUE(edit->isProcessing());
    EXPECT_FALSE(sidebar()->values().enabled);
    EXPECT_TRUE(sidebar()->values().isEditingLocked);
    EXPECT_FALSE(slider("post_padding_slider")->isInteractive());
}

TEST_F(SidebarTest, ValueTexts) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    // Zero is the special value: a padding of 0 still shows a number, "0%", while a gain of 0
    // shows the word "Off".
    edit->setPadding(0);
    edit->setAudioGainDb(0);
    // These two values live in the stored settings, not in the controller. The updates are
    // detached, so the pumpFor below gives them time to finish.
    fx().settings.postProcessing().updatePostAutoNormalizeEnabled(true).detach();
    fx().settings.postProcessing().updatePostTargetLoudnessDbfs(-24).detach();
    pumpFor(30);
    EXPECT_EQ(valueTextOf("post_padding_slider"), "0%");
    EXPECT_EQ(valueTextOf("post_audio_gain_slider"), "Off");
    EXPECT_EQ(valueTextOf("post_target_loudness_slider"), "-24 dBFS");
    // A positive gain carries its sign and a whole cursor size keeps one decimal: 24 gives "+24dB"
    // and 1.0 gives "1.0x".
    edit->setAudioGainDb(24);
    edit->setCursorSize(1.0);
    pumpFor(10);
    EXPECT_EQ(valueTextOf("post_audio_gain_slider"), "+24dB");
    EXPECT_EQ(valueTextOf("post_cursor_size_slider"), "1.0x");
}

TEST_F(SidebarTest, MissingCursorDataTurnsTheCursorOff) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    sendPlayerEvent({{"type", "playerWarning"}, {"code", "CURSOR_FILE_MISSING"}, {"message", "no cursor"}});
    ASSERT_TRUE(pumpUntil([&] { return !edit->cursorAvailable(); }));
    pumpFor(20);
    // isVisible() is true only if all ancestors are shown too. With another tab open the notice
    // check would fail, and the slider check would pass for the wrong reason.
    tab(1);
    auto* cursorSwitch = find<pelorin::ui::PlatformSwitch>("post_show_cursor_switch");
    ASSERT_TRUE(cursorSwitch);
    EXPECT_FALSE(cursorSwitch->isEnabled()) << "cannot be switched without cursor data";
    EXPECT_TRUE(find<QWidget>("post_cursor_missing_notice")->isVisible());
    EXPECT_FALSE(slider("post_cursor_size_slider")->isVisible());
    // Qt gives a disabled widget no mouse events, so this click must leave the cursor off.
    click(cursorSwitch);
    pumpFor(20);
    EXPECT_FALSE(edit->showCursor());
}

TEST_F(SidebarTest, ZoomSwitchRestoresTheDefaultIntensity) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    tab(1);
    // 2.4 is neither the off value, 1.0, nor the default, 1.5, so the end of the test can tell the
    // default from a remembered earlier value.
    edit->setZoomFactor(2.4);
    pumpFor(10);
    auto* zoomSwitch = find<QWidget>("post_zoom_switch");
    // Taken after the 2.4 edit was pumped, so that the difference covers the two clicks: a count
    // of 3 here must end at 5.
    const size_t before = fx().native.count("processVideo");
    click(zoomSwitch);
    // A recomposition locks the sidebar, and a second click made during it would be lost.
    ASSERT_TRUE(pumpUntil([&] { return sidebar()->values().enabled; }));
    EXPECT_DOUBLE_EQ(edit->zoomFactor(), 1.0);
    EXPECT_FALSE(slider("post_zoom_intensity_slider")->isVisible());
    click(zoomSwitch);
    ASSERT_TRUE(pumpUntil([&] { return sidebar()->values().enabled; }));
    EXPECT_DOUBLE_EQ(edit->zoomFactor(), 1.5);
    EXPECT_EQ(fx().native.count("processVideo"), before + 2) << "each switch recomposes";
}

TEST_F(SidebarTest, RemovingTheImageLeavesNoBackground) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    edit->setBackgroundImagePath("/tmp/bg.png");
    ASSERT_TRUE(pumpUntil([&] { return sidebar()->values().enabled; }));
    // Swatch 0 stands for no background, so it must not look selected while an image is set.
    auto* none = find<ColorSwatch>("post_color_swatch_0");
    EXPECT_FALSE(none->isSelected());
    click(find<QWidget>("post_background_image_remove_button"));
    ASSERT_TRUE(pumpUntil([&] { return sidebar()->values().enabled; }));
    EXPECT_FALSE(edit->backgroundImagePath());
    // Removing the image must not bring a colour in its place.
    EXPECT_FALSE(edit->backgroundColor());
    EXPECT_TRUE(none->isSelected());
}

TEST_F(SidebarTest, TheImageThumbnailIsDecodedOffTheUiThreadAndFollowsTheLastPath) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    const QString dir = QString::fromStdString(pelorin::test::tempFolder("sidebar", "thumbnail"));
    auto* thumbnail = find<QLabel>("post_background_thumbnail");
    auto* name = find<pelorin::ui::StyledLabel>("post_background_image_name");
    // (24, 24) is the centre of the 48 by 48 thumbnail. pixel() returns 0xAARRGGBB and the mask
    // drops the alpha, so opaque green reads 0x00ff00.
    const auto middle = [&] { return thumbnail->pixmap().toImage().pixel(24, 24) & 0xffffffu; };

    // Left red, middle green, right blue: the thumbnail fills the square and keeps the middle.
    QImage stripes(300, 100, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 100; ++y) stripes.setPixel(x, y, x < 100 ? 0xffff0000 : x < 200 ? 0xff00ff00 : 0xff0000ff);
    ASSERT_TRUE(stripes.save(dir + "/stripes.png"));
    edit->setBackgroundImagePath((dir + "/stripes.png").toStdString());
    ASSERT_TRUE(pumpUntil([&] { return !thumbnail->pixmap().isNull(); }));
    // Scaled to cover the square, 300 by 100 becomes 144 by 48, and the middle 48 columns come
    // from x = 100 to 199, the green stripe. A crop from the left edge would put red at the
    // centre.
    EXPECT_EQ(thumbnail->pixmap().size(), QSize(48, 48));
    EXPECT_EQ(middle(), 0x00ff00u);

    // A pipe gives its picture only when this test writes it. A decode on the UI thread would
    // wait for it: a watchdog then opens the pipe after a generous cap, and the test fails.
    const QString slow = dir + "/slow.png";
    const QByteArray slowPath = slow.toLocal8Bit();
    ASSERT_EQ(::mkfifo(slowPath.constData(), 0600), 0);
    int pipe = -1;
    // With O_NONBLOCK, opening a FIFO for writing fails while nobody has it open for reading.
    // Success therefore shows that the decode has reached the file, and it sets pipe as well.
    const auto openPipe = [&] { return (pipe = ::open(slowPath.constData(), O_WRONLY | O_NONBLOCK)) >= 0; };
    // However the test ends, the pipe's reader gets its end of file and the queue goes on.
    auto release = qScopeGuard([&] {
        // If the pipe was not opened yet, opening it frees a reader blocked in its own open;
        // closing it then gives the end of file.
        if (pipe >= 0 || pumpUntil(openPipe)) ::close(pipe);
    });
    // Shared by two threads, hence atomic: the first tells the watchdog to give up, the second
    // tells the test that the watchdog had to step in.
    std::atomic<bool> uiReturned{false}, watchdogOpened{false};
    std::thread watchdog([&] {
        // 300 steps of 100 ms make a cap of about 30 seconds. Sleeping in short steps lets the
        // thread notice uiReturned soon, so the join costs about 100 ms when all goes well.
        for (int i = 0; i < 300 && !uiReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (uiReturned) return;
        // The open that follows has no O_NONBLOCK, so it waits for a reader if there is none;
        // closing at once then gives that reader its end of file.
        watchdogOpened = true;
        ::close(::open(slowPath.constData(), O_WRONLY));
    });
    edit->setBackgroundImagePath(slow.toStdString());
    // The result is kept and asserted only after the join. An ASSERT that returned here would
    // destroy a joinable std::thread, which ends the whole process.
    const bool named = pumpUntil([&] { return name->fullText() == "slow.png"; });
    uiReturned = true;
    watchdog.join();
    ASSERT_FALSE(watchdogOpened) << "the UI thread waited for the picture";
    ASSERT_TRUE(named);
    EXPECT_TRUE(thumbnail->pixmap().isNull()) << "the old picture is not shown for the new path";
    // Requested while the pipe's picture is still pending. Plain blue cannot be mistaken for the
    // stripes, whose middle is green.
    QImage blue(64, 64, QImage::Format_RGB32);
    blue.fill(0xff0000ff);
    ASSERT_TRUE(blue.save(dir + "/quick.png"));
    edit->setBackgroundImagePath((dir + "/quick.png").toStdString());
    ASSERT_TRUE(pumpUntil([&] { return name->fullText() == "quick.png"; }));

    ASSERT_TRUE(pumpUntil(openPipe)) << "the decode opened the pipe";
    ::fcntl(pipe, F_SETFL, 0);
    // The PNG is made in memory so that it can go out in one write. With O_NONBLOCK cleared just
    // above, that write waits for the reader to make room instead of stopping short.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    stripes.save(&buffer, "PNG");
    EXPECT_EQ(::write(pipe, png.constData(), size_t(png.size())), png.size());
    ::close(pipe);
    // The pipe is closed by now, so the guard must not close the same descriptor again.
    pipe = -1;
    release.dismiss();
    // The pictures come back in the order asked for: the pipe's first, and it is dropped.
    ASSERT_TRUE(pumpUntil([&] { return !thumbnail->pixmap().isNull(); }));
    // Green here would mean that the pipe's picture was shown for a path no longer set.
    EXPECT_EQ(middle(), 0x0000ffu) << "the last path's picture";
}

TEST_F(SidebarTest, ColourDialogCancelChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    auto* section = window->findChild<PostBackgroundSection*>();
    for (const char* how : {"app_dialog_secondary_button", "outside"}) {
        SCOPED_TRACE(how);
        section->openColorDialog();
        QWidget* barrier = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (barrier = find<QWidget>("app_dialog_barrier")) != nullptr; }));
        // "outside" is not an objectName: it stands for a click near the barrier's corner, off the
        // card. The other value names the button to click.
        if (std::string(how) == "outside") click(barrier, QPoint(3, 3));
        else click(find<QWidget>(how));
        // The closed dialog must be gone before the next one opens, or find() could return the old
        // one's widgets.
        ASSERT_TRUE(pumpUntil([&] { return find<QWidget>("app_dialog_barrier") == nullptr; }));
        EXPECT_FALSE(edit->backgroundColor());
    }
    section->openColorDialog();
    QWidget* got = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (got = find<QWidget>("app_dialog_primary_button")) != nullptr; }));
    auto* picker = find<pelorin::ui::AppColorPicker>("post_color_picker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->color().rgba(), 0xFFFFFFFFu) << "starts from white without a colour";
    // The picker fits its card: 280 wide, nothing to scroll sideways.
    EXPECT_EQ(picker->width(), 280);
    QWidget* card = find<QWidget>("app_dialog");
    EXPECT_LE(card->width(), 360);
    // The picker's left edge in the card's own coordinates. In a card 360 wide, a picker 280 wide
    // may start anywhere from 0 to 80.
    const int left = picker->mapTo(card, QPoint(0, 0)).x();
    EXPECT_TRUE(left >= 0 && left + picker->width() <= card->width()) << left << " + 280 in " << card->width();
    for (auto* bar : card->findChildren<QScrollBar*>())
        EXPECT_FALSE(bar->orientation() == Qt::Horizontal && bar->isVisible());
    // A hue, then the strongest shade of it.
    click(picker, picker->hueStrip().center());
    click(picker, picker->valueArea().topRight());
    // Read before the button is clicked, because the picker may go away with its dialog.
    const uint32_t picked = picker->color().rgba();
    EXPECT_NE(picked, 0xFFFFFFFFu);
    click(got);
    ASSERT_TRUE(pumpUntil([&] { return edit->backgroundColor().has_value(); }));
    EXPECT_EQ(*edit->backgroundColor(), picked);
}

TEST_F(SidebarTest, AudioSlidersFollowTheRecordingsSound) {
    for (bool hasAudio : {false, true}) {
        SCOPED_TRACE(hasAudio ? "with sound" : "without sound");
        // toPreviewReady starts a recording from the beginning, so each round needs a new World.
        SidebarTest::TearDown();
        SidebarTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(toPreviewReady(hasAudio));
        // The notice is checked with isVisible(), which needs its tab to be open.
        tab(1);
        pumpFor(10);
        EXPECT_EQ(slider("post_audio_volume_slider")->isInteractive(), hasAudio);
        EXPECT_EQ(slider("post_audio_gain_slider")->isInteractive(), hasAudio);
        EXPECT_EQ(find<QWidget>("post_no_audio_notice")->isVisible(), !hasAudio);
    }
}

TEST_F(SidebarTest, CanvasAspectChangesTheDefault) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    auto* aspect = find<pelorin::ui::PlatformDropdown>("post_canvas_aspect_dropdown");
    aspect->openMenu();
    // The entry, third from the top, is triggered without a click on the popup. trigger() does not
    // close a menu, so the next line does.
    aspect->menu()->actions().at(2)->trigger();
    aspect->menu()->close();
    pumpFor(30);
    EXPECT_EQ(fx().settings.postProcessing().layoutPreset(), LayoutPreset::square11);
    EXPECT_EQ(aspect->currentIndex(), 2);
    EXPECT_GE(fx().native.count("processVideo"), 1u);
}

TEST_F(SidebarTest, ControlsAreNamedInWordsNotIds) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    for (int i = 0; i < 3; ++i) {
        tab(i);
        pumpFor(30);
        for (auto* w : window->findChildren<QWidget*>()) {
            // Widgets of the other tabs are invisible now and get their turn when their own tab is
            // open.
            if (!w->isVisible() || !w->objectName().startsWith("post_") || w->accessibleName().isEmpty()) continue;
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_NE(w->accessibleName(), w->objectName());
            // An underscore gives away an id, such as post_padding_slider, used as a name.
            EXPECT_FALSE(w->accessibleName().contains('_')) << w->accessibleName().toStdString();
        }
    }
    EXPECT_EQ(find<QWidget>("post_canvas_aspect_dropdown")->accessibleName(),
              AppLocalizations::of(AppLanguage::en).text("edit.canvasAspect"));
}

// Drawn on the screen in a right-to-left window: every title (the English-only "Export
// Settings" among them) sits on the right, as the window's direction puts it.
TEST_F(SidebarTest, TheTitleFollowsTheWindowsDirection) {
    window->setLayoutDirection(Qt::RightToLeft);
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    auto* header = find<QWidget>("post_sidebar_header");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        tab(i);
        const QImage picture = settledPicture(window.get());
        const QRect row(header->mapTo(window.get(), QPoint(0, 0)), header->size());
        // The pixel at the middle of the row's bottom edge serves as the background colour; any
        // pixel that differs from it, blurred letter edges included, counts as ink.
        const QRgb ground = picture.pixel(row.center().x(), row.bottom());
        // Starts at the right edge and moves left with the ink found, ending at the title's left
        // edge. In a row from x = 0 to 419 the centre is 209, so the title must start further
        // right.
        int leftmostInk = row.right();
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                if (picture.pixel(x, y) != ground) leftmostInk = std::min(leftmostInk, x);
        EXPECT_GT(leftmostInk, row.center().x()) << header->property("text").toString().toStdString();
    }
}

// The Layout tab's two dividers (under "Fit Mode", above "Background Image") as the X server
// shows them: the theme's divider colour, not the text colour, in both themes.
TEST_F(SidebarTest, TheLayoutDividersShowTheDividerColour) {
    ASSERT_NO_FATAL_FAILURE(toPreviewReady());
    tab(0);
    for (auto brightness : {pelorin::ui::Brightness::light, pelorin::ui::Brightness::dark}) {
        SCOPED_TRACE(brightness == pelorin::ui::Brightness::dark ? "dark" : "light");
        pelorin::ui::ThemeHost::instance().setBrightness(brightness, false);
        // Read after the switch, as both colours depend on the brightness just set.
        const QColor divider = pelorin::ui::themeOf(window.get()).divider;
        const QColor text = window->palette().color(QPalette::WindowText);
        const QImage picture = settledPicture(window.get());
        // Counted because the loop checks nothing when no divider is visible.
        int seen = 0;
        for (auto* line : window->findChildren<QWidget*>(QStringLiteral("post_sidebar_divider"))) {
            if (!line->isVisible()) continue;
            ++seen;
            // Integer division also suits a line one pixel high: 1 / 2 = 0, its single row.
            const QPoint inLine(line->width() / 2, line->height() / 2);
            // The colour is read from a picture of the window, so for a divider scrolled away it
            // would be that of whatever is drawn at that place.
            ASSERT_TRUE(line->visibleRegion().contains(inLine)) << "the divider is scrolled out of sight";
            const QPoint middle = line->mapTo(window.get(), inLine);
            const QColor painted(picture.pixel(middle));
            // name() gives "#rrggbb" without alpha, so the comparison is on the visible colour
            // alone.
            EXPECT_EQ(painted.name().toStdString(), divider.name().toStdString()) << "text colour is " << text.name().toStdString();
        }
        EXPECT_EQ(seen, 2) << "the Layout tab shows two dividers";
    }
}
