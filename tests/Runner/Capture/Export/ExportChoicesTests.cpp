// The exporter's pure choices: presets, file types, audio gain resolution, zoom segment
// combination, canvas rounding, layout geometry, cursor and zoom keyframes, gain stage.
#include "Runner/Capture/Export/AudioGainTap.h"
#include "Runner/Capture/Export/CompositionBuilder.h"
#include "Runner/Capture/Export/ExportPresets.h"
#include "Runner/Capture/Export/LetterboxExporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace pelorin;

TEST(ExportPresets, CandidatesAndChoice) {
    // Stands for a source that every preset here can handle, so in the rows using it the choice
    // depends on size and codec alone.
    const auto all = std::set<std::string>{kPresetHighestQuality, kPresetHEVCHighestQuality, kPreset1920x1080,
                                           kPresetHEVC1920x1080, kPreset3840x2160, kPresetHEVC3840x2160, kPresetHEVC7680x4320};
    struct Case { const char* why; double w, h; std::string codec; std::set<std::string> compatible; std::string chosen; };
    const std::vector<Case> cases = {
        {"1080p HEVC", 1920, 1080, "hevc", all, kPresetHEVC1920x1080},
        {"codec spelt HEVC is not hevc: H.264 row", 1920, 1080, "HEVC", all, kPreset1920x1080},
        {"portrait 1080x1920 uses the 1080 row", 1080, 1920, "h264", all, kPreset1920x1080},
        {"none of the HEVC 1080 candidates compatible", 1920, 1080, "hevc", {kPresetHighestQuality}, kPresetHighestQuality},
        {"4K H.264", 3840, 2160, "h264", all, kPreset3840x2160},
        {"8K HEVC literal preset", 7680, 4320, "hevc", all, kPresetHEVC7680x4320},
        {"small canvas HEVC", 1280, 720, "hevc", all, kPresetHEVCHighestQuality},
        {"small canvas H.264", 640, 480, "h264", all, kPresetHighestQuality},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The codec is compared here with the exact lower-case text, so HEVC in capitals asks for
        // the H.264 candidates. Portrait 1080 x 1920 chooses as its landscape form does, and with
        // no compatible candidate for the size the choice falls back to highest quality.
        EXPECT_EQ(choosePreset(presetCandidates(c.w, c.h, c.codec == "hevc"), c.compatible), c.chosen);
    }
    // The way back from a preset to its codec must agree with the row it was chosen from, or a
    // file would be encoded differently from what was asked.
    EXPECT_EQ(encoderForPreset(kPresetHEVC1920x1080).codec, media::ExportVideoCodec::hevc);
    EXPECT_EQ(encoderForPreset(kPreset1920x1080).codec, media::ExportVideoCodec::h264);
}

