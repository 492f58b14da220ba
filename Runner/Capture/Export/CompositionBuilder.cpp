/*
 * Works out where the video sits on the canvas and everything the compositor needs to draw a frame
 * at a given time. buildPreview() lays out the video and, for the export, adds background, mask
 * and the overlay from buildCursorOverlay(), which in turn samples the zoom through
 * zoomKeyframes(). All pointer data is converted to canvas pixels here, so frameState() later only
 * copies the base state and looks up keyframes. The audio side is separate: buildAudioMix() limits
 * the settings and AudioMix::process() applies them to each block.
 */
#include "Runner/Capture/Export/CompositionBuilder.h"

#include "Frameworks/Media/CanvasCompositor.h"
#include "Runner/Capture/Zoom/ZoomFollowSmoother.h"
#include "Runner/Capture/Zoom/ZoomTimelineBuilder.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace pelorin {

namespace {

// ---- Geometry ----

struct Layout {
    // Canvas pixels per video pixel; the cursor sprites are scaled by it too.
    double scale = 1;
    // With "fill" this can reach into the padding or past the canvas edge, so x or y may be
    // negative.
    gfx::Rect content;
};

// A 1280x720 video on a 1920x1080 canvas with padding 60 has 1800x960 available, so the ratios are
// 1.406 and 1.333. Fit takes the smaller and gives 1706.7x960 at (106.7, 60); fill takes the
// larger and gives 1800x1012.5 at (60, 33.75). The lower limits of 1 keep the scale positive when
// the padding eats the whole canvas or the video size is 0.
Layout layoutVideo(double videoW, double videoH, const CompositionParams& p) {
    const double availW = std::max(p.targetWidth - 2 * p.padding, 1.0);
    const double availH = std::max(p.targetHeight - 2 * p.padding, 1.0);
    const double sx = availW / std::max(videoW, 1.0);
    const double sy = availH / std::max(videoH, 1.0);
    const double scale = p.fitMode && *p.fitMode == "fill" ? std::max(sx, sy) : std::min(sx, sy);
    const double w = videoW * scale, h = videoH * scale;
    return {scale, {(p.targetWidth - w) / 2, (p.targetHeight - h) / 2, w, h}};
}

double roundHalfAway(double v) { return std::round(v); }

// The colour counts by being present, not by its value, so black (0) also turns the layers on.
bool hasLayerTree(const CompositionParams& p) {
    return p.cornerRadius > 0 || p.backgroundColor || p.backgroundImagePath || p.showCursor;
}

// ---- Cursor keyframes ----

struct SpriteEntry {
    media::SharedImage image;
    gfx::Size size;
    gfx::Point hotspot;
};

// A sprite whose image cannot be made is left out, and for a repeated id the last usable one wins.
std::map<int64_t, SpriteEntry> spriteTable(const std::vector<CursorSprite>& sprites) {
    std::map<int64_t, SpriteEntry> table;
    for (const auto& s : sprites)
        if (auto image = media::makeSpriteImage(s.width, s.height, s.pixels))
            table[s.id] = {image, {double(s.width), double(s.height)}, {s.hotspotX, s.hotspotY}};
    return table;
}

engine::EncodableList missingSpriteIds(const std::vector<CursorSprite>& sprites, const std::map<int64_t, SpriteEntry>& table) {
    engine::EncodableList ids;
    for (const auto& s : sprites)
        if (!table.count(s.id)) ids.emplace_back(s.id);
    return ids;
}

// Frame coordinates are fractions of the video: x 0.25 in content that starts at 100 and is 800
// wide lands at 300.
gfx::Point pointerPoint(const CursorFrame& f, const gfx::Rect& cf) {
    return {f.x * cf.width + cf.x, f.y * cf.height + cf.y};
}

// The export's sprite for the automatic rule: the first in-bounds frame's sprite, else the
// first non-negative sprite, else 0.
int64_t exportDefaultSprite(const std::vector<CursorFrame>& frames) {
    for (const auto& f : frames)
        if (cursorFrameInBounds(f)) return f.spriteID;
    for (const auto& f : frames)
        if (f.spriteID >= 0) return f.spriteID;
    return 0;
}

// Simulates the zoom over the whole recording at a fixed step, because each sample eases on from
// the one before. It needs at least one frame, and the frames in ascending time. Two seconds at 60
// fps give 121 keyframes, with both ends included.
std::vector<ZoomKeyframe> zoomKeyframes(const std::vector<CursorFrame>& frames, const CompositionParams& params,
                                        double duration, const gfx::Rect& cf) {
    const double fps = params.fpsHint > 0 ? params.fpsHint : 60.0;
    const double samples = duration * fps;
    // Checked before the cast and the reserve below: a NaN, negative or huge length yields no
    // keyframes, which means no zoom.
    if (!std::isfinite(samples) || samples < 0 || samples > 1e8) return {};
    const int64_t n = int64_t(samples);
    const gfx::Point mid{cf.x + cf.width / 2, cf.y + cf.height / 2};
    const int64_t defaultSprite = exportDefaultSprite(frames);
    // Alpha is the share of the remaining distance covered per sample. The limit to 0...1 prevents
    // overshoot, and 0 in place of a non-finite value holds the picture unzoomed.
    double alpha = followAlpha(params.followStrength, 1.0 / fps, 60);
    if (!std::isfinite(alpha)) alpha = 0;
    alpha = std::clamp(alpha, 0.0, 1.0);

    ZoomHysteresis hysteresis;
    double s = 1;
    gfx::Point c = mid;
    size_t j = 0;
    std::vector<ZoomKeyframe> keys;
    keys.reserve(size_t(n + 1));
    for (int64_t k = 0; k <= n; ++k) {
        // The frame index only moves forward, so the pass stays linear in samples plus frames.
        // Before the first frame's time, frame 0 is used.
        const double tau = double(k) * (1.0 / fps);
        while (j + 1 < frames.size() && tau >= frames[j + 1].t) ++j;
        const CursorFrame& f = frames[j];
        double target = 1;
        gfx::Point targetCenter = mid;
        // With the pointer outside, the target stays at scale 1 and the middle, so the picture
        // eases back out instead of jumping.
        if (!cursorFrameInBounds(f)) {
            hysteresis.reset();
        } else if (params.zoomSegments) {
            // Segments are in milliseconds, so 1.25 s is looked up as 1250. Given segments replace
            // the automatic rule altogether; an empty list means no zoom at all.
            if (segmentsContain(*params.zoomSegments, int64_t(tau * 1000))) {
                target = params.zoomFactor;
                targetCenter = pointerPoint(f, cf);
            }
        } else if (hysteresis.update(f.spriteID != defaultSprite, tau)) {
            target = params.zoomFactor;
            targetCenter = pointerPoint(f, cf);
        }
        // With alpha 0.15 and a target of 1.5 the scale goes 1, 1.075, 1.139 and so on.
        c.x += alpha * (targetCenter.x - c.x);
        c.y += alpha * (targetCenter.y - c.y);
        s += alpha * (target - s);
        if (k == 0)
            NativeLogger::debug("ZoomSmoother", "Export smoother configured",
                                {{"followStrength", limitedFollowStrength(params.followStrength)}, {"alpha", alpha},
                                 {"fpsHint", params.fpsHint}, {"dt", limitedFollowStep(1.0 / fps)}});
        // Keeps the visible window inside the content. For content 1600 wide from 0, scale 2 shows
        // 800, so the centre is held between 400 and 1200; at scale 1 both limits meet in the
        // middle. The limited centre is also where the next sample starts from.
        const double sc = std::max(s, 0.0001);
        const double halfW = cf.width / (2 * sc), halfH = cf.height / (2 * sc);
        c.x = std::min(cf.maxX() - halfW, std::max(c.x, cf.minX() + halfW));
        c.y = std::min(cf.maxY() - halfH, std::max(c.y, cf.minY() + halfH));
        if (k % 30 == 0) logZoomFollowSample("export", tau, s, c.x, c.y, target, targetCenter.x, targetCenter.y);
        keys.push_back({tau, s, c});
    }
    return keys;
}

}  // namespace

