// The compositing capture backend against the private Xvfb and PulseAudio: window-alone and
// excluded-window pictures, window following, system audio and microphone tracks, HEVC, stop
// and failure paths; and the content-filter and stream-configuration rules on plain values.
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"
#include "Runner/Platform/LogCapture.h"  // before the X headers of the video test support
#include "Runner/Capture/Backends/BackendEvents.h"

#include "Frameworks/Capture/AudioTestSupport.h"
#include "Frameworks/Capture/VideoTestSupport.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/Pointer.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Frameworks/Media/MoviePictures.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/RecordingFileSession.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

using namespace pelorin;
using pelorin::test::ColourWindow;
using pelorin::test::decodeMovie;
using pelorin::test::near;

namespace {

// Colours are written 0xRRGGBB, the form in which the decoded pixels are compared and printed in
// hex.
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00;

std::string tempMovie(const std::string& name) { return pelorin::test::tempFile("sck", name); }

// The backend is a member and the counters are in the base, so on destruction the backend goes
// first, while the fields its callbacks write to still exist.
struct Recorder : pelorin::test::BackendEvents {
    std::unique_ptr<CompositingCaptureBackend> backend = std::make_unique<CompositingCaptureBackend>();

    Recorder() { listenTo(*backend); }

    static CaptureStartConfig config(const std::string& path, DisplayTargetMode mode = DisplayTargetMode::explicitID) {
        CaptureStartConfig c = pelorin::test::recordingConfig(mode, gfx::mainDisplayID(), path);
        c.excludeMicFromSystemAudio = false;
        return c;
    }

    // Records for `ms` and stops; true when the finish came.
    bool record(const CaptureStartConfig& c, int ms) {
        // The `ms` count from the reported start, not from the call, so a slow start does not
        // shorten the recording. When no start comes, the function returns false without calling
        // stop, and the reason, if one was reported, is in `error`.
        backend->start(c);
        if (!waitStarted()) return false;
        pelorin::test::pumpFor(ms);
        backend->stop();
        return waitFinished();
    }
};

// A number (or a bool, as 0 or 1) of a log record's context; NaN when absent.
double contextNumber(const engine::EncodableMap& record, const std::string& key) {
    // The record is wrapped in a value so that the same find serves the record and its context. A
    // missing context or key falls through to NaN, which equals no number, so a check on an absent
    // field fails instead of passing by chance.
    const engine::EncodableValue v(record);
    const auto* ctx = v.find("context");
    const auto* x = ctx ? ctx->find(key) : nullptr;
    if (x && x->is<bool>()) return *x->getIf<bool>() ? 1 : 0;
    return x && x->asNumber() ? *x->asNumber() : std::nan("");
}

// Both the codec and the container's tag must match, because HEVC in a movie file can also carry
// another tag, such as hev1. A file without a video stream gives false.
bool isHvc1(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close on
    // this way out.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(fmt, nullptr);
    bool ok = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const auto* p = fmt->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) ok = p->codec_id == AV_CODEC_ID_HEVC && p->codec_tag == MKTAG('h', 'v', 'c', '1');
    }
    avformat_close_input(&fmt);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- rules

