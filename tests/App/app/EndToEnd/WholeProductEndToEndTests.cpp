// The whole product from a user's seat, with the real native side in process and a fresh
// profile: the four onboarding steps to the home page, 3 s recorded with the microphone and
// system audio while a tone plays into each, the preview, a zoom segment drawn on the zoom
// track (and found in the manual zoom file), an MP4 export from the keyboard, and the file
// checked with ffprobe and by its sound.
// The run happens in a child process of its own (start-up's shared instances exist once per
// process). Every step names itself; a failing step ends the child at once with its name and
// what it saw, and a watchdog ends a stuck run with the name of the step it was stuck in.
#include "App/app/home/export/export_file_dialog.h"
#include "App/app/home/home_page.h"
#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/permissions/screens/permissions_gate.h"
#include "App/app/settings/settings_controller.h"
#include "App/core/devices/device_controller.h"
#include "App/core/preview/player_controller.h"
#include "App/core/recording/settings/recording_settings_controller.h"
#include "App/core/zoom/zoom_editor_controller.h"
#include "App/ui/platform/widgets/platform_dropdown.h"
#include "App/ui/platform/widgets/platform_switch.h"
#include "Runner/MainWindow.h"
#include "support/EventLoop.h"
#include "support/CommandOutput.h"
#include "support/TempFiles.h"
#include "tests/Frameworks/Capture/AudioTestSupport.h"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

extern "C" void PelorinAppMain(pelorin::engine::AppHost* host);

using namespace pelorin;
using pelorin::test::commandOutput;
using pelorin::test::probeEntries;
using app::WorkflowPhase;
using test::pumpFor;
using test::pumpUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kWatchdogSeconds = 240;
constexpr int kToneSystem = 440, kToneMic = 1000, kToneAbsent = 1700;

const char* step = "start";
// What the user saw, which a loaded machine stretches: how long the window said "recording"
// before Stop was clicked, and the time from the click on Record until the stop was answered.
int64_t recordedForMs = 0;
int64_t recordToStopAnsweredMs = 0;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "whole product: step \"%s\" failed: %s\n", step, what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}
void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

void onWatchdog(int) {
    const char* head = "whole product: stuck in step \"";
    (void)!write(2, head, std::strlen(head));
    (void)!write(2, step, std::strlen(step));
    (void)!write(2, "\"\n", 2);
    std::_Exit(2);
}

