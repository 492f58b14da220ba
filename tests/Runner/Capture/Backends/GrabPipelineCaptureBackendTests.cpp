// On X: CapturePipeline and GrabPipelineCaptureBackend against the private Xvfb and
// PulseAudio of the test command.
#include "Runner/Capture/Backends/GrabPipelineCaptureBackend.h"
#include "Runner/Capture/Backends/CapturePipeline.h"
#include "Runner/Platform/LogCapture.h"  // before the X headers of the video test support
#include "Runner/Capture/Backends/BackendEvents.h"

#include "Frameworks/Capture/VideoTestSupport.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"
#include "support/XrandrMonitor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives real recordings through the backend and checks three results: the callbacks, the decoded
// movie and the cursor sidecar beside it. A typical test builds a CaptureStartConfig with
// Recorder::config, calls start, pumps the event loop until the start is reported, records for a
// while, calls stop, waits for the finish and then reads the files. Start and finish arrive as
// callbacks, so a test has to keep pumping the loop to see them, and the files are read after the
// finish. Failed starts go straight to the finish with an error and no start. The
// CapturePipelineRules tests check static size and crop rules without recording.
extern char** environ;

using namespace pelorin;
using pelorin::test::ColourWindow;
using pelorin::test::decodeMovie;
using pelorin::test::near;

namespace {

// Colours are packed as 0xRRGGBB. Recorded pixels are compared through near, not for equality,
// because lossy video coding shifts the values a little.
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff;

std::string tempMovie(const std::string& name) { return pelorin::test::tempFile("avf", name); }

// The counters, last error and waits live in the BackendEvents base, apart from the backend. A
// test can therefore reset the backend and still use the recorder, and on destruction the backend
// pointer is released before the base it reports to.
struct Recorder : pelorin::test::BackendEvents {
    std::shared_ptr<GrabPipelineCaptureBackend> backend = std::make_shared<GrabPipelineCaptureBackend>();

    // Members are initialised before the constructor body runs, so the backend exists by the time
    // the listeners are attached.
    Recorder() { listenTo(*backend); }

    // Having a crop selects area mode, having none records the display named by its id. Window
    // tests start from this config and then overwrite mode, windowID and cropRect.
    static CaptureStartConfig config(DisplayID display, std::optional<gfx::Rect> crop, const std::string& path, int fps = 30) {
        CaptureStartConfig c = pelorin::test::recordingConfig(crop ? DisplayTargetMode::areaRecording : DisplayTargetMode::explicitID,
                                                              display, path, fps);
        c.target.cropRect = crop;
        return c;
    }
};

// Writes a mono 16-bit PCM file with a hand-built header. Integers go out in host byte order,
// which is what WAV expects on a little-endian machine. Six seconds give n = 288000 samples, so
// 576000 data bytes.
void writeToneWav(const std::string& path, double freq, double seconds) {
    const int rate = 48000, n = static_cast<int>(rate * seconds);
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36, plus two bytes per sample.
    u32(36 + n * 2);
    f.write("WAVEfmt ", 8);
    // Sixteen bytes of format follow, in fixed order: PCM, one channel, sample rate, bytes per
    // second, bytes per sample frame, bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(n * 2);
    for (int i = 0; i < n; ++i) {
        // A peak of 12000 out of 32767 is about 0.37 of full scale, well short of clipping, with
        // an RMS of about 0.26.
        int16_t s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * freq * i / rate));
        f.write(reinterpret_cast<const char*>(&s), 2);
    }
}

}  // namespace

