// The input monitor in the real sidebar: it takes its row (up to 360 px) and its title shows
// whole, compact and expanded, in English, Romanian and Arabic; a muted microphone reads "Low
// input".
#include "App/app/home/recording_options/input_monitor.h"
#include "App/core/devices/device_controller.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/styled_label.h"
#include "tests/App/app/home/RealHome.h"
#include "tests/Frameworks/Capture/AudioTestSupport.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <cstdlib>

using namespace pelorin;
using namespace pelorin::test;

namespace {

ui::StyledLabel* titleOf(QWidget* monitor) {
    return monitor ? monitor->findChild<ui::StyledLabel*>(QStringLiteral("input_monitor_title")) : nullptr;
}

// Every line of the title within its box, and no word cut.
void expectWhole(ui::StyledLabel* title, const char* form) {
    ASSERT_TRUE(title) << form;
    EXPECT_EQ(title->text(), title->fullText()) << form << ": elided";
    const QRect needed = QFontMetrics(title->font()).boundingRect(QRect(0, 0, title->contentsRect().width(), 1000),
                                                                  Qt::TextWordWrap, title->fullText());
    EXPECT_LE(needed.width(), title->contentsRect().width()) << form << ": a word is wider than the title";
    EXPECT_LE(needed.height(), title->contentsRect().height()) << form << ": a line is cut off";
}

}  // namespace

TEST(InputMonitor, TakesItsRowAndShowsItsTitleWholeInEveryLanguage) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    for (const char* language : {"en", "ro", "ar"}) {
        SCOPED_TRACE(language);
        RealHome h(std::string("monitor-") + language,
                   std::string(R"({"appLocale":")") + language + R"(","themeMode":"light","onboarding_seen_v1":true})");
        auto* picker = h.find<ui::PlatformDropdown>("audio_input_picker");
        ASSERT_TRUE(picker);
        ASSERT_TRUE(pumpUntil([&] { return picker->labels().size() > 1; })) << "no microphone";
        picker->openMenu();
        picker->menu()->actions().at(1)->trigger();
        picker->menu()->close();
        QPointer<QWidget> compact;
        ASSERT_TRUE(pumpUntil([&] { return (compact = h.find("input_monitor_compact")) && compact->isVisible(); }));
        EXPECT_EQ(compact->width(), std::min(compact->parentWidget()->width(), 360)) << "the monitor takes its row";
        expectWhole(titleOf(compact), "compact");

        h.click("input_monitor_toggle_button");
        QWidget* expanded = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            expanded = h.find("input_monitor_expanded");
            return expanded && expanded->isVisible() && (!compact || !compact->isVisible());
        }));
        EXPECT_EQ(expanded->width(), std::min(expanded->parentWidget()->width(), 360));
        expectWhole(titleOf(expanded), "expanded");
    }
}

// Muting the source is a measured silence (-180 dBFS): the native side flags it low and the
// monitor says "Low input" in every language and theme, once the level has settled.
TEST(InputMonitor, AMutedMicrophoneReadsLowInput) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    struct Unmute {
        ~Unmute() { test::audio::pactl({"set-source-mute", "pelorin_mic", "0"}); }
    } unmute;
    RealHome h("monitor-muted");
    ASSERT_TRUE(h.home());
    auto& devices = h.actions().scope().devices;
    ASSERT_TRUE(await(devices.setAudioSource(std::string("pelorin_mic"))));
    test::audio::TonePlayer tone("pelorin_mic_sink", 1000, 120.0, 0.5);
    ASSERT_TRUE(tone.started());
    // A language switch builds the sidebar anew: the monitor is looked up each time.
    auto monitor = [&] { return h.find<app::InputMonitor>("input_monitor_compact"); };
    auto showsLowInput = [&] {
        auto* m = monitor();
        auto* pill = m ? m->findChild<ui::StyledLabel*>(QStringLiteral("input_monitor_low_pill")) : nullptr;
        return pill && m->readingBox()->current() == pill && !m->readingBox()->isAnimating() && pill->isVisible() &&
               m->readingText() == h.app->l10n().text("audio.lowInput") && pill->fullText() == m->readingText();
    };
    ASSERT_TRUE(pumpUntil([&] { return monitor() && monitor()->isVisible(); }));
    ASSERT_TRUE(pumpUntil([&] { return devices.micLevelLinear() > 0.3; }, 15000)) << "the tone reaches the monitor";
    EXPECT_FALSE(monitor()->level().low) << "a -6 dBFS tone is no low input";

    bool muted = false;
    test::audio::pactl({"set-source-mute", "pelorin_mic", "1"}, &muted);
    ASSERT_TRUE(muted);
    ASSERT_TRUE(pumpUntil([&] { return devices.micLevelDbfs() < -170 && showsLowInput(); }, 15000))
        << "settled at " << devices.micLevelDbfs() << " dBFS, low " << devices.micIsLow();

    struct Language {
        app::AppLocaleSetting setting;
        const char* name;
    };
    for (const Language& l : {Language{app::AppLocaleSetting::en, "en"}, Language{app::AppLocaleSetting::ro, "ro"},
                              Language{app::AppLocaleSetting::ar, "ar"}}) {
        SCOPED_TRACE(l.name);
        ASSERT_TRUE(await(h.settings->app().updateLocale(l.setting)));
        for (auto mode : {app::ThemeMode::light, app::ThemeMode::dark}) {
            ASSERT_TRUE(await(h.settings->app().updateThemeMode(mode)));
            const auto brightness = mode == app::ThemeMode::dark ? ui::Brightness::dark : ui::Brightness::light;
            EXPECT_TRUE(pumpUntil([&] {
                return ui::ThemeHost::instance().brightness() == brightness && !ui::ThemeHost::instance().isAnimating() &&
                       showsLowInput();
            }));
            if (const char* shots = std::getenv("PELORIN_TEST_SHOTS")) {  // pictures for a person to look at
                const std::string file = std::string(shots) + "/low-input-" + l.name +
                                         (mode == app::ThemeMode::dark ? "-dark" : "-light") + ".png";
                EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file)));
            }
        }
    }
}