TEST(ScreenCaptureContentRules, FiltersFollowTheTargetMode) {
    ShareableContent content;
    content.displays.push_back(gfx::DisplayInfo{7, "main", {0, 0, 1920, 1080}, true, 1, {7}});
    content.displays.push_back(gfx::DisplayInfo{8, "side", {1920, 0, 1280, 1024}, false, 1, {8}});
    content.space = gfx::coordinateSpaceFor(content.displays);
    content.ownPid = 100;
    auto window = [](uint32_t id, int64_t pid, gfx::Rect r) {
        gfx::WindowInfo w;
        w.id = id;
        w.pid = pid;
        w.bounds = r;
        w.onScreen = true;
        return w;
    };
    // Windows 1 and 2 carry the pid set as ownPid, 3 and 4 belong to other processes. Window 3
    // starts at x 2000 and so lies on the side display, which begins at 1920.
    content.windows = {window(1, 100, {10, 10, 50, 50}), window(2, 100, {70, 10, 50, 50}),
                       window(3, 200, {2000, 100, 400, 300}), window(4, 300, {0, 0, 10, 10})};

    // The fields up to `overlay` are the input of makeContentFilter; `kind`, `excluded` and
    // `source` are what it must return. An empty `source` means that no part is cut out of the
    // content.
    struct Case {
        const char* why;
        CaptureTarget target;
        bool exclude;
        std::optional<WindowID> overlay;
        ContentFilter::Kind kind;
        std::vector<uint32_t> excluded;
        std::optional<gfx::Rect> source;
    };
    // With exclusion on, windows 1 and 2 are both our own; 2 is the overlay and stays, which
    // leaves {1}. The hybrid row excludes 1 even though the exclusion flag is off. Its source
    // rectangle is window 3 less the side display's origin: 2000 - 1920 = 80 across, 100 - 0 = 100
    // down, with the size kept at 400 by 300.
    const Case cases[] = {
        {"display with a crop: the crop is ignored", {DisplayTargetMode::explicitID, 7, gfx::Rect{1, 2, 3, 4}, {}}, false, {},
         ContentFilter::Kind::display, {}, std::nullopt},
        {"area without a crop: the whole display", {DisplayTargetMode::areaRecording, 7, std::nullopt, {}}, false, {},
         ContentFilter::Kind::display, {}, std::nullopt},
        {"area with a crop", {DisplayTargetMode::areaRecording, 7, gfx::Rect{5, 6, 70, 80}, {}}, false, {},
         ContentFilter::Kind::display, {}, gfx::Rect{5, 6, 70, 80}},
        {"own windows excluded but the overlay", {DisplayTargetMode::explicitID, 7, std::nullopt, {}}, true, 2,
         ContentFilter::Kind::display, {1}, std::nullopt},
        {"exclusion off: nothing excluded", {DisplayTargetMode::explicitID, 7, std::nullopt, {}}, false, 2,
         ContentFilter::Kind::display, {}, std::nullopt},
        {"window alone", {DisplayTargetMode::singleAppWindow, 8, std::nullopt, 3}, false, {}, ContentFilter::Kind::windowAlone,
         {}, std::nullopt},
        {"window with overlay: hybrid, frame made local to the side display",
         {DisplayTargetMode::singleAppWindow, 8, std::nullopt, 3}, false, 2, ContentFilter::Kind::hybrid, {1},
         gfx::Rect{80, 100, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = makeContentFilter(c.target, content, c.exclude, c.overlay);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value->filter.kind, c.kind);
        EXPECT_EQ(r.value->filter.excludedWindows, c.excluded);
        EXPECT_EQ(r.value->sourceRect, c.source);
        // The hybrid filter names the windows it shows, here the overlay 2 and the target 3. The
        // list is looked at for this kind alone.
        if (c.kind == ContentFilter::Kind::hybrid) {
            EXPECT_EQ(*r.value->filter.composite.includedWindows, (std::vector<uint32_t>{2, 3}));
        }
    }

    struct Failure {
        const char* why;
        CaptureTarget target;
        std::string code, message;
    };
    // In the two window rows display 7 exists, so the window is the one thing that can be wrong;
    // in the last row no window is asked for and 42 is neither of the displays 7 and 8. Callers
    // get the code and the message, so both are compared.
    for (const Failure& f : {Failure{"window target without id", {DisplayTargetMode::singleAppWindow, 7, std::nullopt, std::nullopt},
                                     "WINDOW_NOT_AVAILABLE", "Missing windowID"},
                             Failure{"window gone", {DisplayTargetMode::singleAppWindow, 7, std::nullopt, 99}, "WINDOW_NOT_AVAILABLE",
                                     "Window not found in SCShareableContent"},
                             Failure{"display gone", {DisplayTargetMode::explicitID, 42, std::nullopt, std::nullopt}, "TARGET_ERROR",
                                     "Display not found in SCShareableContent"}}) {
        SCOPED_TRACE(f.why);
        auto r = makeContentFilter(f.target, content, false, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error->code, f.code);
        EXPECT_EQ(r.error->message.value_or(""), f.message);
    }
}

TEST(ScreenCaptureContentRules, StreamConfigurationSizesAndAudio) {
    // The content is measured in points: 1440 by 900 at a scale of 2 makes 2880 by 1800 pixels,
    // the source size that the rows below start from.
    ContentFilter f;
    f.contentRect = {0, 0, 1440, 900};
    f.pointPixelScale = 2;
    struct Case {
        const char* why;
        RecordingQuality quality;
        int w, h;
        bool scales;
    };
    // A preset limits each side separately and never enlarges. A 3840 by 2160 limit leaves 2880 by
    // 1800 as it is; an upright 2160 by 3840 limit cuts the width to 2160 and leaves the height at
    // 1800, so the shape of the source is not kept. The scaling flag is set for both presets, even
    // where the size comes out unchanged.
    for (const Case& c : {Case{"native: the source's pixels", RecordingQuality::native, 2880, 1800, false},
                          Case{"uhd4k never larger than the source", RecordingQuality::uhd4k, 2880, 1800, true},
                          Case{"vertical4k: each side on its own", RecordingQuality::vertical4k, 2160, 1800, true}}) {
        SCOPED_TRACE(c.why);
        auto sc = makeStreamConfiguration(c.quality, f, std::nullopt, false, false, std::nullopt, 60);
        EXPECT_EQ(sc.width, c.w);
        EXPECT_EQ(sc.height, c.h);
        EXPECT_EQ(sc.scalesToFit, c.scales);
    }
    // The fourth argument is true here and false in the second call, and
    // excludesCurrentProcessAudio comes out the same way; the fifth is true in both.
    auto a = makeStreamConfiguration(RecordingQuality::native, f, capture::AudioDevice{"", "Default"}, true, true, std::nullopt, 60);
    EXPECT_TRUE(a.captureMicrophone);
    EXPECT_FALSE(a.microphoneCaptureDeviceID);
    EXPECT_TRUE(a.excludesCurrentProcessAudio);
    auto b = makeStreamConfiguration(RecordingQuality::native, f, capture::AudioDevice{"mic1", "Mic"}, false, true, std::nullopt, 60);
    EXPECT_EQ(b.microphoneCaptureDeviceID.value_or(""), "mic1");
    EXPECT_FALSE(b.excludesCurrentProcessAudio);
}

// A rising peak moves the smoothed level 35 percent of the way towards it: 0.35 after the first
// peak, then 0.35 + 0.35 * 0.65 = 0.5775. The second peak comes too soon after the first to be
// reported, yet it still counts in the smoothing. The decibels are those of the smoothed level: 20
// * log10(0.35) is about -9.1.
TEST(CompositingCaptureBackend, MicrophoneLevelsAreSmoothedAndThrottled) {
    CompositingCaptureBackend backend;
    std::vector<MicrophoneLevelSample> levels;
    backend.onMicrophoneLevel = [&](const MicrophoneLevelSample& s) { levels.push_back(s); };
    backend.handleMicrophonePeak(1.0, 10.000);
    backend.handleMicrophonePeak(1.0, 10.010);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0].linear, 0.35, 1e-9);
    EXPECT_NEAR(levels[0].dbfs, -9.1, 0.05);
    EXPECT_NEAR(backend.smoothedMicLevel(), 0.5775, 1e-9);
}