// Pins the arithmetic of the static helpers: the scale never enlarges, has a floor of 0.1, and
// follows the tighter of the two dimensions.
TEST(CapturePipelineRules, ScaleFactorCaptureSizeAndRasterScale) {
    EXPECT_EQ(CapturePipeline::scaleFactorFor(RecordingQuality::native, {2880, 1800}), 1.0);
    // The width alone would allow 1920 / 2880 = 0.667, but the height allows 1080 / 1800 = 0.6,
    // and the smaller ratio wins so that both sides fit.
    EXPECT_NEAR(CapturePipeline::scaleFactorFor(RecordingQuality::fhd, {2880, 1800}), 0.6, 1e-9);
    EXPECT_NEAR(CapturePipeline::scaleFactorFor(RecordingQuality::sd, {7680, 4320}), 480.0 / 4320, 1e-9);
    EXPECT_EQ(CapturePipeline::scaleFactorFor(RecordingQuality::fhd, {1280, 720}), 1.0);
    // The plain ratio would be 480 / 100000 = 0.0048, which is raised to the floor of 0.1.
    EXPECT_EQ(CapturePipeline::scaleFactorFor(RecordingQuality::sd, {100000, 100000}), 0.1);
    // The raster scale is the product of both arguments, 2.0 * 0.6 = 1.2. A zero factor still
    // gives 0.2, as if it were 0.1, so the cursor never gets a zero-sized raster, and 20.0 is
    // capped at 8.0.
    EXPECT_NEAR(CapturePipeline::cursorRasterScale(2.0, 0.6), 1.2, 1e-9);
    EXPECT_NEAR(CapturePipeline::cursorRasterScale(2.0, 0.0), 0.2, 1e-9);
    EXPECT_EQ(CapturePipeline::cursorRasterScale(20.0, 1.0), 8.0);
    // With a crop, the source size is the crop's own size, so the display id of 0 does not matter
    // here.
    auto crop = CapturePipeline::captureSourceSize(gfx::Rect{10, 20, 300, 200}, 0);
    EXPECT_EQ(crop.width, 300);
    EXPECT_EQ(crop.height, 200);
    // Both sides must reach two points. 1.9 is refused, so the size is not rounded up before the
    // test, and 2 by 2 is accepted.
    EXPECT_FALSE(CapturePipeline::effectiveCropRect(gfx::Rect{10, 10, 0.5, 100}));
    EXPECT_FALSE(CapturePipeline::effectiveCropRect(gfx::Rect{10, 10, 100, 0.9}));
    EXPECT_FALSE(CapturePipeline::effectiveCropRect(gfx::Rect{10, 10, 1, 1}));
    EXPECT_FALSE(CapturePipeline::effectiveCropRect(gfx::Rect{10, 10, 1.9, 100}));
    EXPECT_TRUE(CapturePipeline::effectiveCropRect(gfx::Rect{10, 10, 2, 2}));
    EXPECT_FALSE(CapturePipeline::effectiveCropRect(std::nullopt));
}

// Relies on the test screen being 1920 by 1080 with one pixel per point; a different Xvfb size
// breaks these numbers.
TEST(CapturePipelineRules, DisplaySizeComesFromTheRandRMonitor) {
    REQUIRE_DISPLAY();
    const DisplayID main = gfx::mainDisplayID();
    ASSERT_NE(main, 0u);
    auto size = CapturePipeline::captureSourceSize(std::nullopt, main);
    EXPECT_EQ(size.width, 1920);
    EXPECT_EQ(size.height, 1080);
    EXPECT_EQ(CapturePipeline::displayPointPixelScale(main), 1.0);
    // An unknown display falls back to the main display.
    auto fallback = CapturePipeline::captureSourceSize(std::nullopt, 0xdeadbeef);
    EXPECT_EQ(fallback.width, 1920);
}