// The first audio track of `path`, mono at 48 kHz.
std::vector<float> decodedSound(const std::string& path) {
    const std::string raw =
        commandOutput("ffmpeg -v error -i '" + path + "' -map 0:a:0 -ac 1 -ar 48000 -f f32le -");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

struct Seat {
    std::unique_ptr<MainWindow> window;

    QWidget* visible(const char* id) const {
        for (auto* w : window->findChildren<QWidget*>(id))
            if (w->isVisible()) return w;
        return nullptr;
    }
    template <class W = QWidget>
    W* wait(const char* id, int ms = 10000) const {
        QWidget* w = nullptr;
        pumpUntil([&] { return (w = visible(id)) && w->isEnabled(); }, ms);
        check(w, std::string("no visible, enabled \"") + id + "\"");
        auto* typed = qobject_cast<W*>(w);
        check(typed, std::string("\"") + id + "\" is not of the expected kind");
        return typed;
    }
    void click(const char* id) const {
        QWidget* w = wait(id);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Opens a picker with a click and clicks the entry labelled `label` in its menu.
    void pick(const char* id, const QString& label) const {
        auto* dropdown = wait<ui::PlatformDropdown>(id);
        QTest::mouseClick(dropdown, Qt::LeftButton, {}, dropdown->rect().center());
        QMenu* menu = nullptr;
        check(pumpUntil([&] { return (menu = dropdown->menu()) && menu->isVisible(); }, 3000),
              std::string("the menu of \"") + id + "\" did not open");
        QStringList seen;
        for (QAction* a : menu->actions()) {
            seen << a->text();
            if (a->text() != label) continue;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            return;
        }
        fail(std::string("\"") + id + "\" offers no \"" + label.toStdString() + "\" among: " +
             seen.join(", ").toStdString());
    }
    app::HomePage* home() const { return window->findChild<app::HomePage*>("home_page"); }
    app::HomeScope& scope() const { return home()->actions()->scope(); }
    std::string workflow() const {
        const auto& s = scope().recording.state();
        return "phase " + app::workflowPhaseName(s.phase) + ", error " + s.errorCode.value_or("none") + " " +
               s.errorMessage.value_or("");
    }
};

void walkOnboarding(Seat& seat) {
    step = "onboarding";
    app::PermissionsGate* gate = nullptr;
    check(pumpUntil([&] { return (gate = seat.window->findChild<app::PermissionsGate*>("permissions_gate")) && gate->ready(); },
                    20000),
          "the permissions gate did not load");
    check(gate->showsOnboarding(), "a fresh profile does not start with the onboarding");
    for (int n = 1; n <= 3; ++n) {
        seat.click("onboarding_next_button");
        check(pumpUntil([&] { return gate->onboarding() && gate->onboarding()->currentStep() == n; }, 5000),
              "Next did not reach step " + std::to_string(n + 1));
    }
    seat.click("onboarding_finish_button");
    step = "home page";
    check(pumpUntil([&] { return seat.home() && seat.home()->isVisible() && seat.home()->startupDone() && seat.home()->showsShell(); },
                    20000),
          "the home page did not show after the last step");
}

void chooseMicrophoneAndSystemAudio(Seat& seat) {
    step = "microphone and system audio";
    auto& devices = seat.scope().devices;
    QString mic;
    check(pumpUntil(
              [&] {
                  for (const auto& a : devices.audioSources())
                      if (a.id == "pelorin_mic") mic = QString::fromStdString(a.name);
                  return !mic.isEmpty();
              },
              10000),
          "the private sound server's microphone is not listed");
    seat.pick("audio_input_picker", mic);
    check(pumpUntil([&] { return devices.selectedAudioSourceId() == "pelorin_mic"; }, 5000), "the microphone was not chosen");
    auto* systemAudio = seat.wait<ui::PlatformSwitch>("audio_system_audio_switch");
    if (!systemAudio->value()) seat.click("audio_system_audio_switch");
    check(pumpUntil([&] { return seat.scope().app.settings.recording().systemAudioEnabled(); }, 5000),
          "system audio did not turn on");
}

void recordThreeSeconds(Seat& seat) {
    step = "recording";
    auto& rc = seat.scope().recording;
    // A tone into the system output and another into the microphone, for the whole take, each
    // played by the sound server itself: a starved player's gaps would break the tone's phase.
    test::audio::ServerTone system("pelorin_null", kToneSystem);
    test::audio::ServerTone microphone("pelorin_mic_sink", kToneMic);
    check(system.started() && microphone.started(), "the sound server did not load its tones");
    pumpFor(300);
    const auto recordClicked = std::chrono::steady_clock::now();
    seat.click("home_record_button");
    check(pumpUntil([&] { return rc.phase() == WorkflowPhase::recording; }, 20000), "recording did not start: " + seat.workflow());
    const auto recordingSince = std::chrono::steady_clock::now();
    pumpFor(3000);
    seat.click("home_record_button");
    recordedForMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - recordingSince).count();
    step = "stop";
    pumpUntil(
        [&] {
            const auto p = rc.phase();
            return p != WorkflowPhase::recording && p != WorkflowPhase::stoppingRecording && p != WorkflowPhase::finalizingRecording;
        },
        60000);
    recordToStopAnsweredMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - recordClicked).count();
    step = "preview";
    pumpUntil([&] { return rc.phase() == WorkflowPhase::previewReady || rc.phase() == WorkflowPhase::idle; }, 60000);
    check(rc.phase() == WorkflowPhase::previewReady, "the preview did not open: " + seat.workflow());
}

void checkPreview(Seat& seat) {
    step = "preview";
    check(seat.visible("inline_preview_view"), "the native preview view is not shown");
    auto& player = seat.scope().player;
    // The preview plays when it opens; its ticks carry the duration, then the zoom editor attaches.
    check(pumpUntil([&] { return player.hasDuration() && player.zoomEditor(); }, 15000), "no duration or zoom editor");
    // The movie holds what the window showed as recording, and nothing from before the click on
    // Record or after the stop was answered (a frame's rounding and the first picture's grab aside).
    check(player.durationMs() > recordedForMs - 1000 && player.durationMs() < recordToStopAnsweredMs + 1000,
          "duration " + std::to_string(player.durationMs()) + " ms after " + std::to_string(recordedForMs) +
              " ms shown as recording, " + std::to_string(recordToStopAnsweredMs) + " ms from the click on Record until the stop was answered");
    check(!player.errorMessage(), "player error " + player.errorMessage().value_or(""));
}

std::string manualZoomFile(Seat& seat) {
    const auto& s = seat.scope().recording.state();
    return fs::path(*(s.previewPath ? s.previewPath : s.finalizedRecordingPath)).replace_extension(".zoom.manual.json");
}

void drawZoomSegment(Seat& seat) {
    step = "zoom edit";
    auto& player = seat.scope().player;
    if (player.isPlaying()) {
        seat.click("preview_play_pause_button");
        check(pumpUntil([&] { return !player.isPlaying(); }, 5000), "the preview did not pause");
    }
    // The pointer stays off the timeline: a hover over the scrub bar would peek.
    QCursor::setPos(1910, 1070);
    seat.click("timeline_add_button");
    QWidget* track = seat.wait("timeline_zoom_track");
    const int y = track->height() / 2, from = track->width() * 3 / 10, to = track->width() * 6 / 10;
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(from, y));
    for (int i = 1; i <= 5; ++i) {
        const QPoint p(from + (to - from) * i / 5, y);
        QMouseEvent move(QEvent::MouseMove, p, track->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(track, &move);
    }
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(to, y));
    auto* editor = player.zoomEditor();
    check(editor && editor->manualSegments().size() == 1, "the drag drew no manual segment");
    const auto drawn = editor->manualSegments().front();
    const int64_t third = player.durationMs() * 3 / 10;
    check(std::abs(drawn.startMs - third) < 150, "the segment starts at " + std::to_string(drawn.startMs) + " ms");

    const std::string file = manualZoomFile(seat);
    nlohmann::json saved;
    const bool found = pumpUntil(
        [&] {
            std::ifstream in(file);
            saved = nlohmann::json::parse(in, nullptr, false);
            return saved.is_object() && saved.contains("segments") && saved["segments"].size() == 1;
        },
        5000);
    check(found, "the manual zoom file " + file + " does not hold the segment: " + (saved.is_discarded() ? "" : saved.dump()));
    check(saved["segments"][0].value("startMs", int64_t(-1)) == drawn.startMs &&
              saved["segments"][0].value("endMs", int64_t(-1)) == drawn.endMs,
          "the file holds " + saved.dump());
}