// ---------------------------------------------------------------- recordings

TEST(CompositingCaptureBackend, RecordsAHalfCoveredWindowAloneAsHevcTaggedHvc1) {
    REQUIRE_DISPLAY();
    // The target spans x 100 to 420 and the cover begins at 260, so in the window's own pixels
    // everything from 160 on is hidden on screen. The samples at 20 and 280 therefore fall one on
    // each side of that edge.
    ColourWindow target(100, 100, 320, 240, kRed, {});
    ColourWindow cover(260, 100, 320, 240, kBlue, {});  // covers the right half
    ASSERT_TRUE(target.ok() && cover.ok());
    auto conn = gfx::XConnection::open();
    ASSERT_TRUE(conn);
    // The pointer is placed before the recording starts, so the cursor samples have one known
    // position: 80 of 320 across is 0.25, and 180 of 240 down is 0.75.
    ASSERT_TRUE(gfx::movePointer(*conn.value(), gfx::Point{100 + 80, 100 + 180}));  // a quarter in, three quarters down
    Recorder r;
    const auto path = tempMovie("window-alone.mov");
    auto c = Recorder::config(path, DisplayTargetMode::singleAppWindow);
    c.target.windowID = uint32_t(target.id());
    ASSERT_TRUE(r.record(c, 700));
    ASSERT_FALSE(r.error) << *r.error->message;
    EXPECT_EQ(r.finishedURL.value_or(""), path);
    // The tag is read from the file itself, since the codec name checked further down is the same
    // for any HEVC tag.
    EXPECT_TRUE(isHvc1(path));
    auto m = decodeMovie(path, {0}, true, false);
    EXPECT_EQ(m.videoCodec, "hevc");
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    ASSERT_FALSE(m.keptFrames.empty());
    const auto& last = m.keptFrames.back();
    EXPECT_TRUE(near(last.at(20, 120), kRed)) << std::hex << last.at(20, 120);
    EXPECT_TRUE(near(last.at(280, 120), kRed)) << "the covered half shows the window itself: " << std::hex << last.at(280, 120);
    // The cursor is placed relative to the window, from time 0 on.
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(path));
    ASSERT_TRUE(cursor.ok());
    ASSERT_FALSE(cursor->frames.empty());
    EXPECT_DOUBLE_EQ(cursor->frames.front().t, 0);
    EXPECT_NEAR(cursor->frames.back().x, 0.25, 1e-6);
    EXPECT_NEAR(cursor->frames.back().y, 0.75, 1e-6);
}