TEST(GrabPipelineCaptureBackend, RecordsTheDisplayWithAWindowOfKnownColours) {
    REQUIRE_DISPLAY();
    // The rectangles are relative to the window, whose corner is at (100, 100): red and green
    // share the top half and blue fills the bottom 200 rows.
    ColourWindow w(100, 100, 600, 400, kWhite, {{0, 0, 300, 200, kRed}, {300, 0, 300, 200, kGreen}, {0, 200, 600, 200, kBlue}});
    Recorder r;
    const auto path = tempMovie("display.mov");
    r.backend->start(Recorder::config(gfx::mainDisplayID(), std::nullopt, path));
    ASSERT_TRUE(r.waitStarted()) << (r.error ? *r.error->message : "timeout");
    EXPECT_EQ(r.startedURL, path);
    // The URL is available from the reported start until the finish; after the finish it must be
    // empty again.
    EXPECT_EQ(r.backend->recordingURL().value_or(""), path);
    EXPECT_TRUE(r.startedOnMain);
    pelorin::test::pumpFor(1500);
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.finished, 1);
    EXPECT_TRUE(r.finishedOnMain);
    // The streamed message is evaluated only when the check fails, that is, when an error is
    // present, so the dereference does not run on success.
    EXPECT_FALSE(r.error) << *r.error->message;
    EXPECT_EQ(r.finishedURL.value_or(""), path);
    EXPECT_FALSE(r.backend->recordingURL());

    auto m = decodeMovie(path, {0});
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1080);
    EXPECT_GE(m.videoFrames, 2);
    EXPECT_TRUE(m.audioCodecs.empty());  // no microphone: no audio track
    for (const auto& f : m.keptFrames) {
        // Screen points are the window's offset plus a point inside a rectangle: (250, 200) is
        // (150, 100) in the window, the middle of the red part. The other two points hit the
        // middle of green and blue in the same way.
        EXPECT_TRUE(near(f.at(250, 200), kRed)) << std::hex << f.at(250, 200);
        EXPECT_TRUE(near(f.at(550, 200), kGreen)) << std::hex << f.at(550, 200);
        EXPECT_TRUE(near(f.at(400, 400), kBlue)) << std::hex << f.at(400, 400);
    }
    // A fragmented movie stores its index piece by piece, so what was written before an
    // interruption can still be read.
    EXPECT_TRUE(pelorin::test::hasMovieFragments(path));

    // The cursor sidecar was written before onFinished.
    auto sidecar = std::filesystem::path(path).replace_extension("cursor.json");
    // Replacing the extension turns display.mov into display.cursor.json, next to the movie.
    ASSERT_TRUE(std::filesystem::exists(sidecar));
    std::ifstream in(sidecar);
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // check reports as an ordinary test failure.
    auto j = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_TRUE(j["frames"].is_array());
    EXPECT_TRUE(j["sprites"].is_array());
    // Cursor time 0 is the first video frame: nothing is stamped before it.
    for (const auto& f : j["frames"]) {
        EXPECT_GE(f["t"].get<double>(), 0.0);
    }
}

TEST(GrabPipelineCaptureBackend, RecordsAnAreaOrAWindowOnASecondMonitor) {
    REQUIRE_DISPLAY();
    const std::string name = "PELAVF2";
    // The geometry is in xrandr's form, pixels/millimetres for each side and then the offset: 800
    // by 600 pixels, 211 by 158 mm, with its corner at (1000, 400).
    pelorin::test::ScopedXrandrMonitor monitor(name, "800/211x600/158+1000+400");
    ASSERT_TRUE(monitor.ok());
    auto displays = gfx::currentDisplays();
    ASSERT_TRUE(displays);
    std::optional<gfx::DisplayInfo> mon;
    for (const auto& d : displays.value())
        if (d.name == name) mon = d;
    ASSERT_TRUE(mon);

    // The window covers the new monitor exactly. Red spans columns 100 to 250 and blue 250 to 400,
    // so the crop {100, 50, 300, 200} holds just these two halves; a crop off by some pixels would
    // let green in or move the border.
    ColourWindow w(1000, 400, 800, 600, kGreen, {{100, 50, 150, 200, kRed}, {250, 50, 150, 200, kBlue}});
    // The same part of the screen as an area (display-local crop) and as a window target (the
    // window's frame in the global top-left space, recorded as the display area under it).
    for (bool asWindow : {false, true}) {
        SCOPED_TRACE(asWindow ? "window target" : "area target");
        Recorder r;
        const auto path = tempMovie(asWindow ? "window.mov" : "area.mov");
        auto c = Recorder::config(mon->id, gfx::Rect{100, 50, 300, 200}, path);
        // A window target carries its frame in global coordinates, not display-local ones. (1100,
        // 450) in root coordinates is the monitor's offset (1000, 400) plus (100, 50), the same
        // area as in the other pass.
        if (asWindow) {
            auto displays2 = gfx::currentDisplays();
            ASSERT_TRUE(displays2);
            const auto space = gfx::coordinateSpaceFor(displays2.value());
            c.target.mode = DisplayTargetMode::singleAppWindow;
            c.target.windowID = static_cast<WindowID>(w.id());
            c.target.cropRect = space.rootToGlobal(gfx::Rect{1100, 450, 300, 200});
        }
        r.backend->start(c);
        ASSERT_TRUE(r.waitStarted());
        pelorin::test::pumpFor(700);
        r.backend->stop();
        ASSERT_TRUE(r.waitFinished());
        ASSERT_FALSE(r.error) << *r.error->message;
        // Both kinds of target must end as the same display and the same display-local rectangle,
        // whatever space the config used.
        EXPECT_EQ(r.backend->pipeline()->currentDisplayID(), mon->id);
        EXPECT_EQ(r.backend->pipeline()->currentCaptureRect(), (gfx::Rect{100, 50, 300, 200}));
        auto m = decodeMovie(path);
        EXPECT_EQ(m.width, 300);
        EXPECT_EQ(m.height, 200);
        ASSERT_FALSE(m.keptFrames.empty());
        pelorin::test::expectRedBlueHalves(m.keptFrames[0]);
    }
}

