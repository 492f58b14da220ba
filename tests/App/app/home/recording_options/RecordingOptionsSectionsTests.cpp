// The option sections as views: what they show for given values, which controls a lock
// disables, and what a click reports. Each section is shown alone in a window.
#include "App/app/home/recording_options/cross_fade_box.h"
#include "App/app/home/recording_options/input_monitor.h"
#include "App/app/home/recording_options/overlay_look_controls.h"
#include "App/app/home/recording_options/overlay_segmented.h"
#include "App/app/home/recording_options/recording_audio_section.h"
#include "App/app/home/recording_options/recording_output_section.h"
#include "App/app/home/recording_options/recording_overlay_section.h"
#include "App/app/home/recording_options/recording_source_section.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/app_icon_button.h"
#include "App/ui/platform/widgets/app_slider_row.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "OptionsHarness.h"
#include "tests/App/GoneObject.h"

#include "App/ui/platform/widgets/app_color_picker.h"
#include <QPointer>

using namespace pelorin;
using namespace pelorin::app;
using pelorin::test::Clicks;
using pelorin::test::pumpFor;
using pelorin::test::pumpUntil;

namespace {

// Fixture for one section shown alone. A test builds the section through host(), changes it with
// setValues() or with the clicks inherited from Clicks, and looks up its parts by objectName. The
// window owns the layout and the hosted section, so the plain pointers in the tests last until the
// section's window goes, except for parts the section itself replaces.
class SectionTest : public ::testing::Test, public Clicks {
protected:
    void SetUp() override {
        // The theme host is one object for the whole process, so each test sets the brightness
        // again instead of inheriting what an earlier test left.
        ui::ThemeHost::instance().setBrightness(ui::Brightness::light, false);
        window = std::make_unique<QWidget>();
        window->resize(420, 900);
        layout = new QVBoxLayout(window.get());
    }
    // Adding the section to the layout makes it a child of the window, which then deletes it. The
    // stretch below takes the spare height, so a short section is not spread over all 900 px. The
    // window is shown and exposed before this returns, so callers can read sizes and send clicks.
    template <class W>
    W* host(W* section) {
        layout->addWidget(section);
        layout->addStretch(1);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return section;
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // False means hidden, inside a hidden parent, or not built at all. isVisibleTo() looks only at
    // the widgets up to the window, so the answer does not depend on the window itself being on
    // screen.
    bool shown(const char* name) const {
        auto* w = find(name);
        return w && w->isVisibleTo(window.get());
    }
    // Reads the full text and not the drawn one, so a label elided in the narrow window still
    // compares equal. A missing label gives a marker text, which fails a comparison readably
    // instead of dereferencing null.
    QString text(const char* name) const {
        auto* l = find<ui::StyledLabel>(name);
        return l ? l->fullText() : QStringLiteral("<absent>");
    }
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
};

}  // namespace

// The text builders are static, so no section is needed here, and a bare widget is enough for
// those that take one. Several values are picked where rounding and truncation differ: a size of
// 219.9 must read 219px, while an opacity of 0.855 must read 86%.
TEST(RecordingOptionsTexts, LabelsAndSummariesReadAsSpecified) {
    QWidget at;
    // The area rectangles are given by two corners, so their size is a difference: (100, 50) to
    // (1380, 770) is 1280 by 720. In the fractional case the width is 100.2 + 10.7 = 110.9, shown
    // as 110, and x is -10.7, shown as -10, where rounding down would give -11.
    struct Case {
        const char* why;
        QString got;
        QString want;
    } cases[] = {
        {"display at scale 2", RecordingSourceSection::displayLabel({1, "Studio", 2560, 1440, 2}),
         QString::fromUtf8("Studio  (2560×1440 @2.0x)")},
        {"fractional size and scale", RecordingSourceSection::displayLabel({2, "Side", 1279.9, 800.5, 1.25}),
         QString::fromUtf8("Side  (1279×800 @1.25x)")},
        {"area summary", RecordingSourceSection::areaSummary(&at, 2, QRectF(QPointF(100, 50), QPointF(1380, 770))),
         "Display 2: 1280x720 at (100, 50)"},
        {"area without a display truncates toward zero",
         RecordingSourceSection::areaSummary(&at, std::nullopt, QRectF(QPointF(-10.7, 5.9), QPointF(100.2, 50.95))),
         "Display ?: 110x45 at (-10, 5)"},
        {"one minute", RecordingOutputSection::durationLabel(&at, std::chrono::seconds(60)), "1 min"},
        {"thirty minutes", RecordingOutputSection::durationLabel(&at, std::chrono::seconds(1800)), "30 min"},
        {"an hour", RecordingOutputSection::durationLabel(&at, std::chrono::seconds(3600)), "1 h"},
        {"rounded rect roundness truncates", RecordingOverlaySection::roundnessTitle(&at, 0.15), "Corner Roundness: 15%"},
        {"size truncates", RecordingOverlaySection::sizeTitle(&at, 219.9), "Size: 219px"},
        {"opacity rounds", RecordingOverlaySection::opacityTitle(&at, 0.855), "Opacity: 86%"},
        {"glow rounds", RecordingOverlaySection::glowTitle(&at, 0.7), "Glow strength: 70%"},
        {"border width one decimal", RecordingOverlaySection::borderWidthTitle(&at, 4), "Border width: 4.0 px"},
        {"tolerance truncates", RecordingOverlaySection::toleranceTitle(&at, 0.4), "Key Tolerance: 40%"},
        {"level reading", InputMonitor::dbfsText(-23.44), "-23.4 dBFS"},
        {"silence reading", InputMonitor::dbfsText(-160), "-160.0 dBFS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.got, c.want);
    }
    // Text that matches no size gives an empty optional and not a default, so the choice of a
    // fallback stays with the caller.
    EXPECT_EQ(micMonitorFromStorageValue("hidden"), MicMonitorVisibility::hidden);
    EXPECT_EQ(micMonitorFromStorageValue("expanded"), MicMonitorVisibility::expanded);
    EXPECT_EQ(micMonitorFromStorageValue("Expanded"), std::nullopt) << "the stored text must match exactly";
}

// --- source ------------------------------------------------------------------------------

TEST_F(SectionTest, SourceShowsTheSectionOfItsModeAndEffectiveSelections) {
    REQUIRE_DISPLAY();
    // Both selections name something their lists lack: display 9 among 1 and 2, and window 78
    // where only 77 exists. The pickers must then show "Main display" and "Select an app window".
    RecordingSourceValues v;
    v.displays = {{1, "One", 1920, 1080, 1}, {2, "Two", 1280, 720, 1}};
    v.selectedDisplayId = 9;  // missing from the list
    v.windows = {{77, "Editor", "notes.txt"}};
    v.selectedWindowId = 78;
    auto* s = host(new RecordingSourceSection(v, {}));
    EXPECT_EQ(find<ui::PlatformDropdown>("source_display_picker")->shownText(), "Main display");
    EXPECT_EQ(s->values().selectedDisplayId, 9) << "the view leaves the stored selection alone";

    // Three of these cases have a section of their own; for the rest, section is null and all
    // three must be hidden. The two modes marked as no entry can be set as values but are not
    // offered by the picker, so its text is empty.
    struct Case {
        const char* why;
        app::DisplayTargetMode mode;
        const char* section;  // null: none
        QString pickerShows;
    } cases[] = {
        {"window", app::DisplayTargetMode::singleAppWindow, "source_window_section", "Specific app window"},
        {"area", app::DisplayTargetMode::areaRecording, "source_area_section", "Area recording"},
        {"mouse at start", app::DisplayTargetMode::mouseAtStart, nullptr, "Screen under mouse (at start)"},
        {"app window is no entry", app::DisplayTargetMode::appWindow, nullptr, ""},
        {"follow mouse is no entry", app::DisplayTargetMode::followMouse, nullptr, ""},
        {"chosen screen", app::DisplayTargetMode::explicitId, "source_display_section", "Chosen screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        v.targetMode = c.mode;
        s->setValues(v);
        // The new section is animated in, so the checks wait until the slot is at rest. The short
        // pump after it lets pending events run first.
        pumpUntil([&] { return !s->modeSlot()->isAnimating(); }, 2000);
        pumpFor(10);
        EXPECT_EQ(find<ui::PlatformDropdown>("source_target_picker")->shownText(), c.pickerShows);
        // Each case looks at all three names, which also proves that the section of the case
        // before has gone. With a null section the first half of the condition is false, so every
        // name is expected to be hidden.
        for (const char* name : {"source_display_section", "source_window_section", "source_area_section"})
            EXPECT_EQ(shown(name), c.section && QString(name) == c.section) << name;
    }
    v.targetMode = app::DisplayTargetMode::singleAppWindow;
    s->setValues(v);
    EXPECT_EQ(find<ui::PlatformDropdown>("source_window_picker")->shownText(), "Select an app window");
}

TEST_F(SectionTest, SourceModeChangeEmptiesTheOldSectionAtOnceAndGrowsTheNewOneIn) {
    REQUIRE_DISPLAY();
    RecordingSourceValues v;
    auto* s = host(new RecordingSourceSection(v, {}));
    ASSERT_TRUE(shown("source_display_section"));
    // Kept to show at the end that the slot had a height before the change, so there was a real
    // section to replace.
    const int before = s->modeSlot()->height();
    v.targetMode = app::DisplayTargetMode::areaRecording;
    s->setValues(v);
    // No events are pumped between setValues() and these two checks, so both the removal of the
    // old section and the start of the animation must happen inside that call.
    EXPECT_FALSE(shown("source_display_section")) << "the hidden section loses its content at once";
    EXPECT_TRUE(s->modeSlot()->isAnimating());
    pumpFor(100);
    EXPECT_TRUE(s->modeSlot()->isAnimating());
    // The slot grows by raising its maximum height, so mid-way that limit must still be below the
    // height its child asks for.
    EXPECT_LT(s->modeSlot()->maximumHeight(), s->modeSlot()->child()->sizeHint().height());
    ASSERT_TRUE(pumpUntil([&] { return !s->modeSlot()->isAnimating(); }, 400)) << "done within 300 ms";
    pumpFor(20);
    EXPECT_TRUE(shown("source_area_section"));
    EXPECT_GT(s->modeSlot()->height(), 0);
    EXPECT_NE(before, 0);
}

TEST_F(SectionTest, SourceAreaButtonsAndTheLock) {
    REQUIRE_DISPLAY();
    // The counters run through the whole test, so the expected numbers further down are totals and
    // not counts for one step.
    int picks = 0, reveals = 0, clears = 0;
    RecordingSourceCallbacks cb;
    cb.pickArea = [&] { ++picks; };
    cb.revealArea = [&] { ++reveals; };
    cb.clearArea = [&] { ++clears; };
    cb.targetModeChanged = [](app::DisplayTargetMode) {};
    RecordingSourceValues v;
    v.targetMode = app::DisplayTargetMode::areaRecording;
    auto* s = host(new RecordingSourceSection(v, cb));
    EXPECT_EQ(text("source_area_summary"), "No area selected");
    EXPECT_FALSE(shown("source_reveal_area_button"));
    click(find("source_pick_area_button"));
    EXPECT_EQ(picks, 1);

    v.areaDisplayId = 3;
    v.areaRect = QRectF(QPointF(100, 50), QPointF(1380, 770));
    s->setValues(v);
    EXPECT_EQ(text("source_area_summary"), "Display 3: 1280x720 at (100, 50)");
    EXPECT_EQ(find<ui::AppButton>("source_clear_area_button")->label(), "Clear area");
    // Change reports through the same pickArea callback as the pick button, which is why picks
    // goes from 1 to 2 while reveals and clears reach 1.
    click(find("source_change_area_button"));
    click(find("source_reveal_area_button"));
    click(find("source_clear_area_button"));
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(reveals, 1);
    EXPECT_EQ(clears, 1);

    // The lock covers the controls that would change what is recorded. Revealing the area changes
    // no value, so it has no reason to be disabled.
    v.isRecording = true;
    s->setValues(v);
    EXPECT_FALSE(find("source_target_picker")->isEnabled());
    EXPECT_FALSE(find("source_change_area_button")->isEnabled());
    EXPECT_FALSE(find("source_clear_area_button")->isEnabled());
    EXPECT_TRUE(find("source_reveal_area_button")->isEnabled()) << "Reveal is never locked";
    EXPECT_EQ(text("source_area_summary"), "Display 3: 1280x720 at (100, 50)") << "a locked section keeps its values";
}

// --- audio -------------------------------------------------------------------------------

TEST_F(SectionTest, AudioShowsTheExcludeSwitchOnlyWithAListedMicrophoneAndSystemAudio) {
    REQUIRE_DISPLAY();
    RecordingAudioValues v;
    v.sources = {{"mic1", "USB Mic"}};
    auto* s = host(new RecordingAudioSection(v, {}, test::storeOpener(test::freshStorePath("audio-exclude"))));
    // The exclude switch needs two things, a selected id found in the list and system audio on;
    // the monitor needs only the first. So "mic1" without system audio keeps the monitor and loses
    // the switch, and the missing "gone" is treated just like "__none__".
    struct Case {
        const char* why;
        std::string selected;
        bool systemAudio;
        bool excludeShown;
        bool monitorShown;
        QString pickerShows;
    } cases[] = {
        {"listed microphone and system audio", "mic1", true, true, true, "USB Mic"},
        {"no audio with system audio", "__none__", true, false, false, "No audio"},
        {"microphone missing from the list", "gone", true, false, false, "No audio"},
        {"system audio off", "mic1", false, false, true, "USB Mic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        v.selectedId = c.selected;
        v.systemAudio = c.systemAudio;
        s->setValues(v);
        // A part on its way out can still be visible, so some time passes before shown() is asked.
        pumpFor(250);
        EXPECT_EQ(shown("audio_exclude_mic_switch"), c.excludeShown);
        EXPECT_EQ(s->monitor() != nullptr, c.monitorShown);
        EXPECT_EQ(find<ui::PlatformDropdown>("audio_input_picker")->shownText(), c.pickerShows);
    }
    // The other values stay those of the last case, a listed microphone with system audio off.
    // Loading alone must swap the controls for the spinner and disable refresh.
    v.loading = true;
    s->setValues(v);
    EXPECT_TRUE(shown("options_progress_spinner"));
    EXPECT_FALSE(shown("audio_input_picker"));
    EXPECT_FALSE(shown("audio_system_audio_switch"));
    EXPECT_FALSE(find("audio_refresh_button")->isEnabled());
}

TEST_F(SectionTest, AudioMonitorSizeIsStoredAndReadBackAndStaysUsableWhileLocked) {
    REQUIRE_DISPLAY();
    auto opener = test::storeOpener(test::freshStorePath("audio-monitor"));
    {
        // The size is written before the section exists, so that it is already in the store when
        // the section reads it.
        auto t = opener();
        ASSERT_TRUE(test::await(t));
        ASSERT_TRUE(test::await(t.result()->setString(kMicMonitorPreferenceKey, "hidden")));
    }
    RecordingAudioValues v;
    v.sources = {{"mic1", "USB Mic"}};
    v.selectedId = "mic1";
    // Recording is on from the start, so the toggling below runs entirely under the lock that
    // disables the pickers and switches.
    v.isRecording = true;
    auto* s = host(new RecordingAudioSection(v, {}, opener));
    // The store opens asynchronously, so the preferred size can be judged only after the section
    // reports that it has read it.
    ASSERT_TRUE(pumpUntil([&] { return s->preferenceLoaded(); }));
    EXPECT_EQ(s->preferredVisibility(), MicMonitorVisibility::compact) << "a stored \"hidden\" opens compact";
    ASSERT_TRUE(s->monitor());
    EXPECT_EQ(s->monitor()->objectName(), "input_monitor_compact");
    // The test has given no level yet, so this is the reading of the default values.
    EXPECT_EQ(s->monitor()->readingText(), "-160.0 dBFS");
    pumpFor(50);
    EXPECT_EQ(find<ui::StyledLabel>("input_monitor_title")->text(), "Input monitoring") << "the compact row shows its label";
    EXPECT_GE(s->monitor()->levelBar()->width(), InputMonitor::kMinBarWidth);
    EXPECT_FALSE(find("audio_input_picker")->isEnabled());
    EXPECT_FALSE(find("audio_system_audio_switch")->isEnabled());

    click(s->monitor());  // the whole compact row toggles, also while locked
    // Compact and expanded are separate monitor widgets with their own object names. The section
    // is therefore asked for its monitor on each turn; a pointer kept from before the click could
    // refer to the form that is leaving.
    ASSERT_TRUE(pumpUntil([&] { return s->monitor() && s->monitor()->objectName() == "input_monitor_expanded"; }));
    pumpFor(250);
    EXPECT_EQ(s->monitor()->height(), InputMonitor::kExpandedHeight);
    // The size is saved without the test being told when, so the store is polled. done() is tested
    // before result(), because a task still open has no store to read from.
    ASSERT_TRUE(pumpUntil([&] {
        auto t = opener();
        return t.done() && t.result()->getString(kMicMonitorPreferenceKey) == std::optional<std::string>("expanded");
    }));
    // A low level turns the reading into the pill and the status line into the hint.
    v.level = {0.01, -50, true};
    s->setValues(v);
    EXPECT_EQ(s->monitor()->readingText(), "Low input");
    EXPECT_EQ(text("input_monitor_status"), "Raise input gain or move closer.");

    // A new section reads the stored size: expanded, shown without an animation.
    auto* again = new RecordingAudioSection(v, {}, opener);
    // The old section stays in the window and uses the same object names, so find() could return
    // either one's parts. The checks below go through the new section's own pointer.
    layout->insertWidget(0, again);
    ASSERT_TRUE(pumpUntil([&] { return again->preferenceLoaded(); }));
    ASSERT_TRUE(again->monitor());
    EXPECT_EQ(again->monitor()->objectName(), "input_monitor_expanded");
}

// A section that goes while it reads the monitor's stored size (the first tab left while the
// store opens, or before animations come on) is left alone when the wait ends.
TEST_F(SectionTest, AnAudioSectionThatGoesWhileItReadsItsMonitorSizeIsLeftAlone) {
    REQUIRE_DISPLAY();
    auto opener = test::storeOpener(test::freshStorePath("audio-gone"));
    RecordingAudioValues v;
    v.sources = {{"mic1", "USB Mic"}};
    v.selectedId = "mic1";
    // The two rounds end the section in two different waits: first while the store has not opened,
    // then after the size is read but before animations are switched on.
    for (const bool storeOpened : {false, true}) {
        SCOPED_TRACE(storeOpened ? "before animations come on" : "while the store opens");
        // The section's opener returns this promise's task, so the test decides when the store
        // opens. The real store is opened separately and handed over through the promise.
        Promise<std::shared_ptr<PreferenceStore>> opening;
        test::GoneObject<RecordingAudioSection> s(v, RecordingAudioCallbacks{}, [opening] { return opening.task(); });
        auto store = opener();
        ASSERT_TRUE(test::await(store));
        if (storeOpened) {
            opening.resolve(store.result());
            // Only this much is run so that the section stops in the gap between its two steps.
            // The asserts check that gap: size loaded, animations still off. Without it the round
            // would test nothing.
            test::runQueuedSoFar();
            ASSERT_TRUE(s->preferenceLoaded());
            ASSERT_FALSE(s->animationsEnabled()) << "animations came on before the section went";
        }
        s.end();
        // In the first round this is what ends the section's wait, and it comes after the section
        // has gone.
        opening.resolve(store.result());
        // A delay started now ends after the section's own.
        ASSERT_TRUE(test::await(delay(16)));
        // Runs what the ended waits have queued, so that a late write into the section would have
        // happened before it is looked for.
        test::runQueuedSoFar();
        EXPECT_TRUE(s.untouched()) << "the section was written into after it went";
    }
}

TEST_F(SectionTest, AudioMonitorFormsCrossFadeOnlyOnceAnimationsAreOn) {
    REQUIRE_DISPLAY();
    auto opener = test::storeOpener(test::freshStorePath("audio-crossfade"));
    {
        auto t = opener();
        ASSERT_TRUE(test::await(t));
        ASSERT_TRUE(test::await(t.result()->setString(kMicMonitorPreferenceKey, "expanded")));
    }
    RecordingAudioValues v;
    v.sources = {{"mic1", "USB Mic"}};
    v.selectedId = "mic1";
    auto* s = host(new RecordingAudioSection(v, {}, opener));
    ASSERT_TRUE(pumpUntil([&] { return s->preferenceLoaded(); }));
    CrossFadeBox* box = s->monitorBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(s->monitor()->objectName(), "input_monitor_expanded");
    EXPECT_FALSE(box->isAnimating()) << "the stored size shows without an animation";
    EXPECT_FALSE(box->leaving());
    // Animations come on a little after the size is read. A level set before that could be shown
    // without a fade, and the checks below would find nothing moving.
    ASSERT_TRUE(pumpUntil([&] { return s->animationsEnabled(); }));

    // The reading and the "Low input" pill cross-fade, and a change back mid-way ends where
    // the last change went.
    CrossFadeBox* reading = s->monitor()->readingBox();
    auto* pill = find("input_monitor_low_pill");
    auto* dbfs = find("input_monitor_reading");
    v.level = {0.01, -50, true};
    s->setValues(v);
    // Checked without pumping events: the fade must begin inside setValues(). During it, current()
    // is the form coming in and leaving() the one going out.
    EXPECT_TRUE(reading->isAnimating());
    EXPECT_EQ(reading->current(), pill);
    EXPECT_EQ(reading->leaving(), dbfs);
    EXPECT_TRUE(pill->isVisible() && dbfs->isVisible()) << "both show while they fade";
    ASSERT_TRUE(pumpUntil([&] { return !reading->isAnimating(); }, 1000));
    EXPECT_TRUE(pill->isVisible());
    EXPECT_FALSE(dbfs->isVisible());
    EXPECT_FALSE(pill->graphicsEffect()) << "no fade is left on the shown form";
    // The level turns good, and 30 ms later low again, while the reading may still be fading back
    // in. Only the last change may decide what is left: the pill visible, the reading hidden, and
    // no half-finished fade between them.
    v.level = {0.5, -6, false};
    s->setValues(v);
    pumpFor(30);
    v.level = {0.02, -40, true};
    s->setValues(v);
    ASSERT_TRUE(pumpUntil([&] { return !reading->isAnimating(); }, 1000));
    EXPECT_TRUE(pill->isVisible());
    EXPECT_FALSE(dbfs->isVisible());
    EXPECT_EQ(s->monitor()->readingText(), "Low input");

    // Expanded to compact: the panel fades out over the row fading in while the height shrinks.
    const int expandedHeight = box->height();
    s->toggleExpanded();
    ASSERT_TRUE(pumpUntil([&] { return s->monitor()->objectName() == "input_monitor_compact"; }));
    EXPECT_TRUE(box->isAnimating());
    ASSERT_TRUE(box->leaving());
    EXPECT_TRUE(box->leaving()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the panel leaving takes no clicks";
    ASSERT_TRUE(pumpUntil([&] { return box->height() < expandedHeight && box->height() > InputMonitor::kCompactHeight; }, 1000))
        << "the height moves through the sizes between";
    ASSERT_TRUE(pumpUntil([&] { return !box->isAnimating(); }, 1000));
    pumpFor(30);
    // This counts child widgets, so a panel that was only hidden would still be found. The 30 ms
    // before it give a deferred deletion time to run.
    EXPECT_EQ(box->findChildren<InputMonitor*>().size(), 1u) << "the panel is gone";
    // The box must end at the natural height of the form it shows, with no limit left over from
    // the animation.
    EXPECT_EQ(box->height(), box->current()->sizeHint().height());
    EXPECT_EQ(s->monitor()->readingText(), "Low input") << "the new form shows the current level";

    // No microphone: the monitor fades out while its space shrinks, then it is gone.
    auto* slot = find<AnimatedSlot>("audio_monitor_slot");
    // The box is deleted when its fade ends, so it is watched through a QPointer; the plain box
    // pointer is not to be used from here on.
    QPointer<QWidget> going = box;
    v.selectedId = "__none__";
    s->setValues(v);
    // The section gives up its monitor at once, although the widget is still fading in the slot. A
    // null monitor() therefore does not mean that nothing is on screen.
    EXPECT_FALSE(s->monitor());
    EXPECT_TRUE(slot->fadingOutChild());
    EXPECT_TRUE(going && going->isVisible()) << "it fades rather than vanishing";
    // The pointer turns null only on deletion, so hiding the box would not be enough. After that
    // the slot must take no height, or a gap would stay in the sidebar.
    ASSERT_TRUE(pumpUntil([&] { return !going; }, 1000));
    pumpFor(30);
    EXPECT_EQ(slot->height(), 0);
}

// --- output ------------------------------------------------------------------------------

TEST_F(SectionTest, OutputPickersTurnFeaturesOnAndOffAndKeepTheStoredAmounts) {
    REQUIRE_DISPLAY();
    std::vector<std::string> calls;
    RecordingOutputCallbacks cb;
    RecordingOutputValues v;
    // Still null while the callbacks are set up. They capture the variable by reference, so they
    // see the section once host() has returned, and none of them may run before that.
    RecordingOutputSection* s = nullptr;
    // Like the other callbacks here, this one records the call, stores the value and gives it back
    // to the section, since a picker is expected to show what the values say after a pick.
    cb.frameRateChanged = [&](int fps) { calls.push_back("fps " + std::to_string(fps)); v.frameRate = fps; s->setValues(v); };
    cb.autoStopEnabledChanged = [&](bool on) { calls.push_back(on ? "autoStop on" : "autoStop off"); v.autoStopEnabled = on; s->setValues(v); };
    cb.autoStopAfterChanged = [&](std::chrono::seconds d) { calls.push_back("after " + std::to_string(d.count())); v.autoStopAfter = d; s->setValues(v); };
    cb.countdownEnabledChanged = [&](bool on) { calls.push_back(on ? "countdown on" : "countdown off"); v.countdownEnabled = on; s->setValues(v); };
    cb.countdownChanged = [&](int n) { calls.push_back("count " + std::to_string(n)); v.countdownSeconds = n; s->setValues(v); };
    v.autoStopAfter = std::chrono::minutes(30);
    v.frameRate = 24;  // stored, not offered
    v.countdownEnabled = true;
    v.countdownSeconds = 5;
    s = host(new RecordingOutputSection(v, cb));
    auto* fps = find<ui::PlatformDropdown>("output_frame_rate_picker");
    auto* stop = find<ui::PlatformDropdown>("output_auto_stop_picker");
    auto* count = find<ui::PlatformDropdown>("output_countdown_picker");
    EXPECT_EQ(fps->shownText(), "Frame Rate") << "an unoffered rate shows the placeholder";
    // The 30 minutes are stored while auto-stop is off, so the picker must go by the switch and
    // not by the length.
    EXPECT_EQ(stop->shownText(), "None") << "auto-stop off shows None whatever is stored";
    EXPECT_EQ(count->shownText(), "5 s");
    EXPECT_EQ(stop->labels(), (QStringList{"None", "1 min", "5 min", "10 min", "30 min", "1 h"}));

    ASSERT_TRUE(pick(stop, "30 min"));
    ASSERT_TRUE(pick(count, "None"));
    ASSERT_TRUE(pick(fps, "60 FPS"));
    // Choosing a length reports two things in order, first on and then the length, 30 x 60 = 1800
    // seconds, even though 1800 was already stored. Choosing None reports only off and no length,
    // which is what keeps the 5 seconds.
    EXPECT_EQ(calls, (std::vector<std::string>{"autoStop on", "after 1800", "countdown off", "fps 60"}));
    EXPECT_EQ(v.countdownSeconds, 5) << "None keeps the stored length";
    EXPECT_EQ(stop->shownText(), "30 min");

    v.isRecording = true;
    s->setValues(v);
    for (auto* d : {fps, stop, count}) EXPECT_FALSE(d->isEnabled());
    EXPECT_EQ(fps->shownText(), "60 FPS");
}

// --- camera overlay ----------------------------------------------------------------------

namespace {
// The overlay section wired to a model: every callback writes the value and shows it again.
struct OverlayModel {
    // The callbacks change this copy and then push it whole into the section. They hold the
    // model's address, so the model must stay where it is once callbacks() has been called.
    RecordingOverlayValues v;
    // Filled in only after the section is built, as building it already needs the callbacks. They
    // read this pointer when they run, so it must be set before the first click.
    RecordingOverlaySection* section = nullptr;
    RecordingOverlayCallbacks callbacks() {
        RecordingOverlayCallbacks cb;
        auto again = [this] { section->setValues(v); };
        cb.mode = [this, again](OverlayMode m) { v.mode = m; again(); };
        cb.shape = [this, again](OverlayShape s) {
            // Two shapes bring a roundness with them, 0.15 for the rounded rectangle and 0 for the
            // square. Other shapes leave the stored roundness as it was.
            if (s == OverlayShape::roundedRect) v.roundness = 0.15;
            if (s == OverlayShape::square) v.roundness = 0;
            v.shape = s;
            again();
        };
        // Choosing a corner also ends a custom position; otherwise the pill would stay and no
        // corner would be shown as selected.
        cb.position = [this, again](OverlayPosition p) { v.position = p; v.customPosition = false; again(); };
        cb.border = [this, again](OverlayBorder b) { v.border = b; again(); };
        // A picked colour also makes the border custom, so one report from the dialog changes two
        // values.
        cb.borderColor = [this, again](uint32_t c) { v.borderColor = c; v.border = OverlayBorder::custom; again(); };
        cb.chromaColor = [this, again](uint32_t c) { v.chromaColor = c; again(); };
        cb.size = [this, again](double s) { v.size = s; again(); };
        return cb;
    }
};
}  // namespace

TEST_F(SectionTest, OverlayShowsItsControlsByModeShapeBorderAndPosition) {
    REQUIRE_DISPLAY();
    OverlayModel m;
    m.section = host(new RecordingOverlaySection(m.v, m.callbacks()));
    EXPECT_FALSE(shown("overlay_details")) << "off shows only the visibility row";
    EXPECT_FALSE(shown("overlay_visibility_hint"));
    click(find("overlay_visibility_while_recording"));
    EXPECT_EQ(m.v.mode, OverlayMode::whileRecording);
    EXPECT_TRUE(shown("overlay_details"));
    EXPECT_EQ(text("overlay_visibility_hint"), "Overlay will appear when recording starts.");

    auto* shape = find<ui::PlatformDropdown>("overlay_shape_picker");
    EXPECT_FALSE(shown("overlay_roundness_slider")) << "squircle has no roundness";
    ASSERT_TRUE(pick(shape, "Rounded Rect"));
    EXPECT_TRUE(shown("overlay_roundness_slider"));
    // The title is built from the model's value, so this shows that the pick reached the model and
    // not just that a slider appeared.
    EXPECT_EQ(RecordingOverlaySection::roundnessTitle(window.get(), m.v.roundness), "Corner Roundness: 15%");
    ASSERT_TRUE(pick(shape, "Square"));
    EXPECT_EQ(m.v.roundness, 0);
    ASSERT_TRUE(pick(shape, "Circle"));
    EXPECT_FALSE(shown("overlay_roundness_slider"));

    // A natively dragged overlay: the pill shows and no corner is selected; any corner snaps back.
    m.v.customPosition = true;
    // No callback of the model sets a custom position, so the test writes the value itself and
    // shows it, as if it had come from outside the section.
    m.section->setValues(m.v);
    EXPECT_TRUE(shown("overlay_custom_position_pill"));
    auto* br = find<CornerButton>("overlay_corner_bottom_right");
    EXPECT_FALSE(br->isSelected());
    click(br);
    EXPECT_FALSE(m.v.customPosition);
    EXPECT_TRUE(br->isSelected());
    EXPECT_FALSE(shown("overlay_custom_position_pill"));

    // Border: none hides the extras; a custom colour adds a selected sixth circle; a preset removes it.
    EXPECT_FALSE(shown("overlay_more_colors_button"));
    EXPECT_FALSE(shown("overlay_border_custom"));
    click(find("overlay_border_green"));
    EXPECT_TRUE(shown("overlay_more_colors_button"));
    EXPECT_TRUE(shown("overlay_border_width_slider"));
    // The dialog may delete itself when it closes, so it is held by a QPointer, which can still be
    // asked afterwards.
    QPointer<ui::AppDialog> dialog = m.section->openBorderColorDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    // A dark shade of the hue, then half opacity, picked with real clicks.
    auto* picker = dialog->findChild<ui::AppColorPicker*>("color_picker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->width(), 280);
    EXPECT_EQ(picker->valueArea().height(), 218);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->valueArea().center());
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->opacityStrip().center());
    const uint32_t picked = picker->color().rgba();
    // The alpha is the top byte of the colour, so shifting right by 24 leaves just that. Half of
    // 255 is 127.5, close to 0x80 = 128, and the tolerance of 2 allows for the strip's centre
    // falling on a whole pixel.
    EXPECT_NEAR(int(picked >> 24), 0x80, 2) << "the opacity travels in the alpha byte";
    click(dialog->findChild<QWidget*>("app_dialog_primary_button"));
    // The wait is on the model and not on the dialog, because the colour may be handed on some
    // time after the click.
    ASSERT_TRUE(pumpUntil([&] { return m.v.border == OverlayBorder::custom; }));
    EXPECT_EQ(m.v.borderColor, picked);
    EXPECT_TRUE(shown("overlay_border_custom"));
    EXPECT_TRUE(find<BorderCircle>("overlay_border_custom")->isSelected());
    // A preset changes only the border kind. The picked colour stays stored, and the check after
    // the dismissed dialog relies on that.
    click(find("overlay_border_white"));
    EXPECT_FALSE(shown("overlay_border_custom"));

    // A dismissed dialog applies nothing, whatever was picked in it.
    dialog = m.section->openBorderColorDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    picker = dialog->findChild<ui::AppColorPicker*>("color_picker");
    // The hue is changed first so that the dialog holds a colour other than the stored one;
    // otherwise a colour wrongly applied on dismissal could go unnoticed.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->hueStrip().center());
    // A point 3 px from the dialog's corner lies outside its controls, and a click there dismisses
    // it.
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // Both outcomes count as closed: the dialog may already be deleted, or still exist and report
    // itself closed.
    ASSERT_TRUE(pumpUntil([&] { return !dialog || dialog->isClosed(); }));
    // Leaves time for a late report to arrive, since the next two checks claim that none came.
    pumpFor(50);
    EXPECT_EQ(m.v.border, OverlayBorder::white);
    EXPECT_EQ(m.v.borderColor, picked);

    // While recording every overlay control stays usable and the hint goes.
    m.v.isRecording = true;
    m.section->setValues(m.v);
    pumpFor(250);
    EXPECT_FALSE(shown("overlay_visibility_hint"));
    EXPECT_TRUE(shape->isEnabled());
    EXPECT_TRUE(find("overlay_size_slider")->isEnabled());
}