TEST(CompositingCaptureBackend, FollowsAWindowMovedDuringTheRecording) {
    REQUIRE_DISPLAY();
    ColourWindow target(100, 100, 200, 160, kGreen, {});
    ColourWindow overlay(1500, 800, 120, 120, kYellow, {});
    // The overlay window gets this process's id, as the camera overlay of the running app would
    // have.
    overlay.setOwnerPid(getpid());
    Recorder r;
    const auto path = tempMovie("followed.mov");
    auto c = Recorder::config(path, DisplayTargetMode::singleAppWindow);
    c.target.windowID = uint32_t(target.id());
    c.cameraOverlayWindowID = uint32_t(overlay.id());  // the hybrid filter: the source rectangle follows
    r.backend->start(c);
    ASSERT_TRUE(r.waitStarted()) << (r.error ? *r.error->message : "timeout");
    EXPECT_TRUE(r.backend->isFollowingWindow());
    pelorin::test::pumpFor(500);
    // The count is read after half a second of recording, so updates made while starting are
    // already in it and the move can be checked as exactly one more.
    const int before = r.backend->sourceRectUpdates();
    target.moveTo(700, 500);
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return r.backend->sourceRectUpdates() == before + 1; }, 3000));
    pelorin::test::pumpFor(600);
    EXPECT_EQ(r.backend->sourceRectUpdates(), before + 1) << "a window standing still gives no update";
    // The rectangle has the window's new origin and its old size of 200 by 160.
    EXPECT_EQ(r.backend->lastSourceRect(), (gfx::Rect{700, 500, 200, 160}));
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    ASSERT_FALSE(r.error) << *r.error->message;
    auto m = decodeMovie(path, {0}, true, false);
    ASSERT_FALSE(m.keptFrames.empty());
    // The point (100, 80) is the middle of the 200 by 160 picture. It is green at the end only if
    // the recorded area went along to the new place.
    EXPECT_TRUE(near(m.keptFrames.back().at(100, 80), kGreen)) << std::hex << m.keptFrames.back().at(100, 80);
}

TEST(CompositingCaptureBackend, LeavesOurWindowsOutButKeepsTheCameraOverlay) {
    REQUIRE_DISPLAY();
    ColourWindow own(200, 200, 200, 200, kRed, {});
    ColourWindow overlay(600, 200, 200, 200, kGreen, {});
    ColourWindow other(1000, 200, 200, 200, kBlue, {});  // another app's window stays
    // Ownership goes by the window's process id. `own` and `overlay` both get ours, so the
    // overlay's id in the config is all that tells them apart; `other` keeps its own.
    own.setOwnerPid(getpid());
    overlay.setOwnerPid(getpid());
    Recorder r;
    const auto path = tempMovie("excluded.mov");
    auto c = Recorder::config(path);
    c.excludeRecorderApp = true;
    c.cameraOverlayWindowID = uint32_t(overlay.id());
    ASSERT_TRUE(r.record(c, 600));
    ASSERT_FALSE(r.error) << *r.error->message;
    auto m = decodeMovie(path, {0}, true, false);
    ASSERT_FALSE(m.keptFrames.empty());
    const auto& f = m.keptFrames.back();
    // The three samples are the middles of the windows: each is 200 wide and starts at 200, 600 or
    // 1000, which gives x 300, 700 and 1100, at y 300.
    EXPECT_FALSE(near(f.at(300, 300), kRed, 60)) << "our own window is left out: " << std::hex << f.at(300, 300);
    EXPECT_TRUE(near(f.at(700, 300), kGreen)) << std::hex << f.at(700, 300);
    EXPECT_TRUE(near(f.at(1100, 300), kBlue)) << std::hex << f.at(1100, 300);
    // The pointer is never in an X picture, so the cursor is recorded all the same, from the
    // first frame to the last.
    auto cursor = CursorSidecar::read(CursorSidecar::sidecarPath(path));
    ASSERT_TRUE(cursor.ok());
    ASSERT_FALSE(cursor->frames.empty());
    const auto movie = decodeMovie(path, {}, false, false);
    EXPECT_DOUBLE_EQ(cursor->frames.front().t, 0);
    EXPECT_GE(cursor->frames.back().t, movie.videoDuration - 0.1) << "to the movie's end";
    // The cursor needs at least 30 samples for each second of movie, even though the pointer does
    // not move: a movie of 0.6 seconds needs 18.
    EXPECT_GE(double(cursor->frames.size()), 30 * movie.videoDuration) << "sampled all along";
    ASSERT_TRUE(r.backend->lastRecordingStats());
    // Leaving a window out means building the picture from the other windows, which the grab
    // method's name shows; a plain grab of the screen would contain it.
    EXPECT_EQ(r.backend->lastRecordingStats()->grabMethodName, "composite");
}