// Checks that the capture area is clipped to the screen and that cursor positions are scaled to
// the clipped area, not to the whole window.
TEST(GrabPipelineCaptureBackend, AWindowPartlyOffTheScreenRecordsThePartOnItAndPlacesTheCursorThere) {
    REQUIRE_DISPLAY();
    auto displays = gfx::currentDisplays();
    ASSERT_TRUE(displays);
    auto main = gfx::mainDisplay(displays.value());
    ASSERT_TRUE(main);
    const gfx::Rect screen = main->frame;  // the only monitor: the whole X screen
    auto conn = gfx::XConnection::open();
    ASSERT_TRUE(conn);
    // The window hangs 200 pixels over the screen's right edge; the pointer sits in the middle
    // of the part that is on the screen.
    const gfx::Rect windowRoot{screen.x + screen.width - 200, screen.y + 100, 400, 200};
    // The pointer is placed before the start, so the recorded cursor frames all show it at this
    // one spot.
    ASSERT_TRUE(gfx::movePointer(*conn.value(), gfx::Point{windowRoot.x + 100, windowRoot.y + 100}));

    Recorder r;
    const auto path = tempMovie("off-screen-window.mov");
    auto c = Recorder::config(main->id, std::nullopt, path);
    c.target.mode = DisplayTargetMode::singleAppWindow;
    // No window is opened for this id; the recorded area comes from cropRect.
    c.target.windowID = 1;
    c.target.cropRect = gfx::coordinateSpaceFor(displays.value()).rootToGlobal(windowRoot);
    r.backend->start(c);
    ASSERT_TRUE(r.waitStarted()) << (r.error ? *r.error->message : "timeout");
    pelorin::test::pumpFor(400);
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    ASSERT_FALSE(r.error) << *r.error->message;

    // The width is cut from 400 to 200 and the rectangle is local to the display.
    EXPECT_EQ(r.backend->pipeline()->currentCaptureRect(), (gfx::Rect{screen.width - 200, 100, 200, 200}));
    auto m = decodeMovie(path, {}, false, false);
    EXPECT_EQ(m.width, 200);
    EXPECT_EQ(m.height, 200);
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(path));
    ASSERT_TRUE(cursor.ok());
    ASSERT_FALSE(cursor->frames.empty());
    for (const auto& f : cursor->frames) {
        // The pointer is 100 pixels into the 200 visible columns, so x is 0.5. Scaled to the full
        // window width of 400 it would be 0.25.
        EXPECT_NEAR(f.x, 0.5, 1e-9);
        EXPECT_NEAR(f.y, 0.5, 1e-9);
    }
}

// One side below two points is enough to drop the crop. The recording then goes on with the full
// display and does not fail.
TEST(GrabPipelineCaptureBackend, ACropBelowTwoPointsRecordsTheWholeDisplay) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        gfx::Rect crop;
    };
    for (const Case& c : {Case{"half a point wide", {10, 10, 0.5, 300}}, Case{"1.5 points wide", {10, 10, 1.5, 300}},
                          Case{"one point high", {10, 10, 300, 1}}}) {
        SCOPED_TRACE(c.why);
        Recorder r;
        const auto path = tempMovie("tiny-crop.mov");
        r.backend->start(Recorder::config(gfx::mainDisplayID(), c.crop, path));
        ASSERT_TRUE(r.waitStarted());
        pelorin::test::pumpFor(300);
        r.backend->stop();
        ASSERT_TRUE(r.waitFinished());
        ASSERT_FALSE(r.error);
        // An empty capture rectangle means the whole display is being recorded.
        EXPECT_FALSE(r.backend->pipeline()->currentCaptureRect());
        auto m = decodeMovie(path, {}, false, false);
        EXPECT_EQ(m.width, 1920);
        EXPECT_EQ(m.height, 1080);
    }
}

