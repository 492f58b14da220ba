// Real exports of small synthetic recordings, checked by decoding the written files.
#include "Runner/Capture/Export/LetterboxExporter.h"

#include "Frameworks/Media/AudioTrackMixer.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Frameworks/Media/VideoFrameReader.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Zoom/ZoomManualStore.h"
#include "Runner/Platform/LogCapture.h"

#include "Frameworks/Media/DamagedMovies.h"
#include "Frameworks/Media/MovieFixture.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <sys/resource.h>

using namespace pelorin;
namespace fs = std::filesystem;

namespace {

// The channels are int so that expectPx can compare them with a signed tolerance. solidSprite
// narrows them to bytes, so values stay within 0 to 255.
struct Px {
    int r, g, b;
};
constexpr Px kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0},
    kMagenta{255, 0, 255};

// A fresh, empty folder.
std::string folder(const std::string& name) {
    // Leftovers of an earlier run are removed first, because an exported name that is already
    // taken gets a counter, and old files would change the names and listings the tests compare.
    // Two callers must not share a folder name: the second would wipe the files of the first.
    const auto path = test::tempFile("export", name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// Names without their folder, in a set so that the order in which the directory is read doesn't
// matter. Hidden files are listed too, so a working file left behind makes a before-and-after
// comparison fail.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// An opaque 8x8 sprite with its hot spot at 0, 0, so the image extends right and down from the
// pointer. The loop appends 64 pixels of four bytes, 256 bytes in RGBA order.
CursorSprite solidSprite(int64_t id, Px c) {
    CursorSprite s{id, 8, 8, 0, 0, {}};
    for (int i = 0; i < 64; ++i) s.pixels.insert(s.pixels.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
    return s;
}

// A recording: quadrant pictures with two tones, and a cursor sidecar with the pointer resting
// in the red quadrant, showing another cursor image from 0.5 s to 1.5 s.
std::string recording(const std::string& dir, const std::string& name, int w = 320, int h = 180, double seconds = 2.0) {
    const std::string movie = dir + "/" + name;
    // At 30 frames per second. Red is top left, green top right, blue bottom left and white bottom
    // right, which the pixel probes below depend on. The two tones have amplitudes 0.2 and 0.1, so
    // their mix can't peak above 0.3.
    test::writeQuadrantMovie(movie, w, h, 30, seconds, {{440, 0.2f}, {660, 0.1f}});
    CursorRecording cursor;
    cursor.sprites = {solidSprite(0, kBlack), solidSprite(1, kMagenta)};
    // Sixty cursor samples per second, twice the movie's frame rate: 120 samples for the default 2
    // s. Positions are fractions of the picture, so 0.25, 0.25 is pixel (80, 45) at 320x180.
    // Sprite 1 is used from sample 30 (0.5 s) up to sample 89, because 90 / 60 = 1.5 is already
    // excluded.
    for (int i = 0; i < int(seconds * 60); ++i) {
        const double t = i / 60.0;
        cursor.frames.push_back({t, 0.25, 0.25, (t >= 0.5 && t < 1.5) ? 1 : 0});
    }
    // The sidecar is found through the movie's path, so a test that copies just the movie gets a
    // recording without cursor data.
    EXPECT_TRUE(CursorSidecar::write(CursorSidecar::sidecarPath(movie), cursor).ok());
    return movie;
}

// One shared recording for the tests that only read it.
const std::string& sharedRecording() {
    // Built on the first call and kept for the rest of the process, which spares the tests the
    // encoding of a new movie. Tests that need a changed movie or another sidecar work on a copy
    // in their own folder.
    static const std::string path = recording(folder("shared"), "clip.mov");
    return path;
}

// The base request that tests adjust. The canvas has the size of the shared recording, so without
// padding or zoom a canvas pixel is the same pixel of the recording. zoomEnabled is left at its
// default, and the zoom test relies on that default being on; tests with fixed probe positions
// turn it off.
ExportRequest request(const std::string& input, const std::string& output) {
    ExportRequest r;
    r.input = input;
    r.output = output;
    r.targetWidth = 320;
    r.targetHeight = 180;
    r.codec = "h264";
    r.format = "mov";
    r.showCursor = false;
    r.zoomFactor = 2;
    return r;
}

// result stays empty until the export completes. Completions are counted separately because a
// second one would overwrite result and otherwise go unnoticed.
struct ExportRun {
    std::optional<Result<std::string>> result;
    std::vector<double> progress;
    int completions = 0;
};

// Starts the export and runs the event loop until the completion has arrived, since the callbacks
// are delivered while the loop is pumped. A timeout is recorded as a failure but doesn't end the
// test, so callers have to check that result holds a value before they read it.
ExportRun runExport(LetterboxExporter& exporter, const ExportRequest& r, const std::function<void(ExportRun&)>& onProgress = {}) {
    ExportRun run;
    exporter.exportVideo(r, [&](double p) {
        run.progress.push_back(p);
        if (onProgress) onProgress(run);
    }, [&](const Result<std::string>& result) {
        ++run.completions;
        run.result = result;
    });
    EXPECT_TRUE(test::pumpUntil([&] { return run.result.has_value(); }, 120000));
    test::pumpFor(50);  // a second completion would show up here
    return run;
}

// Decodes the picture at t seconds. Null stands for a file that can't be opened, a failed seek, a
// decoding error or no picture at that time, so callers assert the pointer before probing. The
// image is shared and outlives the reader that made it.
std::shared_ptr<const media::RgbaImage> pictureAt(const std::string& path, double t) {
    auto reader = media::VideoFrameReader::open(path);
    if (!reader.ok()) return nullptr;
    if (!(*reader)->seek(t).ok()) return nullptr;
    auto f = (*reader)->next();
    return f.ok() && *f ? (*f)->image : nullptr;
}

// Compares the three colour channels one by one. The tolerance absorbs what lossy encoding and
// colour conversion change; tests that probe near small or scaled details pass a wider one. The
// position has to lie within the picture.
void expectPx(const media::RgbaImage& img, int x, int y, Px want, int tol = 24) {
    const uint8_t* p = img.at(x, y);
    EXPECT_NEAR(p[0], want.r, tol) << "r at " << x << "," << y;
    EXPECT_NEAR(p[1], want.g, tol) << "g at " << x << "," << y;
    EXPECT_NEAR(p[2], want.b, tol) << "b at " << x << "," << y;
}

// Gives -1 when the peak can't be measured or there is none. Real peaks aren't negative, so the
// value fails the comparisons instead of passing for silence.
double outputPeak(const std::string& path) {
    auto peak = media::measureMixPeak(path);
    return peak.ok() && *peak ? **peak : -1;
}

}  // namespace

TEST(LetterboxExporter, LayoutOnTheCanvasWithProgress) {
    const auto out = folder("layout");
    struct Probe { int x, y; Px colour; };
    struct Case { const char* why; std::optional<std::string> fit; std::vector<Probe> probes; };
    // Fit: padding of 20 leaves 360x260, in which a 16:9 picture is 360x202.5 and spans y 48.75 to
    // 251.25. The quadrant centres are then near x 110 and 290 and y 99 and 200. Pixel (23, 52) is
    // inside that rectangle but about 52 pixels from the corner's centre (60, 88.75), beyond the
    // radius of 40, so background shows. Fill: x 8 lies within the side padding and still has to
    // show video.
    const std::vector<Case> cases = {
        {"fit: padding, background, rounded corners and quadrants", "fit",
         {{5, 5, {32, 64, 96}}, {200, 30, {32, 64, 96}}, {23, 52, {32, 64, 96}}, {110, 99, kRed}, {290, 99, kGreen},
          {110, 200, kBlue}, {290, 200, kWhite}}},
        {"fill: the video covers the width, padding above", "fill",
         {{200, 8, {32, 64, 96}}, {8, 60, kRed}, {392, 60, kGreen}, {8, 240, kBlue}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(sharedRecording(), out + "/layout.mov");
        r.targetWidth = 400;
        r.targetHeight = 300;
        r.padding = 20;
        r.cornerRadius = 40;
        // Alpha comes first, then red, green and blue: 0x20, 0x40 and 0x60 are the 32, 64 and 96
        // of the background probes.
        r.backgroundColor = 0xFF204060;
        r.fitMode = c.fit;
        r.zoomEnabled = false;  // the recording's cursor would zoom in at 1 s
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result && run.result->ok()) << (run.result ? run.result->error().description : "no result");
        EXPECT_EQ(run.completions, 1);
        ASSERT_FALSE(run.progress.empty());
        // The last report is exactly 1.0, not merely close to it. The sorted check that follows
        // lets equal neighbours pass, so a repeated value is allowed.
        EXPECT_EQ(run.progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end())) << "progress never goes back";
        const std::string path = run.result->value();
        auto info = media::probeMediaAsset(path);
        ASSERT_TRUE(info.ok());
        ASSERT_EQ(info->videoTracks.size(), 1u);
        EXPECT_EQ(info->videoTracks[0].displayWidth(), 400);
        EXPECT_EQ(info->videoTracks[0].displayHeight(), 300);
        // The export runs at 60 frames per second although the recording has 30; the output
        // doesn't take over the rate of its source.
        EXPECT_NEAR(info->videoTracks[0].frameRate, 60, 0.5);
        EXPECT_NEAR(info->duration, 2.0, 0.1);
        auto picture = pictureAt(path, 1.0);
        ASSERT_TRUE(picture);
        for (const auto& p : c.probes) expectPx(*picture, p.x, p.y, p.colour);
        // Frees the name for the next case, which would otherwise be written as "layout (1).mov".
        fs::remove(path);
    }
}

TEST(LetterboxExporter, ContainersCodecsAndExtensions) {
    const auto out = folder("formats");
    struct Case {
        const char* why; std::string format, codec, extension, codecName; size_t audioTracks; double maxFps;
    };
    const std::vector<Case> cases = {
        {"MP4 with H.264", "mp4", "h264", "mp4", "h264", 1, 60},
        {"format in upper case", "MP4", "h264", "mp4", "h264", 1, 60},
        {"QuickTime with HEVC", "mov", "hevc", "mov", "hevc", 1, 60},
        {"unknown format is a QuickTime movie", "webm", "h264", "mov", "h264", 1, 60},
        {"GIF: palette pictures, at most 30 per second, no sound", "gif", "h264", "gif", "gif", 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        // The requested path ends in .mov in all cases. The extension of the written file has to
        // follow from the format, so a GIF request for clip.mov gives clip.gif.
        auto r = request(sharedRecording(), out + "/clip.mov");
        r.format = c.format;
        r.codec = c.codec;
        fs::remove_all(out);
        fs::create_directories(out);
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result && run.result->ok()) << (run.result ? run.result->error().description : "no result");
        EXPECT_EQ(fs::path(run.result->value()).extension().string(), "." + c.extension);
        // A user's file: 0666 less the umask, not the private mode of a temporary file.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        // The mask can be read only by setting it, hence the two umask calls: one fetches the old
        // value, the other puts it back. With a mask of 022 the expected mode is 0644.
        EXPECT_EQ(fs::status(run.result->value()).permissions(), fs::perms(0666 & ~mask));
        auto info = media::probeMediaAsset(run.result->value());
        ASSERT_TRUE(info.ok());
        ASSERT_EQ(info->videoTracks.size(), 1u);
        EXPECT_EQ(info->videoTracks[0].codecName, c.codecName);
        // Apple's players expect HEVC in QuickTime and MP4 files under the tag hvc1 and may refuse
        // the same stream under hev1, so the codec name alone isn't enough.
        if (c.codecName == "hevc") { EXPECT_EQ(info->videoTracks[0].codecTag, "hvc1"); }
        // The recording has two tones but movie outputs get one audio track, so the sound is mixed
        // and not copied track by track.
        EXPECT_EQ(info->audioTracks.size(), c.audioTracks);
        EXPECT_EQ(info->videoTracks[0].displayWidth(), 320);
        // Applies to the GIF case. Frames are counted by decoding: 2 s at 30 per second is 60, and
        // 58 to 61 are accepted to allow for rounding at the ends. A decoding error also ends the
        // loop and shows up as too few frames.
        if (c.maxFps < 60) {
            int frames = 0;
            auto reader = media::VideoFrameReader::open(run.result->value());
            ASSERT_TRUE(reader.ok());
            while (true) {
                auto f = (*reader)->next();
                if (!f.ok() || !*f) break;
                ++frames;
            }
            EXPECT_LE(frames, int(2.0 * c.maxFps) + 1);
            EXPECT_GE(frames, int(2.0 * c.maxFps) - 2);
        }
    }
}

TEST(LetterboxExporter, CursorDrawnHiddenAndScaled) {
    const auto out = folder("cursor");
    // Pointer at (80, 45) of a 320x180 canvas; the sprite is 8x8 with its hot spot top-left.
    struct Case { const char* why; bool show; double size; double at; std::vector<std::pair<std::pair<int, int>, Px>> probes; };
    // At size 1 the sprite covers x 80 to 87 and y 45 to 52, so (83, 48) is on it and (92, 48)
    // just beside it. At size 3 it is 24 pixels wide and covers x 80 to 103 and y 45 to 68, so
    // (100, 64) is on it and (108, 72) is not. The times 0.2 and 1.0 fall outside and inside the
    // span of the magenta image.
    const std::vector<Case> cases = {
        {"drawn at the pointer", true, 1, 0.2, {{{83, 48}, kBlack}, {{92, 48}, kRed}}},
        {"the other image while it shows", true, 1, 1.0, {{{83, 48}, kMagenta}}},
        {"hidden", false, 1, 0.2, {{{83, 48}, kRed}}},
        {"scaled three times", true, 3, 0.2, {{{100, 64}, kBlack}, {{108, 72}, kRed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(sharedRecording(), out + "/cursor.mov");
        r.showCursor = c.show;
        r.cursorSize = c.size;
        // A zoom would move the pointer and the quadrants away from the fixed probe positions.
        r.zoomEnabled = false;
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result && run.result->ok());
        auto picture = pictureAt(run.result->value(), c.at);
        ASSERT_TRUE(picture);
        // The tolerance is wider than the default because the sprite is only a few pixels across
        // and the encoder stores colour at half resolution, which bleeds across its edges.
        for (const auto& [xy, colour] : c.probes) expectPx(*picture, xy.first, xy.second, colour, 40);
        fs::remove(run.result->value());
    }
}

TEST(LetterboxExporter, ZoomFollowsThePointerAsThePreviewDoes) {
    const auto dir = folder("zoom");
    const auto movie = recording(dir, "zoom.mov");
    // Copied without the sidecar, so this input has no cursor data at all, unlike the case that
    // merely hides the cursor.
    const auto noCursor = dir + "/nocursor.mov";
    fs::copy_file(movie, noCursor);
    const auto replaced = dir + "/replaced.mov";
    fs::copy_file(movie, replaced);
    fs::copy_file(CursorSidecar::sidecarPath(movie), CursorSidecar::sidecarPath(replaced));
    // The manual segment names the automatic one it replaces through baseId. It starts and ends at
    // 0 ms, so it covers no time, and the replaced movie has no zoom left at 1.4 s. The store is
    // addressed by the movie's path, which is why this case needs its own copy.
    ASSERT_TRUE(ZoomManualStore::shared().save(
        replaced, {engine::EncodableMap{{"id", "m1"}, {"startMs", 0}, {"endMs", 0}, {"baseId", "auto_0"}}}));

    // Zoomed 2x on the red quadrant the whole canvas is red; unzoomed (300, 170) is white.
    struct Case { const char* why; std::string input; bool show; double at; Px far; };
    // By 1.4 s the other cursor image has been showing for 0.9 s, which leaves the zoom time to
    // move in, and it still shows until 1.5 s. At 0.2 s it hasn't appeared yet.
    const std::vector<Case> cases = {
        {"not yet zoomed", movie, true, 0.2, kWhite},
        {"automatic zoom while the other cursor shows", movie, true, 1.4, kRed},
        {"the cursor hidden still zooms", movie, false, 1.4, kRed},
        {"no cursor data: no zoom", noCursor, true, 1.4, kWhite},
        {"a manual segment replacing the automatic one", replaced, true, 1.4, kWhite},
    };
    const auto out = folder("zoom-out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(c.input, out + "/zoom.mov");
        r.showCursor = c.show;
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result && run.result->ok());
        auto picture = pictureAt(run.result->value(), c.at);
        ASSERT_TRUE(picture);
        // With a 2x zoom centred on the pointer at (80, 45), the canvas shows the recording's x 0
        // to 160 and y 0 to 90, exactly the red quadrant. Canvas pixel (300, 170) is then
        // recording pixel (150, 85), red instead of white.
        expectPx(*picture, 300, 170, c.far, 40);
        fs::remove(run.result->value());
    }
}

TEST(LetterboxExporter, AudioGainVolumeAndNormalisation) {
    const auto out = folder("audio");
    // Measured from the recording itself, so the expected values follow the real mix and not the
    // nominal amplitudes. The louder tone alone reaches 0.2, so a peak above that shows that both
    // tones were counted.
    const double source = outputPeak(sharedRecording());
    ASSERT_GT(source, 0.2) << "the two tones mixed";
    struct Case { const char* why; double gain, volume; bool normalise; double target; double expected; };
    // Decibels become a factor by 10^(dB / 20): +6 dB is 1.995 and -12 dBFS is a peak of 0.2512.
    // Even with +6 dB the mix stays below 0.6, so clipping can't distort the result. The target of
    // -16 in the other cases has to have no effect while normalising is off.
    const std::vector<Case> cases = {
        {"unchanged", 0, 100, false, -16, source},
        {"half volume", 0, 50, false, -16, source * 0.5},
        {"+6 dB", 6, 100, false, -16, source * 1.995},
        {"normalised to -12 dBFS from the mix of both tracks", 0, 100, true, -12, 0.2512},
        {"gain not a number counts as 0 dB", std::nan(""), 100, false, -16, source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(sharedRecording(), out + "/audio.mp4");
        r.format = "mp4";
        r.gainDb = c.gain;
        r.volumePercent = c.volume;
        r.autoNormalize = c.normalise;
        r.targetLoudnessDbfs = c.target;
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result && run.result->ok());
        // The margin is ten percent of the expected peak, since lossy audio coding shifts peaks a
        // little.
        EXPECT_NEAR(outputPeak(run.result->value()), c.expected, c.expected * 0.1);
        fs::remove(run.result->value());
    }
}

TEST(LetterboxExporter, CancelLeavesTheFolderAsItWas) {
    const auto dir = folder("cancel-input");
    // Six seconds at 640x360, exported at 1280x720 below, make the export long enough to be
    // cancelled while it is still encoding.
    const auto movie = recording(dir, "long.mov", 640, 360, 6.0);
    const auto out = folder("cancel");
    // A file that was there before shows that the clean-up after a cancel removes the export's own
    // files and nothing else.
    std::ofstream(out + "/existing.txt") << "keep";
    const auto before = listing(out);
    struct Case { const char* why; bool atOnce; };
    for (const auto& c : std::vector<Case>{{"at once", true}, {"while encoding", false}}) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(movie, out + "/long.mov");
        r.targetWidth = 1280;
        r.targetHeight = 720;
        ExportRun run;
        exporter.exportVideo(r, [&](double p) {
            run.progress.push_back(p);
            // Cancels from inside a progress callback, so the exporter has to cope with being
            // called back while it is reporting.
            if (p > 0.05) exporter.cancel();
        }, [&](const Result<std::string>& result) {
            ++run.completions;
            run.result = result;
        });
        // The event loop hasn't been pumped by this test since the export was started. Even then
        // the completion has to arrive, once and with the cancel error.
        if (c.atOnce) exporter.cancel();
        ASSERT_TRUE(test::pumpUntil([&] { return run.result.has_value(); }, 120000));
        test::pumpFor(200);
        EXPECT_EQ(run.completions, 1);
        ASSERT_FALSE(run.result->ok());
        // -999 is the code that tells a cancel from a real failure; the full-disk test requires a
        // different one.
        EXPECT_EQ(run.result->error().code, -999);
        EXPECT_EQ(run.result->error().description, "Export cancelled");
        // The count is taken after the completion and compared again after more pumping, so a late
        // report from work still under way would be seen.
        const size_t reports = run.progress.size();
        test::pumpFor(300);
        EXPECT_EQ(run.progress.size(), reports) << "no progress after cancel";
        EXPECT_EQ(listing(out), before);
    }
}

TEST(LetterboxExporter, NeverReplacesAFileThatIsThere) {
    const auto out = folder("names");
    std::ofstream(out + "/clip.mov") << "old movie";
    std::ofstream(out + "/clip.gif") << "old gif";
    struct Case { const char* why; std::string format; std::string expectedName; };
    // In the GIF case the request says clip.mov but the file will be clip.gif, so the search for a
    // free name has to use the final extension. Looking for clip.mov alone would miss the old GIF.
    const std::vector<Case> cases = {
        {"same name taken", "mov", "clip (1).mov"},
        {"final extension differs from the requested one and is taken too", "gif", "clip (1).gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(sharedRecording(), out + "/clip.mov");
        r.format = c.format;
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result && run.result->ok());
        EXPECT_EQ(fs::path(run.result->value()).filename().string(), c.expectedName);
    }
    // The old files are read back as well, because a correct new name alone doesn't show that
    // their contents were left untouched.
    std::ifstream mov(out + "/clip.mov"), gif(out + "/clip.gif");
    std::string a, b;
    std::getline(mov, a);
    std::getline(gif, b);
    EXPECT_EQ(a, "old movie");
    EXPECT_EQ(b, "old gif");
}

TEST(LetterboxExporter, FullDiskFailsAndLeavesNoFile) {
    const auto out = folder("full");
    const auto before = listing(out);
    LetterboxExporter exporter;
    // Calling sharedRecording() here matters: if this test runs first, the recording is written
    // now, before the size limit below would make that fail too.
    auto r = request(sharedRecording(), out + "/full.mov");
    r.targetWidth = 640;
    r.targetHeight = 360;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write returns an error instead, and the exporter can handle it like that
    // of a full disk.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft one again without special rights.
    rlimit small = old;
    small.rlim_cur = 4096;  // stands in for a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto run = runExport(exporter, r);
    // The limit and the signal handler belong to the whole process, so they are put back before
    // the assertions, which may leave the test early and would pass the limit on to later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(run.result.has_value());
    ASSERT_FALSE(run.result->ok());
    EXPECT_NE(run.result->error().code, -999);
    EXPECT_FALSE(run.result->error().description.empty());
    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(listing(out), before);
}

TEST(LetterboxExporter, BadInputsEndInTheirErrors) {
    const auto dir = folder("bad");
    // Text under a movie's name: the contents have to decide, not the extension.
    std::ofstream(dir + "/garbage.mov") << std::string(5000, 'x');
    test::writeToneWav(dir + "/tone.wav", 0.5);
    // Writes a one-frame PNG named still.mov, which a decoder can open as a picture although it
    // isn't a movie. The ffmpeg command has to be installed for this test.
    const std::string still = "ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 -c:v png -f image2 '" + dir +
                              "/still.mov'";
    ASSERT_EQ(std::system(still.c_str()), 0);
    // With the index at the front, cutting off the end keeps the header and loses the pictures.
    // The result still declares a video track, so the fault shows only when pictures are read.
    ASSERT_TRUE(test::remuxIndexFirst(sharedRecording(), dir + "/index-first.mov"));
    test::cutOff(dir + "/index-first.mov", dir + "/pictures-lost.mov", -1);
    const auto brokenCursor = dir + "/broken.mov";
    fs::copy_file(sharedRecording(), brokenCursor);
    // JSON that stops in the middle. The sidecar exists but can't be parsed, and that costs the
    // export its cursor, not its success.
    std::ofstream(CursorSidecar::sidecarPath(brokenCursor)) << "{\"sprites\":[";
    // A code of 0 stands for an export that succeeds; the other cases give the expected error.
    struct Case { const char* why; std::string input; int code; std::string message; };
    const std::vector<Case> cases = {
        {"missing input", dir + "/missing.mov", -1, "The recording file does not exist."},
        {"not a movie", dir + "/garbage.mov", -1, "The file is not a movie."},
        {"a still picture", dir + "/still.mov", -1, "The file is not a movie."},
        {"no video track", dir + "/tone.wav", -1, "The movie has no video track."},
        {"the header without its pictures", dir + "/pictures-lost.mov", -1,
         "The movie holds no pictures: it is damaged or was cut off."},
        {"unreadable cursor sidecar exports without cursor", brokenCursor, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        LetterboxExporter exporter;
        auto r = request(c.input, dir + "/out.mov");
        r.showCursor = true;
        auto run = runExport(exporter, r);
        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(run.completions, 1);
        if (c.code == 0) {
            EXPECT_TRUE(run.result->ok());
            if (run.result->ok()) fs::remove(run.result->value());
        } else {
            ASSERT_FALSE(run.result->ok());
            EXPECT_EQ(run.result->error().domain, "Letterbox");
            EXPECT_EQ(run.result->error().code, c.code);
            EXPECT_EQ(run.result->error().description, c.message);
        }
    }
}

// A header that declares far more than the file holds: the export takes what is there, ends
// with the last picture (sound included) and says where the movie ends.
TEST(LetterboxExporter, MoviesShorterThanTheirHeaderExportWhatTheyHold) {
    const auto dir = folder("short");
    const auto endless = dir + "/endless.mov";
    ASSERT_TRUE(test::remuxIndexFirst(sharedRecording(), endless));
    // The copy keeps its 2 s of pictures and sound; just the declared durations change.
    ASSERT_GE(test::declareEndlessDuration(endless), 3);
    const auto long4s = recording(dir, "long.mov", 320, 180, 4.0);
    ASSERT_TRUE(test::remuxIndexFirst(long4s, dir + "/long-index-first.mov"));
    const auto cut = dir + "/cut.mov";
    test::cutOff(dir + "/long-index-first.mov", cut, 0.5);
    // The declared length is checked first, because if it had shrunk along with the file the case
    // below would no longer have a header that promises too much.
    auto declaredCut = media::probeMediaAsset(cut);
    ASSERT_TRUE(declaredCut.ok());
    ASSERT_NEAR(declaredCut->duration, 4.0, 0.1) << "the cut-off movie still declares 4 s";

    struct Case { const char* why; std::string input; std::string warningStart; double minEnd, maxEnd; };
    // 1193:02:47 is 4,294,967 s, or about 49.7 days. The movie that was cut gets wide bounds and a
    // shorter warning prefix, because half of the file's bytes doesn't say exactly at which second
    // the pictures stop; "0:0" matches an end from 0:00 to 0:09.
    const std::vector<Case> cases = {
        {"2 s whose header says 49 days", endless, "The movie ends at 0:02 (its header says 1193:02:47)", 1.95, 2.05},
        {"4 s cut off in half", cut, "The movie ends at 0:0", 0.5, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new capture for each case, made before the exporter, so the count of warnings below
        // covers this export alone.
        test::LogCapture logs;
        LetterboxExporter exporter;
        auto run = runExport(exporter, request(c.input, dir + "/out.mov"));
        ASSERT_TRUE(run.result && run.result->ok()) << (run.result ? run.result->error().description : "no result");
        EXPECT_EQ(run.completions, 1);
        auto written = media::probeMediaAsset(run.result->value());
        ASSERT_TRUE(written.ok());
        ASSERT_EQ(written->videoTracks.size(), 1u);
        ASSERT_EQ(written->audioTracks.size(), 1u);
        const double videoEnd = written->videoTracks[0].duration;
        EXPECT_GE(videoEnd, c.minEnd);
        EXPECT_LE(videoEnd, c.maxEnd);
        EXPECT_NEAR(written->audioTracks[0].duration, videoEnd, 0.05) << "the sound ends with the pictures";
        // Slightly before the end, since a seek to the end itself may find no picture. At 60
        // frames per second 0.02 s is little more than one frame, so this is one of the final
        // pictures, and red at (80, 45) shows that it isn't blank.
        auto last = pictureAt(run.result->value(), videoEnd - 0.02);
        ASSERT_TRUE(last);
        expectPx(*last, 80, 45, kRed);
        test::pumpFor(100);
        std::vector<std::string> warnings;
        // rfind with position 0 tests whether the message begins with the text. One warning is
        // expected per export, so a warning repeated for video and audio would fail.
        for (const auto& record : logs.records)
            if (test::LogCapture::field(record, "category") == "Export" &&
                test::LogCapture::field(record, "message").rfind(c.warningStart, 0) == 0)
                warnings.push_back(test::LogCapture::field(record, "message"));
        EXPECT_EQ(warnings.size(), 1u) << "a warning beginning \"" << c.warningStart << "\"";
        fs::remove(run.result->value());
    }
}

TEST(LetterboxExporter, ASecondExportCancelsTheFirst) {
    const auto out = folder("second");
    LetterboxExporter exporter;
    ExportRun first, second;
    // Builds a completion callback that holds a reference to the given run, so both runs have to
    // outlive their exports. The two completions are recorded apart and can't be mistaken for each
    // other.
    auto done = [](ExportRun& run) {
        return [&run](const Result<std::string>& r) {
            ++run.completions;
            run.result = r;
        };
    };
    // Passes no progress callback, which has to be accepted. The second export starts without
    // pumping the event loop in between, so the first has had no chance to report its completion.
    exporter.exportVideo(request(sharedRecording(), out + "/first.mov"), {}, done(first));
    exporter.exportVideo(request(sharedRecording(), out + "/second.mov"), [&](double p) { second.progress.push_back(p); },
                         done(second));
    ASSERT_TRUE(test::pumpUntil([&] { return first.result && second.result; }, 120000));
    test::pumpFor(100);
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(second.completions, 1);
    EXPECT_EQ(first.result->error().code, -999);
    ASSERT_TRUE(second.result->ok());
    EXPECT_EQ(second.progress.back(), 1.0);
    // The whole folder is compared, so neither a finished first movie nor a working file of it may
    // remain.
    EXPECT_EQ(listing(out), (std::set<std::string>{"second.mov"}));
}

TEST(LetterboxExporter, RecordsOfAnExportAndEvenCanvas) {
    const auto out = folder("records");
    test::LogCapture logs;
    LetterboxExporter exporter;
    auto r = request(sharedRecording(), out + "/odd.mov");
    r.targetWidth = 321;  // rounded to even pixels for the 4:2:0 encoders
    r.targetHeight = 181;
    r.showCursor = true;
    auto run = runExport(exporter, r);
    ASSERT_TRUE(run.result && run.result->ok());
    auto info = media::probeMediaAsset(run.result->value());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->videoTracks[0].displayWidth(), 322);
    EXPECT_EQ(info->videoTracks[0].displayHeight(), 182);
    test::pumpFor(100);
    const auto resolved = logs.find("Export", "Export resolved");
    // Two records per export: the first holds the size that was asked for, 321x181, the second the
    // size really rendered, 322x182, and the final path.
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(test::LogCapture::contextField(resolved[0], "target"), "321x181");
    EXPECT_EQ(test::LogCapture::contextField(resolved[1], "renderSize"), "322x182");
    EXPECT_EQ(test::LogCapture::contextField(resolved[1], "finalURL"), run.result->value());
    // One record of each per export, even though cursor and zoom work goes on over many frames.
    for (const char* message : {"Loaded cursor data", "Cursor overlay stats", "Exported file info", "Processed auto zoom segments"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(logs.find("Export", message).size(), 1u);
    }
    EXPECT_EQ(logs.find("ZoomSmoother", "Export smoother configured").size(), 1u);

    // The movie is copied without its sidecar into a folder of its own, so no cursor data can be
    // found next to it.
    const auto bare = folder("records-bare") + "/bare.mov";
    fs::copy_file(sharedRecording(), bare);
    LetterboxExporter second;
    auto noCursor = runExport(second, request(bare, out + "/bare.mov"));
    ASSERT_TRUE(noCursor.result && noCursor.result->ok());
    test::pumpFor(100);
    // The capture still holds the records of the first export, which did load its cursor data, so
    // the single record has to come from the second. It is written although that request doesn't
    // show the cursor.
    const auto missing = logs.find("Export", "Cursor data missing or invalid, proceeding without cursor overlay");
    ASSERT_EQ(missing.size(), 1u);
    // The record gives the file name alone, without the folder.
    EXPECT_EQ(test::LogCapture::contextField(missing[0], "expectedPath"), "bare.cursor.json");
}