TEST(CompositingCaptureBackend, AWholeDisplayWithNothingLeftOutIsThePlainScreenGrab) {
    REQUIRE_DISPLAY();
    ColourWindow own(200, 200, 200, 200, kRed, {});
    // This is our own window, as in the test before, but the config does not ask for the
    // recorder's windows to be left out. It must therefore show, and the cheaper shared-memory
    // grab is enough.
    own.setOwnerPid(getpid());
    Recorder r;
    const auto path = tempMovie("plain.mov");
    ASSERT_TRUE(r.record(Recorder::config(path), 600));
    ASSERT_FALSE(r.error) << *r.error->message;
    ASSERT_TRUE(r.backend->lastRecordingStats());
    EXPECT_EQ(r.backend->lastRecordingStats()->grabMethodName, "xshm");
    auto m = decodeMovie(path, {0}, true, false);
    ASSERT_FALSE(m.keptFrames.empty());
    EXPECT_TRUE(near(m.keptFrames.back().at(300, 300), kRed)) << "nothing is left out: " << std::hex << m.keptFrames.back().at(300, 300);
}

TEST(CompositingCaptureBackend, OverlayUpdatesOnThePlainScreenAreNoErrors) {
    REQUIRE_DISPLAY();
    ColourWindow overlay(600, 200, 200, 200, kGreen, {});
    overlay.setOwnerPid(getpid());
    // The capture of the log begins before the recorder exists, so a problem reported during the
    // start is caught too.
    pelorin::test::LogCapture logs;
    Recorder r;
    const auto path = tempMovie("plain-overlay.mov");
    r.backend->start(Recorder::config(path));
    ASSERT_TRUE(r.waitStarted());
    // The camera overlay shown and then hidden: both filters leave nothing out.
    r.backend->updateOverlay(uint32_t(overlay.id()));
    r.backend->updateOverlay(std::nullopt);
    // The updates take effect later than the calls. Waiting for both records makes sure that
    // neither is still pending when stop is called.
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return logs.find("SCKBackend", "Overlay updated mid-recording").size() == 2; }, 10000));
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    ASSERT_FALSE(r.error) << r.errorText();
    EXPECT_EQ(r.backend->lastRecordingStats()->grabMethodName, "xshm");
    EXPECT_EQ(logs.problems(), std::vector<std::string>{});
}

TEST(CompositingCaptureBackend, SystemAudioAndMicrophoneGoToTheirOwnTracks) {
    REQUIRE_DISPLAY();
    if (!pelorin::test::haveSoundServer()) GTEST_SKIP() << "no sound server";
    Recorder r;
    const auto path = tempMovie("audio.mov");
    auto c = Recorder::config(path, DisplayTargetMode::areaRecording);
    // A small crop keeps the picture work low; this test is about the sound.
    c.target.cropRect = gfx::Rect{0, 0, 320, 240};
    c.includeSystemAudio = true;
    c.includeAudioDevice = capture::AudioDevice{"pelorin_mic", "Virtual_Microphone"};
    int levels = 0;
    r.backend->onMicrophoneLevel = [&](const MicrophoneLevelSample&) { ++levels; };
    r.backend->start(c);
    ASSERT_TRUE(r.waitStarted()) << (r.error ? *r.error->message : "timeout");
    {
        // Both tones play at the same time, each into its own sink. Their different pitches, 440
        // and 2000 Hz, show in the movie which source reached which track, and whether one leaked
        // into the other.
        pelorin::test::audio::TonePlayer system("pelorin_null", 440, 1.5);
        pelorin::test::audio::TonePlayer mic("pelorin_mic_sink", 2000, 1.5);
        EXPECT_TRUE(system.waitFinished(15000));
        EXPECT_TRUE(mic.waitFinished(15000));
    }
    // The end of the tones may still be on its way through the sound server when the players
    // finish, so the recording runs a little longer.
    pelorin::test::pumpFor(300);
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    ASSERT_FALSE(r.error) << *r.error->message;
    EXPECT_GT(levels, 0);
    auto m = decodeMovie(path, {}, false, true);
    ASSERT_EQ(m.audioMono.size(), 2u);
    // The handlers are numbered one ahead of the sound: handler 1 names the track decoded as
    // audioMono[0], handler 2 the one in audioMono[1].
    EXPECT_EQ(m.trackHandlers.at(1), "System Audio");
    EXPECT_EQ(m.trackHandlers.at(2), "Microphone");
    // Where the tone begins in the track is not known, so half-second stretches (24000 samples at
    // 48000 a second) are measured every quarter second and the strongest counts. A tone of 1.5
    // seconds fills several of them completely. A track shorter than one stretch gives 0.
    auto strongest = [](const std::vector<float>& a, double freq) {
        double best = 0;
        for (size_t from = 0; from + 24000 <= a.size(); from += 12000)
            best = std::max(best, pelorin::test::toneStrength(a, freq, 48000, from, 24000));
        return best;
    };
    EXPECT_GT(strongest(m.audioMono[0], 440), 0.2);
    EXPECT_LT(strongest(m.audioMono[0], 2000), 0.05);
    EXPECT_GT(strongest(m.audioMono[1], 2000), 0.2);
    EXPECT_LT(strongest(m.audioMono[1], 440), 0.05);
}