// Unlike a tiny area crop, a window with too little left on the screen must not fall back to the
// whole display, which would record content outside the chosen window.
TEST(GrabPipelineCaptureBackend, AWindowWithOneColumnOnTheScreenFailsToStartWithoutACrash) {
    REQUIRE_DISPLAY();
    auto displays = gfx::currentDisplays();
    ASSERT_TRUE(displays);
    auto main = gfx::mainDisplay(displays.value());
    ASSERT_TRUE(main);
    // The left edge is on the last screen column, x = 1919 on a 1920-pixel screen, so one of the
    // window's 400 columns is visible.
    const gfx::Rect windowRoot{main->frame.x + main->frame.width - 1, main->frame.y + 100, 400, 200};
    Recorder r;
    const auto path = tempMovie("one-column.mov");
    auto c = Recorder::config(main->id, std::nullopt, path);
    c.target.mode = DisplayTargetMode::singleAppWindow;
    c.target.windowID = 1;
    c.target.cropRect = gfx::coordinateSpaceFor(displays.value()).rootToGlobal(windowRoot);
    // Tells whether the backend asked for an output location; a start that fails on the screen
    // input must not get that far.
    bool asked = false;
    c.makeOutputURL = std::make_shared<MakeOutputURL>([&asked, path]() -> Result<std::string> {
        asked = true;
        return path;
    });
    r.backend->start(c);
    ASSERT_TRUE(r.waitFinished());
    EXPECT_EQ(r.started, 0);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "SCREEN_INPUT_ERROR");
    EXPECT_FALSE(asked);
}

// Plays a tone into the sink pelorin_mic_sink while recording the source pelorin_mic, so the sound
// server has to route the one to the other.
TEST(GrabPipelineCaptureBackend, RecordsAToneFromTheMicrophone) {
    REQUIRE_DISPLAY();
    if (!pelorin::test::haveSoundServer()) GTEST_SKIP() << "no sound server";
    const auto wav = tempMovie("tone.wav");
    // Six seconds cover the 0.3 s lead and the 2.5 s recording, leaving about three seconds for a
    // slow start.
    writeToneWav(wav, 1000, 6.0);
    Recorder r;
    const auto path = tempMovie("mic.mov");
    auto c = Recorder::config(gfx::mainDisplayID(), gfx::Rect{0, 0, 320, 240}, path);
    c.includeAudioDevice = capture::AudioDevice{"pelorin_mic", "Virtual_Microphone"};
    std::string cmd = "paplay --device=pelorin_mic_sink " + wav;
    pid_t player = 0;
    // posix_spawn takes an array of non-const pointers, hence the cast below; the null entry ends
    // the list.
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&player, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Gives the player time to begin, so that the tone is already sounding when the recording
    // starts.
    pelorin::test::pumpFor(300);
    r.backend->start(c);
    ASSERT_TRUE(r.waitStarted());
    pelorin::test::pumpFor(2500);
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    kill(player, SIGTERM);
    // Collects the ended child, which would otherwise stay behind as a zombie process.
    waitpid(player, nullptr, 0);
    ASSERT_FALSE(r.error) << *r.error->message;
    auto m = decodeMovie(path, {}, false, true);
    ASSERT_EQ(m.audioCodecs.size(), 1u);
    EXPECT_EQ(m.audioCodecs[0], "aac");
    EXPECT_EQ(m.audioSampleRates[0], 48000);
    // Index 1 is the audio track, after the video; at throws if that track is absent.
    EXPECT_EQ(m.trackHandlers.at(1), "Microphone");
    const auto& a = m.audioMono[0];
    // The checks below read 48000 samples starting 24000 before the middle. With fewer than 48000
    // samples the unsigned start would wrap around; with 48001 it is 0 and the range still fits.
    ASSERT_GT(a.size(), 48000u);
    // The tone is in the track (somewhere in its middle second).
    EXPECT_GT(pelorin::test::toneStrength(a, 1000, 48000, a.size() / 2 - 24000, 48000), 0.3);
    // Checks loudness as well as pitch. The source has an RMS of about 0.26, so 0.05 leaves room
    // for a lower volume on the way.
    EXPECT_GT(pelorin::test::rms(a, a.size() / 2 - 24000, 48000), 0.05);
    // The audio track spans the video.
    EXPECT_NEAR(static_cast<double>(a.size()) / 48000, m.videoDuration, 0.25);
}