// 0x336699 becomes 0xFF336699, while 0x80336699 keeps its alpha of 0x80. A fully transparent
// colour cannot be expressed, as its value falls below the threshold.
uint32_t canvasColour(int64_t v) {
    const uint32_t alpha = v < 0x1000000 ? 0xFF : uint32_t((v >> 24) & 0xFF);
    return (alpha << 24) | uint32_t(v & 0xFFFFFF);
}

media::CanvasFrameState VideoComposition::frameState(double time) const {
    media::CanvasFrameState state = baseState;
    if (overlay) overlay->apply(time, state);
    return state;
}

std::optional<PreviewCompositionResult> CompositionBuilder::buildPreview(
    const media::MediaAssetInfo& asset, const CompositionParams& params, const std::vector<CursorSprite>* sprites,
    const std::vector<CursorFrame>* frames, std::optional<PreviewRenderHints> profile, bool forExport) const {
    if (asset.videoTracks.empty()) return std::nullopt;
    // The profile is read without a further check below, which relies on this return.
    if (!forExport && !profile) return std::nullopt;
    const auto& track = asset.videoTracks.front();
    const double videoW = track.displayWidth(), videoH = track.displayHeight();
    const Layout layout = layoutVideo(videoW, videoH, params);

    VideoComposition comp;
    comp.videoSize = {videoW, videoH};
    comp.duration = asset.duration;
    const double rate = forExport ? params.fpsHint : profile->fps;
    comp.frameRate = rate >= 2 ? rate : 1;

    if (!forExport) {
        // Content of 1706.7x960 at render scale 0.5 gives 853x480. The video fills that picture
        // from its origin, while the returned content frame stays in canvas pixels so the caller
        // can place it.
        const double k = profile->renderScale;
        comp.renderSize = {std::max(1.0, roundHalfAway(layout.content.width * k)),
                           std::max(1.0, roundHalfAway(layout.content.height * k))};
        const int w = int(comp.renderSize.width), h = int(comp.renderSize.height);
        comp.baseState = media::CanvasFrameState::unzoomed(w, h, {0, 0, double(w), double(h)});
        return PreviewCompositionResult{comp, layout.content, layout.scale, comp.renderSize};
    }

    comp.renderSize = {params.targetWidth, params.targetHeight};
    const int w = int(params.targetWidth), h = int(params.targetHeight);
    comp.baseState = media::CanvasFrameState::unzoomed(w, h, layout.content);
    // Guarantees buildCursorOverlay() both lists and at least one frame.
    const bool haveCursor = sprites && frames && !frames->empty();
    // The zoom follows the pointer whether or not the cursor is drawn, as the preview does.
    comp.hasLayerTree = hasLayerTree(params) || (haveCursor && params.zoomEnabled);
    if (comp.hasLayerTree) {
        comp.baseState.cornerRadius = params.cornerRadius;
        if (params.backgroundColor) comp.baseState.backgroundArgb = canvasColour(*params.backgroundColor);
        // If the image cannot be loaded, the colour set above, or the base state's own, remains.
        if (params.backgroundImagePath)
            if (auto image = media::loadBackgroundImage(*params.backgroundImagePath, w, h))
                comp.baseState.backgroundImage = *image;
        // Built even with the cursor hidden, since the zoom keyframes live in the same track.
        if (haveCursor)
            comp.overlay = buildCursorOverlay(*sprites, *frames, params, asset.duration, layout.content, layout.scale);
    }
    return PreviewCompositionResult{comp, layout.content, layout.scale, comp.renderSize};
}

