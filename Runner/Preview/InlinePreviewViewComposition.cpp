// InlinePreviewView: edit settings to composition, debounced rebuilds, the canvas layout, the
// background, and the live audio-mix and zoom-segment updates.
#include "Runner/Preview/InlinePreviewView.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"

#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pelorin {

namespace {

// Turns edit settings into the canvas state and audio mix that the player uses. An update enters
// through updateComposition, which compares it with the settings last applied and then either
// applies it lightly, rebuilds at once or rebuilds after a short delay. Both kinds of apply end in
// commitCanvas, which reads the layer fields, so layout, background, cursor and zoom have to be
// refreshed before it runs. The current parameters, layout and profile are the shared state: a
// successful build replaces all three together, and later updates are judged against them.
// Parameters or zoom segments that arrive too early are kept as pending values and merged into a
// later update.
constexpr const char* kCategory = "Player";

// NaN needs its own branch because std::clamp compares with < and would hand it back unchanged.
// Infinities go to the bounds: for 0 to 100 with 100 as the stand-by value, 150 and NaN both give
// 100, and minus infinity gives 0.
double clampOr(double v, double lo, double hi, double notANumber) {
    if (std::isnan(v)) return notANumber;
    return std::clamp(v, lo, hi);
}

// An unset mode equals only another unset mode, so going from unset to a named mode counts as a
// change and leads to a rebuild.
bool sameFitMode(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// For log text: std::to_string prints six decimals, so 1.5 becomes "1.500000s".
std::string secondsText(double s) { return std::to_string(s) + "s"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Deciding what an update needs

// The movie is read after open: until then an update waits with the pending parameters.
bool InlinePreviewView::hasAsset() const { return player_ && player_->hasItem() && player_->asset().has_value(); }

// The real pixel ratio is known only once the widget is visible in a window that has a native
// handle. Until then the caller's fallback counts: profileFor assumes 2.0, layoutCanvas 1.0.
double InlinePreviewView::backingScale(double fallback) const {
    if (const QWidget* w = window(); w && w->windowHandle() && isVisible()) return w->windowHandle()->devicePixelRatio();
    return fallback;
}

PreviewProfile InlinePreviewView::profileFor(const CompositionParams& params) const {
    // The result depends on the widget's size and screen as well as on the parameters, so the same
    // settings can give another profile after a resize or a move to another screen.
    return PreviewProfile::make(params.fpsHint, width(), height(), backingScale(2.0), params.targetWidth,
                                params.targetHeight, PreviewProfile::defaultMaxLongEdge());
}

bool InlinePreviewView::needsRebuild(const CompositionParams& params, const PreviewProfile& profile) const {
    // With nothing applied yet there is nothing to compare against, so the first update is a
    // rebuild.
    if (!currentCompositionParams_ || !currentPreviewProfile_ || !currentLayout_) return true;
    const auto& p = *currentPreviewProfile_;
    // These profile fields feed the render size, the scale and the frame rate that a build hands
    // to the player; a difference in one of them makes the current build unusable.
    if (p.canvasRenderWidth != profile.canvasRenderWidth || p.canvasRenderHeight != profile.canvasRenderHeight ||
        p.renderScale != profile.renderScale || p.fps != profile.fps || p.maxLongEdge != profile.maxLongEdge)
        return true;
    const auto& c = *currentCompositionParams_;
    // These settings go with the stored layout, which a light update keeps. Colour, corner radius,
    // audio, cursor and zoom are left out on purpose: applyLightUpdate can change them without
    // building again.
    return c.targetWidth != params.targetWidth || c.targetHeight != params.targetHeight ||
           c.padding != params.padding || !sameFitMode(c.fitMode, params.fitMode);
}

void InlinePreviewView::updateComposition(const CompositionParams& incoming, const std::string& reason, bool immediate,
                                          Completion completion) {
    NativeLogger::debug(kCategory, "updateComposition called",
                        {{"reason", reason}, {"currentPath", currentVideoPath_.value_or("nil")}, {"hasAsset", hasAsset()}});
    if (!hasAsset()) {
        NativeLogger::debug(kCategory, "No asset yet, storing params as pending");
        // A later call replaces the stored parameters, so the newest settings win. Pending zoom
        // segments are not consumed on this path and stay until an update gets past this check.
        pendingCompositionParams_ = incoming;
        return;
    }
    // Copied before any member changes, because the caller may pass currentCompositionParams_
    // itself, as refreshProfileIfNeeded does.
    CompositionParams params = incoming;
    // Segments that came in before a layout existed override the ones in this update, once.
    if (pendingZoomSegments_) {
        params.zoomSegments = *pendingZoomSegments_;
        pendingZoomSegments_.reset();
    }
    // Set before scheduling, so that a delayed rebuild picks up the newest settings when it runs.
    pendingCompositionParams_ = params;
    const PreviewProfile profile = profileFor(params);
    const bool rebuild = needsRebuild(params, profile);
    // Only a rebuild that replaces an existing picture is delayed. The first one runs at once,
    // since there is no earlier layout to keep showing.
    if (rebuild && !immediate && currentLayout_ && currentPreviewProfile_) {
        scheduleDebouncedApply(params, profile, reason, std::move(completion));
        return;
    }
    // This update supersedes a rebuild still waiting. If padding goes from 10 to 20 and back to 10
    // within the delay, the last call matches the applied settings, takes the light path and must
    // stop the rebuild for 20.
    pendingCompositionWorkItem_.cancel();
    pendingCompositionWorkItem_ = {};
    if (rebuild) {
        applyComposition(params, profile, reason, std::move(completion));
        return;
    }
    pendingCompositionParams_.reset();
    applyLightUpdate(*currentCompositionParams_, params, profile, std::move(completion));
}

void InlinePreviewView::scheduleDebouncedApply(const CompositionParams& params, const PreviewProfile&,
                                               const std::string& reason, Completion completion) {
    // Cancelling and scheduling again restarts the delay, so a run of quick changes ends in one
    // rebuild, 100 ms after the last of them.
    pendingCompositionWorkItem_.cancel();
    QPointer<InlinePreviewView> self(this);
    // The token is taken now, not when the item runs; runDebouncedApply compares the two to notice
    // that another recording was opened during the wait.
    const auto token = currentOpenToken_;
    pendingCompositionWorkItem_ = foundation::WorkItem([self, token, params, reason, completion] {
        if (self) self->runDebouncedApply(token, params, reason, completion);
    });
    pendingCompositionWorkItem_.scheduleOnMain(compositionDebounceInterval_);
}

void InlinePreviewView::runDebouncedApply(const std::optional<QUuid>& token, const CompositionParams& params,
                                          const std::string& reason, Completion completion) {
    if (currentOpenToken_ != token || !hasAsset()) return;
    // This has to be a copy: applyComposition resets pendingCompositionParams_ and goes on reading
    // its params afterwards, so a reference into that member would dangle.
    const CompositionParams settings = pendingCompositionParams_ ? *pendingCompositionParams_ : params;
    // The profile is computed afresh, as the view may have been resized during the delay.
    applyComposition(settings, profileFor(settings), "debounced:" + reason, std::move(completion));
}

// ---------------------------------------------------------------------------------------------
// Light update and full apply

void InlinePreviewView::applyLightUpdate(CompositionParams from, const CompositionParams& to,
                                         const PreviewProfile& profile, Completion completion) {
    // The parameter from was passed by value because this assignment overwrites the member it came
    // from; the comparisons below still need the old values.
    currentCompositionParams_ = to;
    currentPreviewProfile_ = profile;
    layoutCanvas();
    updateBackground(to, profile);
    // The mix is sent to the player again only when an audio setting differs, so a colour or
    // radius change leaves the sound alone.
    if (from.audioGainDb != to.audioGainDb || from.audioVolumePercent != to.audioVolumePercent)
        applyAudioMix(to.audioGainDb, to.audioVolumePercent);
    // Each of these changes what the cursor or zoom shows at the current time. The refresh snaps,
    // so the new setting shows without easing in from the old one, even while paused.
    if (from.showCursor != to.showCursor || from.cursorSize != to.cursorSize || from.zoomFactor != to.zoomFactor ||
        from.zoomSegments != to.zoomSegments || from.zoomEnabled != to.zoomEnabled)
        refreshCursorAndZoom(playerTimeSeconds(), true);
    commitCanvas();
    if (completion) completion(true);
}

void InlinePreviewView::applyComposition(const CompositionParams& params, const PreviewProfile& profile,
                                         const std::string& reason, Completion completion) {
    pendingCompositionWorkItem_ = {};
    // Position and play state are read before the pause and the build, so that both can be
    // restored at the end. The failure returns below leave the player paused.
    const double savedTime = playerTimeSeconds();
    const bool wasPlaying = player_ && player_->rate() != 0;
    if (wasPlaying) player_->pause();
    NativeLogger::debug(kCategory, "Applying preview composition",
                        {{"reason", reason}, {"currentTime", secondsText(savedTime)}, {"wasPlaying", wasPlaying},
                         {"renderSize", std::to_string(int64_t(profile.canvasRenderWidth)) + "x" +
                                            std::to_string(int64_t(profile.canvasRenderHeight))},
                         {"fps", profile.fps}});

    if (currentVideoPath_) {
        std::error_code ec;
        // The error_code overload does not throw. It returns false on an error too, so a path
        // whose status cannot be read is handled as missing.
        const bool exists = std::filesystem::exists(*currentVideoPath_, ec);
        NativeLogger::debug(kCategory, "updateComposition: file check", {{"path", *currentVideoPath_}, {"exists", exists}});
        if (!exists) {
            NativeLogger::log("ERROR", kCategory, "VIDEO_FILE_MISSING", {{"path", *currentVideoPath_}});
            if (player_) player_->pause();
            emitPlayerEvent({{"type", "playerError"},
                             {"code", "VIDEO_FILE_MISSING"},
                             {"message", "Recording file was moved or deleted " + *currentVideoPath_ + "."}});
            if (completion) completion(false);
            return;
        }
    }
    // No warning while the recording is still being loaded, because it may yet arrive.
    if (params.showCursor && !cursorRecording_ && !cursorLoadPending_) warnCursorMissing();

    NativeLogger::debug(kCategory, "Building preview composition");
    std::optional<PreviewCompositionResult> result;
    if (player_ && player_->asset())
        result = builder_.buildPreview(*player_->asset(), params, nullptr, nullptr,
                                       PreviewRenderHints{profile.renderScale, profile.fps}, false);
    // A failed build returns before the current parameters, layout and profile are touched, so
    // they still describe the last good build. An absent player or asset ends here as well, which
    // is why player_ is used without a check further down.
    if (!result) {
        NativeLogger::log("ERROR", kCategory, "ASSET_INVALID: buildPreview returned nil",
                          {{"path", currentVideoPath_.value_or("nil")}, {"assetType", "MediaAssetInfo"}});
        // The flag is shared with the ready event and set after the failure is sent, so repeated
        // failed builds of one open report previewFailed once. The playerError event below goes
        // out each time.
        if (currentVideoPath_ && currentOpenToken_ && currentSessionId_ && !hasEmittedReadyForCurrentToken_) {
            emitLifecycleEvent("previewFailed", *currentSessionId_, *currentVideoPath_, *currentOpenToken_,
                               std::string("ASSET_INVALID"), std::string("Failed to prepare video preview"));
            hasEmittedReadyForCurrentToken_ = true;
        }
        emitPlayerEvent({{"type", "playerError"}, {"code", "ASSET_INVALID"}, {"message", "Failed to prepare video preview."}});
        if (completion) completion(false);
        return;
    }

    ++rebuildCount_;
    currentCompositionParams_ = params;
    currentLayout_ = result;
    currentPreviewProfile_ = profile;
    // The waiting settings are now applied; left in place, they could be taken up again by a later
    // delayed rebuild.
    pendingCompositionParams_.reset();
    player_->setPreferredMaximumResolution(int(result->renderSize.width), int(result->renderSize.height));
    player_->setFrameRate(result->composition.frameRate);
    applyAudioMix(params.audioGainDb, params.audioVolumePercent);
    if (savedTime != 0) {
        // The seek may miss by about one frame, rounded to a multiple of 1/600 s: 60 fps gives
        // 10/600 (about 0.017 s), 24 fps gives 25/600 (about 0.042 s). Below 2 fps it is a full
        // second, which also avoids dividing by zero.
        const double tolerance = profile.fps < 2 ? 1.0 : std::round(600.0 / profile.fps) / 600.0;
        player_->seek(savedTime, tolerance, tolerance);
        NativeLogger::debug(kCategory, "Restored playback position", {{"time", secondsText(savedTime)}});
    }
    layoutCanvas();
    updateBackground(params, profile);
    // Uses the saved time, which the seek above aims at, instead of asking the player where it is
    // now.
    refreshCursorAndZoom(savedTime, true);
    commitCanvas();
    update();
    if (!wasPlaying) {
        NativeLogger::debug(kCategory, "Playback state: paused");
    } else {
        // Playback resumes after the new canvas state is committed, so the first pictures are
        // drawn with the new settings.
        player_->play();
        NativeLogger::debug(kCategory, "Restored playback state: playing");
    }
    if (completion) completion(true);
}

// ---------------------------------------------------------------------------------------------
// Audio and zoom segments

void InlinePreviewView::applyAudioMix(double gainDb, double volumePercent) {
    if (!player_ || !player_->hasItem()) return;
    // A gain that is not a finite number mixes as 0 dB.
    const double g = std::isfinite(gainDb) ? std::clamp(gainDb, 0.0, 24.0) : 0.0;
    // A volume that is NaN plays at full level rather than silent.
    const double v = clampOr(volumePercent, 0, 100, 100);
    const int tracks = player_->asset() ? int(player_->asset()->audioTracks.size()) : 0;
    media::PlayerAudioMix mix;
    // With no mix built, the default PlayerAudioMix is still sent, which replaces the settings of
    // an earlier mix. The linear gain is filled in only if the builder asks for a gain stage.
    if (auto built = builder_.buildAudioMix(tracks, v, g)) {
        mix.volume = float(built->volume);
        if (built->needsGainTap) mix.gainLinear = built->gainLinear;
    }
    player_->setAudioMix(mix);
}

void InlinePreviewView::updateAudioMixOnly(double gainDb, double volumePercent) {
    if (!player_ || !player_->hasItem()) return;
    // The limited values are stored as well as played. A later resize feeds these parameters back
    // through updateComposition, and old values here would undo the live change.
    if (currentCompositionParams_) {
        currentCompositionParams_->audioGainDb = std::isfinite(gainDb) ? std::clamp(gainDb, 0.0, 24.0) : 0.0;
        currentCompositionParams_->audioVolumePercent = clampOr(volumePercent, 0, 100, 100);
    }
    applyAudioMix(gainDb, volumePercent);
    const int tracks = player_->asset() ? int(player_->asset()->audioTracks.size()) : 0;
    NativeLogger::debug(kCategory, "updateAudioMixOnly: applied",
                        {{"gainDb", gainDb}, {"volumePercent", volumePercent}, {"tracks", tracks}});
}

void InlinePreviewView::updateZoomSegmentsOnly(const std::vector<ZoomTimelineSegment>& segments) {
    const auto count = int64_t(segments.size());
    if (currentCompositionParams_ && currentLayout_) {
        currentCompositionParams_->zoomSegments = segments;
        // Older waiting segments are dropped, or the next updateComposition would put them over
        // the ones just set.
        pendingZoomSegments_.reset();
        refreshCursorAndZoom(playerTimeSeconds(), true);
        commitCanvas();
        update();
        NativeLogger::debug(kCategory, "updateZoomSegmentsOnly: updated segments and forced redraw", {{"count", count}});
        return;
    }
    // Without a layout there is nothing to redraw with; updateComposition merges these once the
    // movie can be read.
    pendingZoomSegments_ = segments;
    NativeLogger::debug(kCategory, "updateZoomSegmentsOnly: stored pending segments", {{"count", count}});
    update();
}

// ---------------------------------------------------------------------------------------------
// Canvas layout and background

void InlinePreviewView::layoutCanvas() {
    if (!currentCompositionParams_) return;
    const double tw = currentCompositionParams_->targetWidth;
    const double th = currentCompositionParams_->targetHeight;
    // Written as a negated test so that NaN is refused along with zero and negative sizes; the
    // divisions below rely on it.
    if (!(tw > 0) || !(th > 0)) return;
    // The smaller ratio keeps the whole canvas visible. A 1920 x 1080 canvas in a 960 x 600 view
    // gets min(0.5, 0.556) = 0.5, so the video widget is 960 x 540 and sits 30 down from the top.
    const double fit = std::min(width() / tw, height() / th);
    const double density = backingScale(1.0);
    if (player_) {
        const double w = tw * fit;
        const double h = th * fit;
        player_->videoWidget()->setGeometry(int(std::lround((width() - w) / 2)), int(std::lround((height() - h) / 2)),
                                            int(std::lround(w)), int(std::lround(h)));
    }
    // The product is the number of screen pixels per canvas point: fit 0.5 on a screen of ratio 2
    // gives 1.
    if (currentLayout_) layoutMaskedContent(fit * density);
}

void InlinePreviewView::layoutMaskedContent(double grid) {
    gfx::Rect frame = currentLayout_->contentFrame;
    // Rounds to whole screen pixels and converts back to canvas points, so that the edges fall on
    // the pixel grid. With a grid of 0.5, 33 becomes 16.5, rounds to 17 and returns as 34. A view
    // of zero size gives a grid of 0, which would divide by zero, so the frame then stays as it
    // is.
    if (grid > 0) {
        auto snap = [grid](double v) { return std::round(v * grid) / grid; };
        frame = {snap(frame.x), snap(frame.y), snap(frame.width), snap(frame.height)};
    }
    maskedFrame_ = frame;
    maskCornerRadius_ = currentCompositionParams_->cornerRadius > 0 ? currentCompositionParams_->cornerRadius : 0;
}

void InlinePreviewView::refreshProfileIfNeeded() {
    if (!currentCompositionParams_ || !currentLayout_) return;
    // Goes through updateComposition without the immediate flag, so while the window is being
    // dragged each new size restarts the delay instead of rebuilding.
    const PreviewProfile profile = profileFor(*currentCompositionParams_);
    if (!currentPreviewProfile_ || *currentPreviewProfile_ != profile)
        updateComposition(*currentCompositionParams_, "boundsChanged", false, {});
}

void InlinePreviewView::updateBackground(const CompositionParams& params, const PreviewProfile& profile) {
    // The colour is set even when an image is wanted, since it shows until the image arrives or if
    // it cannot be loaded.
    backgroundArgb_ = params.backgroundColor ? canvasColour(*params.backgroundColor) : 0xFF000000u;
    if (params.backgroundImagePath && !params.backgroundImagePath->empty()) {
        const auto token = currentOpenToken_;
        const std::string path = *params.backgroundImagePath;
        const gfx::Size size{profile.canvasRenderWidth, profile.canvasRenderHeight};
        // The queue works on its own reference to the cache and never looks through self; the view
        // is tested and used only back on the main thread. The image already shown stays until the
        // new one is delivered.
        QPointer<InlinePreviewView> self(this);
        auto cache = previewBackgroundImageCache_;
        backgroundImageQueue_->async([self, cache, token, path, size] {
            auto image = cache->image(path, size.width, size.height);
            foundation::MainQueue::async([self, token, path, size, image = std::move(image)]() mutable {
                if (self) self->applyBackgroundImage(token, path, size, std::move(image));
            });
        });
        return;
    }
    // An image still loading cannot come back after this, because its path no longer matches the
    // current parameters.
    backgroundImage_.reset();
}

void InlinePreviewView::applyBackgroundImage(const std::optional<QUuid>& token, const std::string& path, gfx::Size size,
                                             std::optional<QImage> image) {
    // Settings may have moved on while the image was loading. A result for another open, path or
    // render size is dropped; the update that changed the path or size has queued its own request.
    if (currentOpenToken_ != token || !currentCompositionParams_ ||
        currentCompositionParams_->backgroundImagePath != path || !currentPreviewProfile_ ||
        currentPreviewProfile_->canvasRenderWidth != size.width || currentPreviewProfile_->canvasRenderHeight != size.height)
        return;
    backgroundImage_ = std::move(image);
    if (!backgroundImage_) backgroundImage_ = QImage();  // no contents: the colour shows
    commitCanvas();
}

// ---------------------------------------------------------------------------------------------
// Committing the layers to the player's canvas state

namespace {

// The thumbnail drawn to cover the canvas (aspect fill, centred), as the compositor's image.
media::SharedImage coverImage(const QImage& source, int width, int height) {
    if (source.isNull() || width <= 0 || height <= 0) return nullptr;
    QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read below.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The larger ratio fills the canvas and lets the excess hang over. A 400 x 300 image on
        // 1920 x 1080 gets max(4.8, 3.6) = 4.8, is drawn at 1920 x 1440 and starts at y = -180,
        // losing 180 at top and bottom.
        const double k = std::max(double(width) / source.width(), double(height) / source.height());
        const double w = source.width() * k;
        const double h = source.height() * k;
        p.drawImage(QRectF((width - w) / 2, (height - h) / 2, w, h), source);
    }
    auto out = std::make_shared<media::RgbaImage>(width, height);
    // Copied row by row at four bytes per pixel, so the two images need not have the same row
    // stride.
    for (int y = 0; y < height; ++y) std::memcpy(out->row(y), canvas.constScanLine(y), size_t(width) * 4);
    return out;
}

}  // namespace

void InlinePreviewView::commitCanvas() {
    if (player_) player_->videoWidget()->setVisible(canvasOpacity_ > 0);
    media::CanvasFrameState state;
    // An empty state is sent instead of returning early, so the player does not keep drawing with
    // the previous composition.
    if (!currentCompositionParams_ || !currentLayout_ || !currentPreviewProfile_) {
        canvasState_ = state;
        if (player_) player_->setCanvasState(state);
        return;
    }
    const auto& params = *currentCompositionParams_;
    const double rs = currentPreviewProfile_->renderScale;
    const double H = params.targetHeight;
    const auto toRender = [&](const gfx::Rect& upRect) {  // canvas points, y up -> render pixels, y down
        // The top edge in y-down terms is the distance from the canvas top to the rectangle's
        // maxY. With H = 1080 and rs = 0.5, a rectangle at y = 100 and 200 high has maxY 300, so
        // it lands at (1080 - 300) * 0.5 = 390 and is 100 high.
        return gfx::Rect{upRect.x * rs, (H - upRect.maxY()) * rs, upRect.width * rs, upRect.height * rs};
    };
    state.canvasWidth = int(currentPreviewProfile_->canvasRenderWidth);
    state.canvasHeight = int(currentPreviewProfile_->canvasRenderHeight);
    state.backgroundArgb = backgroundArgb_;
    if (backgroundImage_ && !backgroundImage_->isNull()) {
        const auto key = backgroundImage_->cacheKey();
        auto& cover = backgroundCover_;
        // Scaling the image is costly, so the result is kept and made again only when the source
        // image's cache key or the canvas size changes. Cursor and zoom commits reuse it.
        if (cover.first != key || !cover.second || cover.second->width != state.canvasWidth ||
            cover.second->height != state.canvasHeight)
            cover = {key, coverImage(*backgroundImage_, state.canvasWidth, state.canvasHeight)};
        state.backgroundImage = cover.second;
    }
    state.contentFrame = toRender(maskedFrame_);
    state.cornerRadius = maskCornerRadius_ * rs;
    const gfx::Point canvasCentre{params.targetWidth / 2 * rs, H / 2 * rs};
    state.zoomAnchor = canvasCentre;
    // At identity the smoothed values are ignored, so leftovers in them cannot shift the picture.
    if (zoomIdentity_) {
        state.zoomScale = 1;
        state.zoomCenter = canvasCentre;
    } else {
        state.zoomScale = smoothZoom_;
        // A single point is flipped as H - y; the maxY used for rectangles does not apply.
        state.zoomCenter = {smoothCenterX_ * rs, (H - smoothCenterY_) * rs};
    }
    // The layer stores its sprite id as decimal text, turned back into a number here. A missing,
    // hidden or imageless layer, or an unknown id, gives end() and leaves the cursor out of the
    // state.
    const auto sprite = cursorLayer_ && !cursorLayer_->hidden && cursorLayer_->image
                            ? cursorSpritesByID_.find(std::strtoll(cursorLayer_->name.c_str(), nullptr, 10))
                            : cursorSpritesByID_.end();
    if (sprite != cursorSpritesByID_.end()) {
        const gfx::Rect r = toRender(cursorLayer_->frame);
        const CursorSprite& s = sprite->second;
        // The hotspot becomes a fraction of the sprite, so it holds at whatever size the cursor is
        // drawn. A hotspot at 8 in a sprite 32 wide gives 0.25; drawn 40 wide at x = 100, the
        // position is 100 + 40 * 0.25 = 110. A sprite without width or height falls back to 0.
        const double ax = s.width > 0 ? s.hotspotX / double(s.width) : 0;
        const double ay = s.height > 0 ? s.hotspotY / double(s.height) : 0;
        state.cursorVisible = true;
        state.cursor.sprite = cursorLayer_->image;
        state.cursor.size = {r.width, r.height};
        state.cursor.anchor = {ax, ay};
        state.cursor.position = {r.x + r.width * ax, r.y + r.height * ay};
    }
    canvasState_ = state;
    if (player_) player_->setCanvasState(state);
}

}  // namespace pelorin