// An unlisted source must fail the start; recording silently without sound would hide the problem
// from the user.
TEST(GrabPipelineCaptureBackend, AMicrophoneTheSoundServerDoesNotListIsAnAudioInputError) {
    REQUIRE_DISPLAY();
    if (!pelorin::test::haveSoundServer()) GTEST_SKIP() << "no sound server";
    Recorder r;
    const auto path = tempMovie("no-mic.mov");
    auto c = Recorder::config(gfx::mainDisplayID(), gfx::Rect{0, 0, 320, 240}, path);
    bool asked = false;
    c.makeOutputURL = std::make_shared<MakeOutputURL>([&asked, path]() -> Result<std::string> {
        asked = true;
        return path;
    });
    c.includeAudioDevice = capture::AudioDevice{"no_such_source_pelorin", "Gone"};
    r.backend->start(c);
    ASSERT_TRUE(r.waitFinished());
    EXPECT_EQ(r.started, 0);
    EXPECT_FALSE(r.finishedURL);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "AUDIO_INPUT_ERROR");
    // The output location is asked for only after every input opened: no file pair is left.
    EXPECT_FALSE(asked);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The pending finish must not depend on the backend object staying alive: stop is followed at once
// by dropping the owner's reference.
TEST(GrabPipelineCaptureBackend, DestroyingTheBackendWhileItsStopIsQueuedStillFinishesTheMovieAndSidecar) {
    REQUIRE_DISPLAY();
    const auto path = tempMovie("destroyed.mov");
    // The sidecar's appearance is the signal that the work is done, so one left by an earlier run
    // would end the wait too soon.
    std::filesystem::remove(CursorSidecar::sidecarPath(path));
    {
        Recorder r;
        r.backend->start(Recorder::config(gfx::mainDisplayID(), gfx::Rect{0, 0, 200, 200}, path));
        ASSERT_TRUE(r.waitStarted());
        pelorin::test::pumpFor(500);
        r.backend->stop();
        // The owner lets go of the backend at once; the movie is finished later, off the main thread.
        r.backend.reset();
        // Shows that the finish is still outstanding when the backend is released; otherwise the
        // test would not cover this case.
        EXPECT_FALSE(std::filesystem::exists(CursorSidecar::sidecarPath(path)));
    }
    // The recorder is gone, so there is no callback to wait for and the file itself is polled.
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return std::filesystem::exists(CursorSidecar::sidecarPath(path)); }, 15000));
    auto m = decodeMovie(path, {}, false, false);
    EXPECT_GE(m.videoFrames, 1);
    EXPECT_GE(m.videoDuration, 0.1);  // a still screen is a few pictures lasting several slots
    EXPECT_TRUE(CursorSidecar::read(CursorSidecar::sidecarPath(path)).ok());
}

// Runs without requiring a display, so the frame rate has to be refused before a screen problem
// could be reported.
TEST(GrabPipelineCaptureBackend, AFrameRateBelowOneIsRefused) {
    for (int fps : {0, -5}) {
        Recorder r;
        r.backend->start(Recorder::config(gfx::mainDisplayID(), std::nullopt, tempMovie("never.mov"), fps));
        ASSERT_TRUE(r.waitFinished());
        // Leaves time for a late second callback, which would make the finish count wrong.
        pelorin::test::pumpFor(50);
        EXPECT_EQ(r.started, 0);
        EXPECT_EQ(r.finished, 1);
        EXPECT_FALSE(r.finishedURL);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "RECORDING_ERROR");
        EXPECT_EQ(r.error->message.value_or(""), "Invalid frame rate");
        EXPECT_TRUE(r.error->details.isNull());
    }
}