std::shared_ptr<CursorOverlayTrack> CompositionBuilder::buildCursorOverlay(const std::vector<CursorSprite>& sprites,
                                                                           const std::vector<CursorFrame>& frames,
                                                                           const CompositionParams& params, double duration,
                                                                           const gfx::Rect& cf,
                                                                           double videoToTargetScale) const {
    auto track = std::make_shared<CursorOverlayTrack>();
    if (frames.empty()) return track;
    track->drawCursor = params.showCursor;
    const auto table = spriteTable(sprites);
    // Both counts are logged on every build; only a real gap is a warning.
    const auto missingSprites = missingSpriteIds(sprites, table);
    NativeLogger::log(missingSprites.empty() ? "DEBUG" : "WARNING", "Export", "Sprites missing CGImage",
                      {{"missing", missingSprites}});

    // Cursor size 1.5 on a video scaled by 1.333 draws the sprite at twice its recorded size.
    const double finalScale = params.cursorSize * videoToTargetScale;
    int64_t framesMissingImage = 0;
    track->cursor.reserve(frames.size());
    for (const auto& f : frames) {
        CursorKeyframe key;
        key.time = f.t;
        key.visible = cursorFrameInBounds(f);
        key.position = pointerPoint(f, cf);
        if (f.spriteID >= 0) {
            auto it = table.find(f.spriteID);
            const gfx::Size size = it != table.end() ? it->second.size : gfx::Size{32, 32};
            const gfx::Point hot = it != table.end() ? it->second.hotspot : gfx::Point{0, 0};
            if (it != table.end()) key.sprite = it->second.image;
            else ++framesMissingImage;
            key.size = {size.width * finalScale, size.height * finalScale};
            // As a fraction the hot spot holds at any drawn size: 8 of 32 pixels is 0.25. A zero
            // size would divide by zero, hence the test.
            key.anchor = {size.width > 0 ? hot.x / size.width : 0, size.height > 0 ? hot.y / size.height : 0};
        }
        track->cursor.push_back(std::move(key));
    }
    NativeLogger::info("Export", "Cursor overlay stats",
                       {{"frames", int64_t(frames.size())}, {"sprites", int64_t(sprites.size())},
                        {"spriteImages", int64_t(table.size())}, {"nonNullImages", int64_t(frames.size())},
                        {"firstSpriteID", frames.front().spriteID}, {"lastSpriteID", frames.back().spriteID}});
    NativeLogger::debug("Export", "Cursor scale mapping",
                        {{"cursorSize", params.cursorSize}, {"videoToTargetScale", videoToTargetScale},
                         {"finalScale", finalScale}});
    NativeLogger::log(framesMissingImage == 0 ? "DEBUG" : "WARNING", "Export", "Frames missing sprite image",
                      {{"count", framesMissingImage}});
    // Uses the raw frames, not the cursor keyframes, so missing sprite images do not affect the
    // zoom.
    if (params.zoomEnabled) track->zoom = zoomKeyframes(frames, params, duration, cf);
    return track;
}