TEST(ExportPresets, FileTypesAndExtensions) {
    struct Case { const char* format; const char* extension; };
    // The format is matched whatever its case, and an unknown or empty one still gives a type,
    // mov, so a bad setting does not stop an export.
    const std::vector<Case> cases = {{"mp4", "mp4"}, {"MP4", "mp4"}, {"mov", "mov"}, {"m4v", "m4v"},
                                     {"gif", "gif"}, {"GIF", "gif"}, {"webm", "mov"}, {"", "mov"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto type = outputFileType(c.format);
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(fileExtension(*type), c.extension);
    }
    // The folder's own dot must not be taken for the start of an extension.
    EXPECT_EQ(replacingExtension("/a/b.c/clip.mov", "gif"), "/a/b.c/clip.gif");
    EXPECT_EQ(replacingExtension("/a/clip", "mp4"), "/a/clip.mp4");
}

TEST(ResolveAudioGain, NormalisationAndLimits) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* why;
        // gain and target are in decibels, volume in percent, and peak is linear with 1 as full
        // scale. No value means there is no audio to measure.
        bool normalise; double gain, volume, target; std::optional<double> peak;
        double gainOut, volumeOut; std::optional<double> peakDbfs, normDb;
    };
    // A peak of 0.5 is 20 * log10(0.5) = -6.0206 dBFS, so reaching -16 takes -9.9794 dB. A
    // reduction comes out as volume: 10^(-9.9794 / 20) = 0.31698, or 31.698 %. A rise comes out as
    // gain: peak 0.01 is -40 dBFS and target -6 asks for 34 dB, which is limited to 24 while
    // normDb still reports 34.
    const std::vector<Case> cases = {
        {"normalisation off keeps the user's values", false, 6, 80, -16, 0.5, 6, 80, {}, {}},
        {"peak 0.5 to -16 dBFS", true, 0, 100, -16, 0.5, 0, 31.698, -6.0206, -9.9794},
        {"quiet source: capped at +24 dB", true, 24, 100, -6, 0.01, 24, 100, -40, 34.0},
        {"target -3 treated as -6: just above the source, so a gain", true, 0, 100, -3, 0.5, 0.0206, 100, -6.0206, 0.0206},
        {"target -40 treated as -24", true, 0, 100, -40, 0.5, 0, 12.619, -6.0206, -17.979},
        {"no measurable peak: user's values", true, 3, 50, -16, 0.0, 3, 50, {}, {}},
        {"no audio: user's values", true, 3, 50, -16, std::nullopt, 3, 50, {}, {}},
        {"gain and volume out of range are limited", false, 30, 150, -16, {}, 24, 100, {}, {}},
        {"gain not finite counts as 0 dB", false, nan, 100, -16, {}, 0, 100, {}, {}},
        {"volume not finite counts as 100 %", false, 0, inf, -16, {}, 0, 100, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The peak is handed over as a function, so the measurement is made by resolveAudioGain
        // when it calls it and not by the caller beforehand.
        auto r = resolveAudioGain(c.normalise, c.gain, c.volume, c.target, [&] { return c.peak; });
        EXPECT_NEAR(r.resolvedGainDb, c.gainOut, 1e-3);
        EXPECT_NEAR(r.resolvedVolumePercent, c.volumeOut, 1e-2);
        // Presence is compared in both directions: with normalisation off, or without a measurable
        // peak, no source peak may be reported.
        EXPECT_EQ(r.sourcePeakDbfs.has_value(), c.peakDbfs.has_value());
        if (c.peakDbfs) { EXPECT_NEAR(*r.sourcePeakDbfs, *c.peakDbfs, 1e-3); }
        if (c.normDb) { EXPECT_NEAR(*r.normalizationGainDb, *c.normDb, 1e-3); }
    }
}

