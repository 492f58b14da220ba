// InlinePreviewView: the cursor recording load off the main thread, the cursor sprite layer and the
// live zoom that follows the pointer or the zoom segments.
#include "Runner/Preview/InlinePreviewView.h"

#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Capture/Cursor/CursorRecordingLoader.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
constexpr const char* kCategory = "Player";
bool inUnit(double v) { return v >= 0 && v <= 1; }
bool usable(const CursorFrame& f) { return inUnit(f.x) && inUnit(f.y) && f.spriteID >= 0; }
}  // namespace

InlinePreviewView::CursorSample InlinePreviewView::sampleAt(double seconds) {
    return {seconds, cursorFrameResolver_.frame(seconds)};
}

void InlinePreviewView::refreshCursorAndZoom(double seconds, bool snap) {
    const auto sample = sampleAt(std::isfinite(seconds) ? seconds : 0);
    updateCursorLayer(sample);
    updateZoom(sample, snap);
}

// ---------------------------------------------------------------------------------------------
// Loading the cursor recording

void InlinePreviewView::loadCursorRecording(const std::string& path, const QUuid& token) {
    NativeLogger::debug(kCategory, "Loading cursor recording", {{"path", path}});
    cursorLoadPending_ = true;
    QPointer<InlinePreviewView> self(this);
    // The queue is held by its own work too, so a view released meanwhile never waits for a read.
    cursorQueue_->async([self, path, token, queue = cursorQueue_]() mutable {
        auto loaded = [&]() -> Result<LoadedCursor> {
            auto read = CursorRecordingLoader::load(path);
            if (!read) return read.error();
            LoadedCursor out;
            out.recording = std::move(read).value();
            out.resolverFrames = out.recording.frames;
            for (const auto& sprite : out.recording.sprites) {
                out.sprites[sprite.id] = sprite;
                if (auto image = media::makeSpriteImage(sprite.width, sprite.height, sprite.pixels))
                    out.images[sprite.id] = image;
                else
                    out.images.erase(sprite.id);
            }
            for (const auto& f : out.recording.frames)
                if (usable(f)) {
                    out.defaultSprite = f.spriteID;
                    break;
                }
            if (!out.defaultSprite)
                for (const auto& f : out.recording.frames)
                    if (f.spriteID >= 0) {
                        out.defaultSprite = f.spriteID;
                        break;
                    }
            return out;
        }();
        foundation::MainQueue::async([self, path, token, loaded = std::move(loaded)]() mutable {
            if (self) self->applyCursorRecording(path, token, std::move(loaded));
        });
        queue.reset();
    });
}

void InlinePreviewView::applyCursorRecording(const std::string& path, const QUuid& token, Result<LoadedCursor> loaded) {
    if (currentOpenToken_ != token || currentVideoPath_ != path) {
        NativeLogger::debug(kCategory, "Ignoring cursor load from stale preview", {{"path", path}, {"token", tokenText(token)}});
        return;
    }
    cursorLoadPending_ = false;
    if (!loaded) {
        // Read once per open. Neither file beside the movie is a recording kept without a cursor
        // (its own failure was told then); one that is there but unreadable is a fault.
        if (CursorRecordingLoader::isMissing(loaded.error()))
            NativeLogger::warning(kCategory, "No cursor recording beside the movie", {{"path", path}});
        else
            NativeLogger::log("ERROR", kCategory, "Failed to load cursor recording", {{"error", loaded.error().description}});
        resetCursorState();
        if (currentCompositionParams_ && currentCompositionParams_->showCursor) warnCursorMissing();
        return;
    }
    auto& cursor = loaded.value();
    cursorRecording_ = std::move(cursor.recording);
    cursorFrameResolver_.load(std::move(cursor.resolverFrames));
    cursorSpritesByID_ = std::move(cursor.sprites);
    cursorSpriteImages_ = std::move(cursor.images);
    defaultSpriteID_ = cursor.defaultSprite;
    NativeLogger::info(kCategory, "Successfully loaded cursor recording",
                       {{"frames", int64_t(cursorRecording_->frames.size())},
                        {"sprites", int64_t(cursorRecording_->sprites.size())}});
    if (currentCompositionParams_) {
        refreshCursorAndZoom(playerTimeSeconds(), true);
        commitCanvas();
    }
}

void InlinePreviewView::warnCursorMissing() {
    NativeLogger::warning(kCategory, "Cursor requested but cursorRecording is nil");
    emitPlayerEvent({{"type", "playerWarning"},
                     {"code", "CURSOR_FILE_MISSING"},
                     {"message", "Cursor data is missing. Cursor effects are disabled."}});
}

void InlinePreviewView::resetCursorState() {
    cursorRecording_.reset();
    cursorFrameResolver_.load({});
    cursorSpritesByID_.clear();
    cursorSpriteImages_.clear();
    defaultSpriteID_.reset();
}

void InlinePreviewView::removeCursorLayer() { cursorLayer_.reset(); }

// ---------------------------------------------------------------------------------------------
// The cursor layer

