// The input monitor in the real sidebar: it takes its row (up to 360 px) and its title and its
// "Low input" pill show whole, compact and expanded, in English, Romanian and Arabic; a muted
// microphone reads "Low input".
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
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// Mutes the test microphone while a tone plays into it: a measured silence, so the monitor
// shows its "Low input" pill. Unmutes on the way out.
struct MutedMicrophone {
    test::audio::TonePlayer tone{"pelorin_mic_sink", 1000, 60.0, 0.5};
    bool muted = false;
    MutedMicrophone() { test::audio::pactl({"set-source-mute", "pelorin_mic", "1"}, &muted); }
    ~MutedMicrophone() { test::audio::pactl({"set-source-mute", "pelorin_mic", "0"}); }
};

ui::StyledLabel* labelOf(QWidget* monitor, const char* name) {
    return monitor ? monitor->findChild<ui::StyledLabel*>(QString::fromLatin1(name)) : nullptr;
}

// The label's text in full, every word and line of it inside its box, and the box inside the
// monitor.
void expectWhole(QWidget* monitor, ui::StyledLabel* label, const std::string& what) {
    ASSERT_TRUE(label) << what;
    EXPECT_EQ(label->text().toStdString(), label->fullText().toStdString()) << what << ": elided";
    const QRect box = label->contentsRect();
    const QRect needed =
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, box.width(), 1000), Qt::TextWordWrap, label->fullText());
    EXPECT_LE(needed.width(), box.width()) << what << ": a word is cut";
    EXPECT_LE(needed.height(), box.height()) << what << ": a line is cut off";
    const QRect inMonitor(label->mapTo(monitor, QPoint(0, 0)), label->size());
    EXPECT_TRUE(monitor->rect().contains(inMonitor)) << what << " lies outside the monitor";
}

// The title, the "Low input" pill and the status line whole, and no part of the monitor over
// another.
void expectShownWhole(app::InputMonitor* monitor, const std::string& form) {
    ASSERT_TRUE(monitor) << form;
    auto* pill = labelOf(monitor, "input_monitor_low_pill");
    ASSERT_TRUE(pill && monitor->readingBox()->current() == pill) << form << ": the pill is not shown";
    expectWhole(monitor, labelOf(monitor, "input_monitor_title"), form + " title");
    expectWhole(monitor, pill, form + " pill");
    std::vector<QWidget*> parts{labelOf(monitor, "input_monitor_title"), monitor->levelBar(), pill,
                                monitor->findChild<QWidget*>(QStringLiteral("input_monitor_toggle_button"))};
    if (auto* icon = monitor->findChild<QWidget*>(QStringLiteral("input_monitor_mic_icon"))) parts.push_back(icon);
    if (auto* status = labelOf(monitor, "input_monitor_status")) {
        expectWhole(monitor, status, form + " status");
        parts.push_back(status);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        ASSERT_TRUE(parts[i]) << form;
        for (size_t j = i + 1; j < parts.size(); ++j) {
            const QRect a(parts[i]->mapTo(monitor, QPoint(0, 0)), parts[i]->size());
            const QRect b(parts[j]->mapTo(monitor, QPoint(0, 0)), parts[j]->size());
            EXPECT_FALSE(a.intersects(b)) << form << ": " << parts[i]->objectName().toStdString() << " overlaps "
                                          << parts[j]->objectName().toStdString();
        }
    }
}

void saveShot(const std::string& name) {
    if (const char* shots = std::getenv("PELORIN_TEST_SHOTS")) {  // pictures for a person to look at
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromStdString(std::string(shots) + "/" + name + ".png")));
    }
}

}  // namespace

// With the "Low input" pill shown, the monitor fills its row and its title and pill show whole,
// compact and expanded, in every language and theme.
TEST(InputMonitor, TakesItsRowAndShowsItsTitleAndPillWholeInEveryLanguage) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    MutedMicrophone mic;
    ASSERT_TRUE(mic.tone.started());
    ASSERT_TRUE(mic.muted);
    for (const char* language : {"en", "ro", "ar"}) {
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(std::string(language) + " " + theme);
            RealHome h(std::string("monitor-") + language + "-" + theme,
                       std::string(R"({"appLocale":")") + language + R"(","themeMode":")" + theme +
                           R"(","onboarding_seen_v1":true})");
            ASSERT_TRUE(h.ready());
            auto* picker = h.find<ui::PlatformDropdown>("audio_input_picker");
            ASSERT_TRUE(picker);
            ASSERT_TRUE(pumpUntil([&] { return picker->labels().size() > 1; })) << "no microphone";
            picker->openMenu();
            picker->menu()->actions().at(1)->trigger();
            picker->menu()->close();
            auto settled = [&](const char* name) {
                auto* m = h.find<app::InputMonitor>(name);
                return m && m->isVisible() && m->level().low && !m->readingBox()->isAnimating() &&
                               !ui::ThemeHost::instance().isAnimating()
                           ? m
                           : nullptr;
            };
            QPointer<app::InputMonitor> compact;
            ASSERT_TRUE(pumpUntil([&] { return (compact = settled("input_monitor_compact")); }, 15000))
                << "the compact monitor shows no low input";
            EXPECT_EQ(compact->width(), std::min(compact->parentWidget()->width(), 360)) << "the monitor takes its row";
            expectShownWhole(compact, "compact");
            saveShot(std::string("monitor-") + language + "-" + theme + "-compact");

            h.click("input_monitor_toggle_button");
            app::InputMonitor* expanded = nullptr;
            ASSERT_TRUE(pumpUntil([&] {
                return (expanded = settled("input_monitor_expanded")) && (!compact || !compact->isVisible());
            }));
            EXPECT_EQ(expanded->width(), std::min(expanded->parentWidget()->width(), 360));
            expectShownWhole(expanded, "expanded");
            saveShot(std::string("monitor-") + language + "-" + theme + "-expanded");
        }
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
    ASSERT_TRUE(h.ready());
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
            saveShot(std::string("low-input-") + l.name + (mode == app::ThemeMode::dark ? "-dark" : "-light"));
        }
    }
}