TEST(LetterboxExporter, ZoomSegmentsOfAnExport) {
    // A manual segment with a base names the automatic segment it takes the place of; without a
    // base it is added to the automatic ones.
    auto manual = [](const char* id, int64_t s, int64_t e, std::optional<std::string> base = {}) {
        return ZoomManualSegment{id, s, e, std::nullopt, std::move(base)};
    };
    const std::vector<AutoZoomSegment> autos = {{1000, 2000}, {3000, 3500}, {5000, 6000}};
    struct Case { const char* why; std::vector<ZoomManualSegment> manual; std::vector<ZoomTimelineSegment> expected; };
    // Automatic segments are named by their position from zero, so auto_2 is 5000 to 6000. It goes
    // even when its replacement is reversed and adds nothing. A gap of 2100 - 2000 = 100 ms is
    // closed into one segment, while 6121 - 6000 = 121 ms is left open.
    const std::vector<Case> cases = {
        {"no manual: the automatic ones", {}, {{1000, 2000}, {3000, 3500}, {5000, 6000}}},
        {"reversed manual replacing auto_2 removes it and adds nothing", {manual("m", 7000, 6500, "auto_2")},
         {{1000, 2000}, {3000, 3500}}},
        {"manual replacing auto_0 with its own span", {manual("m", 100, 400, "auto_0")},
         {{100, 400}, {3000, 3500}, {5000, 6000}}},
        {"manual 100 ms after an auto joins it", {manual("m", 2100, 2500)}, {{1000, 2500}, {3000, 3500}, {5000, 6000}}},
        {"manual 121 ms after stays apart", {manual("m", 6121, 6500)}, {{1000, 2000}, {3000, 3500}, {5000, 6000}, {6121, 6500}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(LetterboxExporter::exportZoomSegments(autos, c.manual), c.expected);
    }
}

TEST(LetterboxExporter, CanvasSidesRoundToEvenPixels) {
    struct Case { double in; int out; };
    // The results fit rounding half the side and doubling it: 1081 / 2 = 540.5 goes to 541 and
    // gives 1082, 1080.4 / 2 = 540.2 goes to 540 and gives 1080. Tiny, negative and NaN sides end
    // at 2, huge ones at 16384.
    for (auto c : std::vector<Case>{{1920, 1920}, {1081, 1082}, {1079, 1080}, {1080.4, 1080}, {0.5, 2}, {-4, 2},
                                    {std::nan(""), 2}, {1e12, 16384}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(LetterboxExporter::evenCanvasSide(c.in), c.out);
    }
}

namespace {

// One video track and no audio; rotation is given in degrees and leaves the natural size as
// stored.
media::MediaAssetInfo assetOf(int w, int h, int rotation = 0, double duration = 5) {
    media::MediaAssetInfo a;
    a.duration = duration;
    media::MediaVideoTrack t;
    t.naturalWidth = w;
    t.naturalHeight = h;
    t.rotation = rotation;
    a.videoTracks.push_back(t);
    return a;
}

// The cursor is switched off so that layout alone is tested; cursor tests turn it on again.
// Without a fit argument the mode stays absent, which is not the same value as "fit".
CompositionParams canvas(double w, double h, double padding, std::optional<std::string> fit = {}) {
    CompositionParams p;
    p.targetWidth = w;
    p.targetHeight = h;
    p.padding = padding;
    p.fitMode = std::move(fit);
    p.showCursor = false;
    return p;
}

// A hundredth of a pixel is allowed because expected values such as -348.89 are written rounded.
void expectRect(const gfx::Rect& r, gfx::Rect e) {
    EXPECT_NEAR(r.x, e.x, 0.01);
    EXPECT_NEAR(r.y, e.y, 0.01);
    EXPECT_NEAR(r.width, e.width, 0.01);
    EXPECT_NEAR(r.height, e.height, 0.01);
}

}  // namespace

TEST(CompositionBuilder, LayoutGeometry) {
    struct Case { const char* why; media::MediaAssetInfo asset; CompositionParams params; double scale; gfx::Rect content; };
    // Padding 40 leaves 1080 - 80 = 1000 a side. Fit takes the smaller ratio, 1000 / 1920, so the
    // height is 562.5 and y is (1080 - 562.5) / 2 = 258.75. Fill takes the larger, 1000 / 1080, so
    // the width is 1777.78 and x is negative. Padding 150 on 200 would leave -100, which is raised
    // to 1: scale 1 / 100, content 1 x 0.5, centred.
    const std::vector<Case> cases = {
        {"fit 1920x1080 on 1080 square, padding 40", assetOf(1920, 1080), canvas(1080, 1080, 40, "fit"), 1000.0 / 1920,
         {40, 258.75, 1000, 562.5}},
        {"fill 1920x1080 on 1080 square, padding 40", assetOf(1920, 1080), canvas(1080, 1080, 40, "fill"), 1000.0 / 1080,
         {-348.89, 40, 1777.78, 1000}},
        {"Fill with a capital is fit", assetOf(1920, 1080), canvas(1080, 1080, 40, "Fill"), 1000.0 / 1920,
         {40, 258.75, 1000, 562.5}},
        {"padding past half the canvas leaves 1x1", assetOf(100, 50), canvas(200, 200, 150), 0.01, {99.5, 99.75, 1, 0.5}},
        {"natural size 0x0 divides by 1", assetOf(0, 0), canvas(100, 100, 0), 100, {50, 50, 0, 0}},
        {"rotated track swaps width and height", assetOf(1920, 1080, 90), canvas(1080, 1920, 0), 1, {0, 0, 1080, 1920}},
    };
    CompositionBuilder b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // With true as the last argument no preview hints are needed; with false and no hints
        // there is no result, as the next test shows.
        auto r = b.buildPreview(c.asset, c.params, nullptr, nullptr, std::nullopt, true);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->videoToTargetScale, c.scale, 1e-6);
        expectRect(r->contentFrame, c.content);
        EXPECT_EQ(r->renderSize.width, c.params.targetWidth);
    }
}

TEST(CompositionBuilder, NoResultCasesRateAndPreviewSize) {
    CompositionBuilder b;
    media::MediaAssetInfo audioOnly;
    audioOnly.audioTracks.push_back({});
    EXPECT_FALSE(b.buildPreview(audioOnly, canvas(100, 100, 0), nullptr, nullptr, std::nullopt, true));
    EXPECT_FALSE(b.buildPreview(assetOf(100, 100), canvas(100, 100, 0), nullptr, nullptr, std::nullopt, false))
        << "a preview without a profile";
    // The render size follows the content, not the canvas: 1000 x 562.5 at scale 0.5 is 500 x
    // 281.25, cut to 281. The content frame itself stays in canvas units, so a caller must not mix
    // the two.
    auto preview = b.buildPreview(assetOf(1920, 1080), canvas(1080, 1080, 40), nullptr, nullptr, PreviewRenderHints{0.5, 30}, false);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->renderSize.width, 500);
    EXPECT_EQ(preview->renderSize.height, 281);
    expectRect(preview->contentFrame, {40, 258.75, 1000, 562.5});
    // A hint of 0 is raised to 1, so the frame rate can be divided by.
    for (auto [hint, rate] : std::vector<std::pair<int, double>>{{0, 1}, {1, 1}, {60, 60}}) {
        auto p = canvas(100, 100, 0);
        p.fpsHint = hint;
        EXPECT_EQ(b.buildPreview(assetOf(100, 100), p, nullptr, nullptr, std::nullopt, true)->composition.frameRate, rate);
    }
}