TEST(CompositingCaptureBackend, LogsTheGeometryItExpectsConfiguresAndRecordsAndEachReadinessAttempt) {
    REQUIRE_DISPLAY();
    pelorin::test::LogCapture logs;
    Recorder r;
    const auto path = tempMovie("geometry.mov");
    auto c = Recorder::config(path, DisplayTargetMode::areaRecording);
    c.target.cropRect = gfx::Rect{10, 20, 320, 240};
    ASSERT_TRUE(r.record(c, 600));
    ASSERT_FALSE(r.error) << r.errorText();
    // Log records can arrive after the finish was reported, so the loop runs a moment more before
    // they are counted.
    pelorin::test::pumpFor(100);
    // Fetches the single record with this message. When there is none, the count fails and an
    // empty map comes back, so the field checks that follow fail as well instead of reading the
    // front of an empty list.
    auto one = [&](const char* message) {
        const auto found = logs.find("SCKBackend", message);
        EXPECT_EQ(found.size(), 1u) << message;
        return found.empty() ? engine::EncodableMap{} : found.front();
    };
    using pelorin::test::LogCapture;
    const auto configured = one("Geometry (expected vs configured)");
    EXPECT_EQ(LogCapture::field(configured, "level"), "INFO");
    EXPECT_EQ(LogCapture::contextField(configured, "mode"), "areaRecording");
    // With an area recording the base rectangle is the crop itself, so the two texts must be
    // equal, whatever their format.
    EXPECT_EQ(LogCapture::contextField(configured, "baseRect_points"), LogCapture::contextField(configured, "sourceRect_points"));
    for (const char* key : {"expectedPxW", "configuredPxW"}) EXPECT_EQ(contextNumber(configured, key), 320) << key;
    for (const char* key : {"expectedPxH", "configuredPxH"}) EXPECT_EQ(contextNumber(configured, key), 240) << key;
    const auto streamConfig = one("Stream Config");
    EXPECT_EQ(LogCapture::field(streamConfig, "level"), "DEBUG");
    EXPECT_EQ(contextNumber(streamConfig, "targetW"), 320);
    EXPECT_EQ(contextNumber(streamConfig, "targetH"), 240);
    // These two are flags; contextNumber gives them as 1 and 0. An area has a source rectangle but
    // no window.
    EXPECT_EQ(contextNumber(streamConfig, "hasSourceRect"), 1);
    EXPECT_EQ(contextNumber(streamConfig, "hasWindowID"), 0);
    const auto compared = one("Geometry compare (recorded vs expected)");
    EXPECT_EQ(LogCapture::contextField(compared, "bestMatch"), "direct");
    // The recorded size is the crop's 320 by 240, neither scaled nor turned, so the ratios are
    // exactly 1 and the best match is the direct one.
    EXPECT_DOUBLE_EQ(contextNumber(compared, "ratioRecordedToExpectedW"), 1.0);
    EXPECT_DOUBLE_EQ(contextNumber(compared, "ratioRecordedToConfiguredH"), 1.0);
    EXPECT_EQ(LogCapture::contextField(one("Geometry + bitrate (recorded vs expected)"), "recorded"), "320x240");
    EXPECT_EQ(LogCapture::field(one("Recording started (delegate)"), "level"), "INFO");
    // Each readiness attempt has its record; the last one found the movie playable.
    const auto attempts = logs.find("SCKBackend", "File readiness check");
    ASSERT_FALSE(attempts.empty());
    const auto ready = one("Asset is playable and ready");
    // The final record's total must be the number of the last attempt, which ties the two kinds of
    // record together.
    EXPECT_EQ(contextNumber(ready, "attempts"), contextNumber(attempts.back(), "attempt"));
    EXPECT_EQ(contextNumber(attempts.back(), "isPlayable"), 1);
    EXPECT_GT(contextNumber(attempts.back(), "duration"), 0);
}

TEST(CompositingCaptureBackend, StopWhileStartingAndStopTwiceReportOneFinish) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        int pumpBeforeStop;
    };
    // With 0 the event loop does not run between start and stop, so the stop meets a start that
    // may not be complete. With 800 the recording has time to get going first.
    for (const Case& c : {Case{"stop right after start", 0}, Case{"stop twice while recording", 800}}) {
        SCOPED_TRACE(c.why);
        Recorder r;
        const auto path = tempMovie("stops.mov");
        r.backend->start(Recorder::config(path));
        if (c.pumpBeforeStop) pelorin::test::pumpFor(c.pumpBeforeStop);
        r.backend->stop();
        r.backend->stop();
        ASSERT_TRUE(r.waitFinished());
        // Another half second of the event loop gives a second finish the chance to show up before
        // the count is checked.
        pelorin::test::pumpFor(500);
        EXPECT_EQ(r.finished, 1);
        // Either count is right: a stop that overtakes the start may leave it unreported, but a
        // start must not be reported twice.
        EXPECT_LE(r.started, 1);
        EXPECT_EQ(r.finishedURL.value_or(""), path);
        // After the finish the backend no longer holds a recording, so its URL is empty again.
        EXPECT_FALSE(r.backend->recordingURL());
    }
    // A stop with no stream reports nothing.
    pelorin::test::LogCapture logs;
    Recorder idle;
    idle.backend->stop();
    pelorin::test::pumpFor(200);
    EXPECT_EQ(idle.finished, 0);
    EXPECT_EQ(logs.find("SCKBackend", "Stop called but stream=nil").size(), 1u);
}