TEST(GrabPipelineCaptureBackend, AFailingOutputLocationIsReportedAsOutputURLError) {
    REQUIRE_DISPLAY();
    Recorder r;
    auto c = Recorder::config(gfx::mainDisplayID(), std::nullopt, "");
    // The supplier's description becomes the reported message. Although 28 is ENOSPC on Linux, an
    // error of this domain keeps the code OUTPUT_URL_ERROR.
    c.makeOutputURL = std::make_shared<MakeOutputURL>([]() -> Result<std::string> { return Error{"Test", 28, "No space left on device"}; });
    r.backend->start(c);
    ASSERT_TRUE(r.waitFinished());
    pelorin::test::pumpFor(50);
    EXPECT_EQ(r.started, 0);
    EXPECT_FALSE(r.finishedURL);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "OUTPUT_URL_ERROR");
    EXPECT_EQ(r.error->message.value_or(""), "No space left on device");
    EXPECT_FALSE(r.backend->recordingURL());
}

// Starting is stricter than captureSourceSize, which falls back to the main display for the same
// id.
TEST(GrabPipelineCaptureBackend, AnUnknownDisplayIsAScreenInputError) {
    REQUIRE_DISPLAY();
    Recorder r;
    r.backend->start(Recorder::config(0xdeadbeef, std::nullopt, tempMovie("never2.mov")));
    ASSERT_TRUE(r.waitFinished());
    EXPECT_EQ(r.started, 0);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "SCREEN_INPUT_ERROR");
    EXPECT_EQ(r.error->message.value_or(""), "Unable to access the selected display.");
}

// The finish count runs 1 and 2 for the two refused starts, 3 for the recording itself and 4 for
// the next recording. Refused starts must not disturb the one in progress, so the start count
// stays at 1 until the next recording.
TEST(GrabPipelineCaptureBackend, ReportsAtMostOneStartAndOneFinishPerRecording) {
    REQUIRE_DISPLAY();
    Recorder r;
    const auto path = tempMovie("once.mov");
    auto c = Recorder::config(gfx::mainDisplayID(), gfx::Rect{0, 0, 200, 200}, path);
    r.backend->start(c);
    r.backend->start(c);  // refused: already starting, with a failure callback of its own
    ASSERT_TRUE(r.waitFinished());
    EXPECT_FALSE(r.finishedURL);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "RECORDING_ERROR");
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return r.started > 0; }, 15000));
    r.backend->start(c);  // refused while recording too
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return r.finished == 2; }, 5000));
    // A missing error is replaced by an empty one, so the comparison fails cleanly where a
    // dereference would be undefined.
    EXPECT_EQ(r.error.value_or(engine::ChannelError{}).code, "RECORDING_ERROR");
    pelorin::test::pumpFor(300);
    r.backend->stop();
    // The second stop must not produce a finish of its own; the pump after the wait gives an extra
    // one time to show up.
    r.backend->stop();
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return r.finished == 3; }, 30000));
    pelorin::test::pumpFor(500);
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.finished, 3);
    // The finish of the real recording must leave no error behind from the refused starts before
    // it.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.finishedURL.value_or(""), path);
    // A stop with no recording changes nothing and reports nothing.
    r.backend->stop();
    pelorin::test::pumpFor(200);
    EXPECT_EQ(r.finished, 3);
    // The backend serves the next recording.
    const auto path2 = tempMovie("once-again.mov");
    r.backend->start(Recorder::config(gfx::mainDisplayID(), gfx::Rect{0, 0, 200, 200}, path2));
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return r.started == 2; }, 15000));
    r.backend->stop();
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return r.finished == 4; }, 30000));
    EXPECT_EQ(r.finishedURL.value_or(""), path2);
}

// With no recording running, overlay updates with and without an id must trigger no callback, and
// the level handler stays silent.
TEST(GrabPipelineCaptureBackend, UpdateOverlayAndLevelsDoNothing) {
    Recorder r;
    int levels = 0;
    r.backend->onMicrophoneLevel = [&](const MicrophoneLevelSample&) { ++levels; };
    r.backend->updateOverlay(42);
    r.backend->updateOverlay(std::nullopt);
    pelorin::test::pumpFor(50);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(r.started + r.finished, 0);
    EXPECT_FALSE(r.backend->recordingURL());
}