void InlinePreviewView::updateCursorLayer(const CursorSample& sample) {
    const bool show = currentCompositionParams_ && currentCompositionParams_->showCursor && currentLayout_ &&
                      sample.frame && usable(*sample.frame) && cursorSpritesByID_.count(sample.frame->spriteID) &&
                      cursorSpriteImages_.count(sample.frame->spriteID);
    if (!show) {
        if (cursorLayer_) cursorLayer_->hidden = true;
        return;
    }
    if (!cursorLayer_) cursorLayer_ = CursorLayer{};
    const auto& f = *sample.frame;
    const std::string name = std::to_string(f.spriteID);
    if (cursorLayer_->name != name) {
        cursorLayer_->image = cursorSpriteImages_.at(f.spriteID);
        cursorLayer_->name = name;
    }
    cursorLayer_->hidden = false;
    const auto& sprite = cursorSpritesByID_.at(f.spriteID);
    const double k = currentLayout_->videoToTargetScale * currentCompositionParams_->cursorSize;
    const gfx::Rect& cf = currentLayout_->contentFrame;
    const double w = double(sprite.width), h = double(sprite.height);
    cursorLayer_->frame = {cf.minX() + cf.width * f.x - sprite.hotspotX * k,
                           cf.minY() + cf.height * (1 - f.y) - (h - sprite.hotspotY) * k, w * k, h * k};
}

// ---------------------------------------------------------------------------------------------
// The live zoom

void InlinePreviewView::resetZoomState(bool clearDefaultSprite) {
    smoothZoom_ = 1;
    if (clearDefaultSprite) defaultSpriteID_.reset();
    zoomHysteresis_.reset();
    if (currentLayout_) {
        const auto& cf = currentLayout_->contentFrame;
        smoothCenterX_ = cf.x + cf.width / 2;
        smoothCenterY_ = cf.y + cf.height / 2;
    } else {
        smoothCenterX_ = smoothCenterY_ = 0;
    }
    zoomIdentity_ = true;
}

void InlinePreviewView::updateZoom(const CursorSample& sample, bool snapFlag) {
    const double t = sample.time;
    constexpr double kStep = 1.0 / 60.0;
    double dt = kStep;
    bool snapping = false;
    if (lastZoomTime_ > t + 0.0001) {
        resetZoomState(false);
        snapping = snapFlag;
    } else if (snapFlag) {
        snapping = true;
    } else if (lastZoomTime_ > 0 && std::isfinite(t - lastZoomTime_)) {
        dt = std::clamp(t - lastZoomTime_, 1.0 / 240.0, 1.0 / 15.0);
    }
    lastZoomTime_ = t;

    if (!currentCompositionParams_ || !currentCompositionParams_->zoomEnabled || !currentLayout_) {
        zoomIdentity_ = true;
        return;
    }
    const auto& params = *currentCompositionParams_;
    if (!sample.frame || !(params.targetWidth > 0) || !(params.targetHeight > 0)) {
        zoomIdentity_ = true;
        return;
    }

    const gfx::Rect& cf = currentLayout_->contentFrame;
    const auto& f = *sample.frame;
    const double midX = cf.x + cf.width / 2, midY = cf.y + cf.height / 2;
    bool zoomOn = false;
    if (!usable(f)) {
        zoomHysteresis_.reset();
    } else if (params.zoomSegments) {
        zoomOn = segmentsContain(*params.zoomSegments, int64_t(std::trunc(t * 1000.0)));
    } else {
        const bool raw = defaultSpriteID_ && f.spriteID != *defaultSpriteID_;
        zoomOn = zoomHysteresis_.update(raw, t);
    }
    const double targetZoom = zoomOn ? params.zoomFactor : 1.0;
    const double targetX = zoomOn ? cf.minX() + f.x * cf.width : midX;
    const double targetY = zoomOn ? cf.minY() + (1 - f.y) * cf.height : midY;

    double alpha = snapping ? 1.0 : followAlpha(params.followStrength, dt, 60.0);
    if (!std::isfinite(alpha)) alpha = 0;
    alpha = std::clamp(alpha, 0.0, 1.0);
    smoothZoom_ += (targetZoom - smoothZoom_) * alpha;
    smoothCenterX_ += (targetX - smoothCenterX_) * alpha;
    smoothCenterY_ += (targetY - smoothCenterY_) * alpha;

    if (!didLogZoomSmootherProfile_) {
        didLogZoomSmootherProfile_ = true;
        NativeLogger::debug("ZoomSmoother", "Preview smoother configured",
                            {{"followStrength", limitedFollowStrength(params.followStrength)},
                             {"alpha", alpha},
                             {"fps", currentPreviewProfile_ ? currentPreviewProfile_->fps : params.fpsHint},
                             {"dt", limitedFollowStep(dt)}});
    }

    const double z = std::max(smoothZoom_, 0.0001);
    const double halfW = cf.width / (2 * z), halfH = cf.height / (2 * z);
    smoothCenterX_ = std::min(cf.maxX() - halfW, std::max(cf.minX() + halfW, smoothCenterX_));
    smoothCenterY_ = std::min(cf.maxY() - halfH, std::max(cf.minY() + halfH, smoothCenterY_));

    ++debugTick_;
    if (zoomParityDebugEnabled() && debugTick_ % 30 == 0)
        logZoomFollowSample("preview", t, smoothZoom_, smoothCenterX_, smoothCenterY_, targetZoom, targetX, targetY);
    zoomIdentity_ = false;
}

}  // namespace pelorin