TEST(CompositingCaptureBackend, AStreamFailureFinishesThePartialMovieWithItsError) {
    REQUIRE_DISPLAY();
    pelorin::test::LogCapture logs;
    Recorder r;
    const auto path = tempMovie("failure.mov");
    r.backend->start(Recorder::config(path));
    ASSERT_TRUE(r.waitStarted());
    // The movie needs some length on disk before the failure, or there would be no partial movie
    // to check.
    pelorin::test::pumpFor(1500);
    r.backend->simulateStreamFailure();
    // No stop was called: the failure alone has to bring the finish, with the path and the error
    // together.
    ASSERT_TRUE(r.waitFinished());
    EXPECT_EQ(r.finishedURL.value_or(""), path);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "RECORDING_ERROR");
    auto m = decodeMovie(path, {}, false, false);
    EXPECT_GE(m.videoFrames, 1);
    EXPECT_GE(m.videoDuration, 0.3);  // a still screen is a few pictures lasting several slots
    EXPECT_TRUE(CursorSidecar::read(CursorSidecar::sidecarPath(path)).ok());
    // The stream's stop is logged with its error before the branch that ends the recording.
    using pelorin::test::LogCapture;
    std::vector<std::string> messages;
    for (const auto& record : logs.records) messages.push_back(LogCapture::field(record, "message"));
    // The position of a message among all captured records, used to compare the order of two of
    // them.
    const auto at = [&](const char* message) { return std::find(messages.begin(), messages.end(), message) - messages.begin(); };
    const auto stopped = logs.find("SCKBackend", "Stream didStopWithError");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(LogCapture::field(stopped[0], "level"), "DEBUG");
    EXPECT_EQ(LogCapture::contextField(stopped[0], "domain"), "ScreenCaptureStream");
    EXPECT_EQ(contextNumber(stopped[0], "code"), 9);
    // The flag is 0 because nobody asked for the stop, which is what makes this a failure and not
    // an ordinary end.
    EXPECT_EQ(contextNumber(stopped[0], "stopRequested"), 0);
    EXPECT_EQ(LogCapture::contextField(stopped[0], "error"), "The stream stopped (simulated).");
    EXPECT_LT(at("Stream didStopWithError"), at("Stream stopped with error during active recording"));
}

TEST(CompositingCaptureBackend, AFullDiskEndsTheRecordingWithAnErrorAndKeepsTheMovieAsWrittenForTheFacadeToCut) {
    REQUIRE_DISPLAY();
    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored the
    // write returns an error, which is the path under test.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    Recorder r;
    const auto path = tempMovie("full-disk.mov");
    auto c = Recorder::config(path);
    c.frameRate = 30;
    r.backend->start(c);
    ASSERT_TRUE(r.waitStarted());
    // The limit may be set only after a picture can be read from the file; set earlier, it could
    // leave a movie with nothing in it to keep.
    ASSERT_TRUE(pelorin::test::pumpUntil(
        [&] { return media::probeMoviePictures(path).pictures == media::MoviePictures::some; }, 60000))
        << "no picture reached the movie before the disk filled";
    std::error_code ec;
    struct rlimit limited = old;
    // The room left is 64 * 1024 = 65536 bytes beyond the present size, so the movie runs into the
    // limit soon after the noise appears.
    const uintmax_t limit = std::filesystem::file_size(path, ec) + 64 * 1024;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit back
    // without special rights. It holds for every file the process writes, not just the movie.
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Pictures no encoder can make small fill the room left.
    pelorin::test::LogCapture logs;
    std::optional<pelorin::test::NoiseWindow> noise(std::in_place, 0, 0, 320, 240);
    const char* failed = "Stream stopped with error during active recording";
    // A loaded machine encodes the noise slowly; the room fills with its first fragment.
    const bool stopped = pelorin::test::pumpUntil([&] { return !logs.find("SCKBackend", failed).empty(); }, 180000);
    // The window is closed and the old limit restored before the checks on `stopped`, because a
    // failing ASSERT leaves the test at once and would pass the small limit on to later tests.
    noise.reset();
    // Room again for the small sidecar (the movie is finished meanwhile, past its limit).
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(stopped) << "the failed write must end the recording";
    ASSERT_TRUE(r.waitFinished()) << "the recording must end by itself";
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.finishedURL.value_or(""), path) << "the movie is reported";
    // The file was filled up to the limit before the write failed, so a smaller size would mean
    // that the backend had already cut it.
    EXPECT_GE(std::filesystem::file_size(path, ec), limit) << "the movie is left as the failed write left it, not cut back";
    EXPECT_TRUE(CursorSidecar::read(CursorSidecar::sidecarPath(path)).ok());

    // The facade's cut keeps what plays, wherever the limit fell.
    EXPECT_EQ(RecordingFiles::cutBackAndAskForPictures(path).pictures, media::MoviePictures::some);
    auto m = decodeMovie(path, {}, false, false);
    EXPECT_GE(m.videoFrames, 1) << "the movie up to the failure plays: " << m.error;
}