std::string exportMp4(Seat& seat) {
    step = "export dialog";
    auto& editing = seat.scope().postProcessing;
    check(pumpUntil([&] { return !editing.isProcessing(); }, 10000), "the preview stays busy recomposing");
    seat.home()->activateWindow();
    seat.home()->setFocus();
    QTest::keyClick(seat.window.get(), Qt::Key_E, Qt::ControlModifier);
    seat.wait("export_file_dialog");
    auto* name = seat.wait<QLineEdit>("export_file_dialog_name_field");
    name->selectAll();
    QTest::keyClicks(name, "whole product take");
    seat.pick("export_file_dialog_format_dropdown", ".mp4");
    seat.pick("export_file_dialog_codec_dropdown", "H.264");
    seat.click("export_file_dialog_export_button");
    step = "export";
    check(pumpUntil([&] { return editing.isExporting(); }, 10000), "the export did not start");
    check(pumpUntil([&] { return !editing.isExporting(); }, 150000), "the export did not end");
    check(editing.hasExported(), "the export did not succeed: " + seat.workflow());
    check(pumpUntil([&] { return seat.scope().recording.phase() == WorkflowPhase::previewReady; }, 5000),
          "the preview did not come back after the export: " + seat.workflow());
    const auto folder = seat.scope().app.settings.workspace().saveFolderPath();
    check(folder && fs::is_directory(*folder), "no save folder");
    for (const auto& e : fs::directory_iterator(*folder))
        if (e.path().filename().string().rfind("whole product take", 0) == 0) return e.path().string();
    fail("no exported file in " + *folder);
}

void checkExportedFile(const std::string& file) {
    step = "exported file";
    check(fs::path(file).extension() == ".mp4", file + " is not an .mp4");
    check(probeEntries(file, "stream=codec_name", "v:0") == "h264", "video codec " + probeEntries(file, "stream=codec_name", "v:0"));
    const std::string size = probeEntries(file, "stream=width,height", "v:0");
    check(size == "1920\n1080", "video size " + size + " (the 1920x1080 display at the automatic resolution)");
    const double duration = std::atof(probeEntries(file, "stream=duration", "v:0").c_str());
    check(duration > 2.0 && duration < 5.0, "video of " + std::to_string(duration) + " s for a 3 s take");
    check(probeEntries(file, "stream=codec_name", "a:0") == "aac", "audio codec " + probeEntries(file, "stream=codec_name", "a:0"));

    // Both tones are in the sound, well above a frequency nobody played.
    const auto sound = decodedSound(file);
    check(sound.size() > 48000, "only " + std::to_string(sound.size()) + " samples of sound");
    const double system = test::audio::goertzelPower(sound, kToneSystem);
    const double mic = test::audio::goertzelPower(sound, kToneMic);
    const double absent = test::audio::goertzelPower(sound, kToneAbsent);
    const std::string powers = "powers " + std::to_string(system) + " (system), " + std::to_string(mic) + " (microphone), " +
                               std::to_string(absent) + " (none)";
    std::fprintf(stderr, "whole product: %s\n", powers.c_str());
    check(system > 1e-4 && system > 100 * absent, "no system tone: " + powers);
    check(mic > 1e-4 && mic > 100 * absent, "no microphone tone: " + powers);
}

// Everything in the child: a fresh home, the real app, and the steps above.
void wholeProduct() {
    std::signal(SIGALRM, onWatchdog);
    alarm(kWatchdogSeconds);
    const fs::path home = fs::path(test::tempFile("whole-product", "home"));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

    Seat seat;
    engine::EngineLaunchOptions options;
    options.appEntry = &PelorinAppMain;
    seat.window = std::make_unique<MainWindow>(options);
    seat.window->resize(1280, 860);
    seat.window->show();
    walkOnboarding(seat);
    chooseMicrophoneAndSystemAudio(seat);
    recordThreeSeconds(seat);
    checkPreview(seat);
    drawZoomSegment(seat);
    const std::string file = exportMp4(seat);
    checkExportedFile(file);
    std::_Exit(0);
}

}  // namespace

TEST(WholeProductEndToEnd, FromAFreshProfileThroughRecordingEditingAndExport) {
    REQUIRE_DISPLAY();
    REQUIRE_SOUND_SERVER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wholeProduct(), ::testing::ExitedWithCode(0), "");
}