TEST(CompositionBuilder, BackgroundColoursAndLayerTree) {
    struct Case { const char* why; int64_t value; uint32_t argb; };
    // The value is ARGB, but an alpha byte of 0 is read as not given and becomes FF: 0x00FF0000 is
    // opaque red, not invisible. A fully transparent background therefore cannot be asked for this
    // way.
    for (const auto& c : std::vector<Case>{{"no alpha byte is opaque", 0x00FF0000, 0xFFFF0000},
                                           {"alpha 128", 0x80FF0000, 0x80FF0000},
                                           {"negative is opaque", -1, 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(canvasColour(c.value), c.argb);
    }
    CompositionBuilder b;
    auto plain = canvas(100, 100, 0);
    plain.cornerRadius = 12;  // ignored without a layer tree
    auto none = plain;
    none.cornerRadius = 0;
    // With nothing set the background is opaque black and no layer tree is made; a corner radius
    // of 12 is enough by itself to need one.
    auto r = b.buildPreview(assetOf(100, 100), none, nullptr, nullptr, std::nullopt, true);
    EXPECT_FALSE(r->composition.hasLayerTree);
    EXPECT_EQ(r->composition.baseState.backgroundArgb, 0xFF000000u);
    auto rounded = b.buildPreview(assetOf(100, 100), plain, nullptr, nullptr, std::nullopt, true);
    EXPECT_TRUE(rounded->composition.hasLayerTree);
    EXPECT_EQ(rounded->composition.baseState.cornerRadius, 12);
    auto missingImage = canvas(100, 100, 0);
    missingImage.backgroundImagePath = "/nonexistent.png";
    missingImage.backgroundColor = 0x00FF0000;
    // An image that cannot be loaded does not fail the build: the image stays null and the colour
    // is used, so a moved file costs only the picture.
    auto fallback = b.buildPreview(assetOf(100, 100), missingImage, nullptr, nullptr, std::nullopt, true);
    EXPECT_EQ(fallback->composition.baseState.backgroundImage, nullptr);
    EXPECT_EQ(fallback->composition.baseState.backgroundArgb, 0xFFFF0000u);
}

namespace {

// A cursor standing still, sampled 60 times a second: 3 seconds give 180 frames, the last at 179 /
// 60 s.
std::vector<CursorFrame> steadyFrames(double seconds, double x, double y, int64_t sprite) {
    std::vector<CursorFrame> f;
    for (int i = 0; i < int(seconds * 60); ++i) f.push_back({i / 60.0, x, y, sprite});
    return f;
}

CursorSprite sprite(int64_t id, int w, int h, double hx, double hy) {
    return CursorSprite{id, w, h, hx, hy, std::vector<uint8_t>(size_t(w * h * 4), 255)};
}

}  // namespace

TEST(CompositionBuilder, CursorKeyframes) {
    CompositionBuilder b;
    // Does not start at the origin and is not square, so a forgotten offset or swapped axes would
    // show in the positions below.
    const gfx::Rect cf{100, 50, 800, 400};
    auto params = canvas(1000, 500, 0);
    params.showCursor = true;
    params.cursorSize = 0.5;
    std::vector<CursorFrame> frames = {{0, 0.5, 0.5, 0}, {0.1, 0.5, 0.5, 7}, {0.2, 1.5, 0.5, -1}};
    auto track = b.buildCursorOverlay({sprite(0, 20, 30, 4, 6)}, frames, params, 1.0, cf, 1.0);
    // One keyframe comes out for every frame, also for those with no image or outside the area;
    // dropping one would leave the previous cursor on screen.
    ASSERT_EQ(track->cursor.size(), 3u);
    const auto& first = track->cursor[0];
    EXPECT_TRUE(first.visible);
    // Size 0.5 turns 20 x 30 into 10 x 15. The anchor is the hot spot as a share of the sprite, 4
    // / 20 and 6 / 30, so it does not change with the cursor size.
    EXPECT_EQ(first.size, (gfx::Size{10, 15}));
    EXPECT_NEAR(first.anchor.x, 0.2, 1e-9);
    EXPECT_NEAR(first.anchor.y, 0.2, 1e-9) << "hot spot from the top (y down)";
    // The frame's 0.5, 0.5 is relative to the content: 100 + 0.5 * 800 = 500 and 50 + 0.5 * 400 =
    // 250.
    EXPECT_EQ(first.position, (gfx::Point{500, 250}));
    EXPECT_EQ(track->cursor[1].sprite, nullptr) << "a sprite id without an image is transparent";
    EXPECT_EQ(track->cursor[1].size, (gfx::Size{16, 16}));
    EXPECT_FALSE(track->cursor[2].visible) << "outside the area";

    media::CanvasFrameState state;
    // Between two keyframes the earlier one's visibility holds, and after the last, at 0.2 s, its
    // hidden state stays.
    track->apply(0.05, state);
    EXPECT_TRUE(state.cursorVisible);
    track->apply(0.25, state);
    EXPECT_FALSE(state.cursorVisible);
}

TEST(CompositionBuilder, ExportZoomFollowsSegmentsAndStaysInside) {
    CompositionBuilder b;
    const gfx::Rect cf{0, 0, 1000, 500};
    auto params = canvas(1000, 500, 0);
    params.zoomFactor = 2;
    // Segment times are in milliseconds while frame times are in seconds; at 60 samples a second
    // this segment starts at zoom sample 60 and ends at 120.
    params.zoomSegments = std::vector<ZoomTimelineSegment>{{1000, 2000}};
    auto inCorner = b.buildCursorOverlay({sprite(0, 4, 4, 0, 0)}, steadyFrames(3, 0.01, 0.01, 0), params, 3.0, cf, 1.0);
    ASSERT_EQ(inCorner->zoom.size(), 181u) << "N + 1 samples at 60 per second";
    EXPECT_EQ(inCorner->zoom[59].scale, 1.0) << "before the segment";
    // Each step covers 0.15 of what is left to the target: from 1 towards 2 the first gives 1.15.
    // After 60 steps 0.85^60 is left, about 0.00006, hence nearly 2 at sample 119.
    EXPECT_NEAR(inCorner->zoom[60].scale, 1.15, 1e-9) << "eases in by alpha";
    EXPECT_NEAR(inCorner->zoom[119].scale, 2.0, 0.01);
    // At scale 2 the view is 500 x 250, so its centre cannot come nearer to an edge than 250 and
    // 125. The cursor at 10, 5 would otherwise pull the view beyond the content.
    EXPECT_NEAR(inCorner->zoom[119].center.x, 250, 1) << "held at minX + width / 4";
    EXPECT_NEAR(inCorner->zoom[119].center.y, 125, 1);
    EXPECT_LT(inCorner->zoom[180].scale, 1.01) << "eases out after the segment";

    // The same segment is still set here, so what prevents the zoom is the cursor's position, x =
    // 1.5, and not the lack of a segment.
    auto outside = b.buildCursorOverlay({sprite(0, 4, 4, 0, 0)}, steadyFrames(3, 1.5, 0.5, -1), params, 3.0, cf, 1.0);
    for (const auto& z : outside->zoom) ASSERT_EQ(z.scale, 1.0) << "never zooms outside the area";
    for (const auto& c : outside->cursor) ASSERT_FALSE(c.visible);

    auto disabled = params;
    disabled.zoomEnabled = false;
    EXPECT_TRUE(b.buildCursorOverlay({sprite(0, 4, 4, 0, 0)}, steadyFrames(3, 0.5, 0.5, 0), disabled, 3.0, cf, 1.0)->zoom.empty());

    auto automatic = params;
    // No segment list, as opposed to an empty one, makes the zoom follow the cursor's sprite. It
    // changes from 0 to 1 at 1 s and back at 2 s.
    automatic.zoomSegments.reset();
    auto frames = steadyFrames(3, 0.5, 0.5, 0);
    for (auto& f : frames)
        if (f.t >= 1.0 && f.t < 2.0) f.spriteID = 1;
    auto autoTrack = b.buildCursorOverlay({sprite(0, 4, 4, 0, 0), sprite(1, 4, 4, 0, 0)}, frames, automatic, 3.0, cf, 1.0);
    // Sample 70 is at 1.167 s, before the 0.2 s wait that began at 1 s is over. Sample 100, at
    // 1.667 s, has had time to ease in almost fully.
    EXPECT_EQ(autoTrack->zoom[70].scale, 1.0) << "hysteresis waits 0.2 s";
    EXPECT_GT(autoTrack->zoom[100].scale, 1.9);

    auto zeroRate = params;
    zeroRate.fpsHint = 0;
    EXPECT_EQ(b.buildCursorOverlay({sprite(0, 4, 4, 0, 0)}, steadyFrames(1, 0.5, 0.5, 0), zeroRate, 1.0, cf, 1.0)->zoom.size(), 61u)
        << "fpsHint 0 samples at 60";
    // The closing sample is made even when there is no time to cover, so the track holds 0 * 60 +
    // 1 keyframes and is not empty.
    EXPECT_EQ(b.buildCursorOverlay({sprite(0, 4, 4, 0, 0)}, steadyFrames(1, 0.5, 0.5, 0), params, 0.0, cf, 1.0)->zoom.size(), 1u)
        << "duration 0: one keyframe";
}

TEST(AudioMix, VolumeAndGainTapRules) {
    CompositionBuilder b;
    struct Case { const char* why; int tracks; double volume, gain; bool mix; double linearVolume; float gainLinear; bool tap; };
    // A mix is made only when something would change after limiting. Gain is 10^(dB / 20), so 6 dB
    // is 1.9953 and 24 dB is 15.8489. Volume alone needs no tap, and volume 0 is still a mix:
    // leaving it out would play at full volume.
    const std::vector<Case> cases = {
        {"neutral: no mix", 2, 100, 0, false, 1, 1, false},
        {"half volume, no tap", 2, 50, 0, true, 0.5, 1, false},
        {"6 dB: a tap", 2, 100, 6, true, 1, 1.9953f, true},
        {"30 dB limited to 24", 1, 100, 30, true, 1, 15.8489f, true},
        {"negative gain never attenuates", 1, 100, -5, false, 1, 1, false},
        {"150 % limited to 100", 1, 150, 0, false, 1, 1, false},
        {"-10 % limited to 0", 1, -10, 0, true, 0, 1, false},
        {"no audio tracks", 0, 50, 6, false, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto mix = b.buildAudioMix(c.tracks, c.volume, c.gain);
        ASSERT_EQ(mix.has_value(), c.mix);
        // Rows without a mix end here; their remaining columns are placeholders and are not
        // compared.
        if (!mix) continue;
        EXPECT_NEAR(mix->volume, c.linearVolume, 1e-9);
        EXPECT_NEAR(mix->gainLinear, c.gainLinear, 1e-3);
        EXPECT_EQ(mix->tap != nullptr, c.tap);
    }
}

TEST(AudioGainTap, SampleFormats) {
    // The decibels for a linear factor of exactly 2, which keeps the expected samples easy to work
    // out.
    AudioGainTap tap(20 * std::log10(2.0));
    AudioTapFormat int16;
    int16.isFloat = false;
    int16.isSignedInteger = true;
    int16.bitsPerChannel = 16;
    tap.prepare(int16);
    EXPECT_EQ(tap.sampleType(), AudioTapSampleType::int16);
    int16_t samples[2] = {20000, -20000};
    tap.process(samples, sizeof samples, 2);
    // Doubling 20000 gives 40000, beyond int16, so it is held at 32767 and the negative one at
    // -32768. Without the limit the value would wrap round to the opposite sign.
    EXPECT_EQ(samples[0], 32767);
    EXPECT_EQ(samples[1], -32768);
    // The peak is taken after limiting and divided by 32767, so the sample -32768 gives slightly
    // more than 1; before limiting it would have been about 1.22.
    EXPECT_NEAR(tap.probeMaxPostPeak(), 32768.0 / 32767, 1e-9);

    AudioGainTap floatTap(20 * std::log10(2.0));
    floatTap.prepare(AudioTapFormat{});
    float f[1] = {0.8f};
    floatTap.process(f, sizeof f, 1);
    EXPECT_NEAR(f[0], 1.6f, 1e-5) << "floats are not limited";

    AudioGainTap silent(6);
    silent.prepare(AudioTapFormat{});
    float zeros[4] = {};
    // Silence is still processed: a peak of 0 together with processedAnyFrames means a silent
    // source, and without it a tap that did nothing.
    for (int i = 0; i < 24; ++i) silent.process(zeros, sizeof zeros, 2);
    EXPECT_EQ(silent.probeMaxPrePeak(), 0);
    EXPECT_TRUE(silent.processedAnyFrames());

    AudioGainTap unknown(6);
    AudioTapFormat pcm8;
    pcm8.isFloat = false;
    pcm8.isSignedInteger = true;
    pcm8.bitsPerChannel = 8;
    // prepare takes a format the tap cannot scale; process then leaves the buffer alone and counts
    // no frames, so playback goes on without gain.
    unknown.prepare(pcm8);
    uint8_t bytes[2] = {10, 20};
    unknown.process(bytes, sizeof bytes, 2);
    EXPECT_EQ(bytes[0], 10) << "unsupported formats pass unchanged";
    EXPECT_FALSE(unknown.processedAnyFrames());
}

TEST(CompositionParams, EqualityFieldByField) {
    CompositionParams a;
    a.zoomSegments = std::vector<ZoomTimelineSegment>{{1, 2}};
    struct Case { const char* why; std::function<void(CompositionParams&)> change; bool equal; };
    // Optional fields compare by presence as well as by value: an absent segment list is not an
    // empty one, an absent fit mode is not "fit" and an absent colour is not 0, although the
    // layout may come out the same.
    const std::vector<Case> cases = {
        {"same values", [](CompositionParams&) {}, true},
        {"segment end differs", [](CompositionParams& p) { p.zoomSegments = std::vector<ZoomTimelineSegment>{{1, 3}}; }, false},
        {"no segments versus an empty list", [](CompositionParams& p) { p.zoomSegments.reset(); }, false},
        {"fit mode absent versus fit", [](CompositionParams& p) { p.fitMode = "fit"; }, false},
        {"colour present", [](CompositionParams& p) { p.backgroundColor = 0; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CompositionParams b = a;
        c.change(b);
        EXPECT_EQ(a == b, c.equal);
    }
    CompositionParams n = a;
    n.padding = std::nan("");
    // Comparison goes by double's own rules, so code that rebuilds whenever the parameters differ
    // would rebuild every time while a field holds NaN.
    EXPECT_FALSE(n == n) << "a NaN is never equal";
}