TEST(CompositingCaptureBackend, AMicrophoneRemovedMidRecordingLeavesSilenceAndAWarning) {
    REQUIRE_DISPLAY();
    if (!pelorin::test::haveSoundServer()) GTEST_SKIP() << "no sound server";
    bool ok = false;
    // Loading a module makes pactl print its number, which is kept because unloading by that
    // number removes this sink and no other.
    const QString module = QString::fromStdString(pelorin::test::audio::pactl({"load-module", "module-null-sink", "sink_name=pelorin_gone_mic"}, &ok));
    ASSERT_TRUE(ok);
    pelorin::test::LogCapture logs;
    Recorder r;
    const auto path = tempMovie("mic-gone.mov");
    auto c = Recorder::config(path, DisplayTargetMode::areaRecording);
    c.target.cropRect = gfx::Rect{0, 0, 320, 240};
    // A null sink has a monitor source that can be recorded from, so it can play the part of a
    // microphone that the test is able to take away.
    c.includeAudioDevice = capture::AudioDevice{"pelorin_gone_mic.monitor", "Gone soon"};
    r.backend->start(c);
    ASSERT_TRUE(r.waitStarted());
    pelorin::test::pumpFor(500);
    // Unloading the module removes the sink together with its monitor while the backend is reading
    // from it.
    pelorin::test::audio::pactl({"unload-module", module}, &ok);
    ASSERT_TRUE(pelorin::test::pumpUntil([&] { return !logs.find("SCKBackend", "Microphone stream ended; its track goes on with silence").empty(); }, 5000));
    pelorin::test::pumpFor(1000);
    EXPECT_EQ(r.finished, 0) << "the recording goes on";
    r.backend->stop();
    ASSERT_TRUE(r.waitFinished());
    EXPECT_FALSE(r.error);
    auto m = decodeMovie(path, {}, false, true);
    ASSERT_EQ(m.audioMono.size(), 1u);
    // Samples divided by 48000 are seconds. The track has to reach the video's length within a
    // quarter second; had it stopped with the microphone, it would be about a second short.
    EXPECT_NEAR(double(m.audioMono[0].size()) / 48000, m.videoDuration, 0.25) << "silence fills the track to the end";
}

TEST(CompositingCaptureBackend, DestroyedWhileStoppingOrRecordingStillFinishesTheMovieAndSidecar) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* why;
        bool stopFirst;
    };
    for (const Case& c : {Case{"destroyed right after stop", true}, Case{"destroyed while recording", false}}) {
        SCOPED_TRACE(c.why);
        // A fresh folder: no sidecar of an earlier run is there to be taken for this one's.
        const auto path = pelorin::test::tempFolder("sck", c.stopFirst ? "destroyed-stopping" : "destroyed-recording") + "/movie.mov";
        {
            Recorder r;
            r.backend->start(Recorder::config(path));
            ASSERT_TRUE(r.waitStarted());
            pelorin::test::pumpFor(600);
            if (c.stopFirst) r.backend->stop();
            // Only the backend is destroyed here. The Recorder around it lives on to the end of
            // the block, so the fields that the callbacks point to are still there.
            r.backend.reset();
            // The destructor did not wait for the movie: it is finished later, off the main thread.
            EXPECT_FALSE(std::filesystem::exists(CursorSidecar::sidecarPath(path)));
        }
        // With the backend gone there is no finish to wait for, so the appearance of the sidecar
        // file is the sign that the work is done.
        ASSERT_TRUE(pelorin::test::pumpUntil([&] { return std::filesystem::exists(CursorSidecar::sidecarPath(path)); },
                                             pelorin::test::kMinuteMs))
            << "no cursor sidecar: the movie was not finished";
        EXPECT_TRUE(CursorSidecar::read(CursorSidecar::sidecarPath(path)).ok());
        const auto m = decodeMovie(path, {}, false, false);
        EXPECT_GE(m.videoFrames, 1);
        EXPECT_GE(m.videoDuration, 0.1);
    }
}