std::optional<AudioMix> CompositionBuilder::buildAudioMix(int audioTrackCount, double volumePercent, double gainDb) const {
    if (audioTrackCount <= 0) return std::nullopt;
    AudioMix mix;
    mix.trackCount = audioTrackCount;
    // Limits first, so that the factor and the tap use the same value: 30 dB is held at 24, a
    // factor of about 15.85. A non-finite gain or volume counts as no change.
    mix.gainDb = std::isfinite(gainDb) ? std::clamp(gainDb, 0.0, 24.0) : 0.0;
    mix.gainLinear = float(std::pow(10.0, mix.gainDb / 20));
    mix.volume = std::isfinite(volumePercent) ? std::clamp(volumePercent / 100, 0.0, 1.0) : 1.0;
    mix.needsVolumeMix = std::fabs(mix.volume - 1) > 0.0001;
    mix.needsGainTap = mix.gainLinear > 1.0001f;
    NativeLogger::debug("AudioMixEngine", "AudioMixEngine data",
                        {{"audioTracks", audioTrackCount}, {"linearVolume", mix.volume}, {"gainDb", mix.gainDb},
                         {"gainLinear", double(mix.gainLinear)}, {"combinedLinear", double(mix.gainLinear) * mix.volume},
                         {"needsVolumeMix", mix.needsVolumeMix}, {"needsGainTap", mix.needsGainTap}});
    if (!mix.needsVolumeMix && !mix.needsGainTap) return std::nullopt;
    if (mix.needsGainTap) {
        // Copies of the mix share this one tap and its probe state. The default format is 32-bit
        // float, which must match the float samples AudioMix::process() hands over.
        mix.tap = std::make_shared<AudioGainTap>(mix.gainDb);
        mix.tap->prepare(AudioTapFormat{});
    }
    return mix;
}

void AudioMix::process(float* interleaved, int frames, int channels) const {
    const size_t count = size_t(std::max(frames, 0)) * size_t(std::max(channels, 0));
    if (needsVolumeMix) {
        const float v = float(volume);
        for (size_t i = 0; i < count; ++i) interleaved[i] *= v;
    }
    if (tap) tap->process(interleaved, count * sizeof(float), frames);
}

}  // namespace pelorin
