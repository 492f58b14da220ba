#pragma once
// The native canvas that the UI embeds as "inline_preview_view": plays a finished recording
// with its edit settings applied live (letterbox canvas, background, rounded corners, the
// recorded cursor, zoom and the audio mix) and reports the preview's workflow and player
// events. Open, close and the player events live in InlinePreviewView.cpp, composition
// updates and the canvas in InlinePreviewViewComposition.cpp, the cursor and the live zoom in
// InlinePreviewViewCursor.cpp.
//
// Threads and ownership: every operation runs on the main thread. The view owns its player
// (which owns the decoding threads), its timers, its debounced work item and the background
// image and cursor queues; every handler and delayed task holds the view weakly (QPointer or the player
// session) and does nothing once the view is gone. Each open carries a token (a random UUID);
// asynchronous results of an older open are dropped.
//
// The "layers" of the canvas are plain fields (background, masked content frame, zoom
// transform, cursor sprite); committing them hands one canvas state to the player, whose
// compositor draws every picture with it at the preview profile's render size.
#include "Engine/EncodableValue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Foundation/WorkItem.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Media/CanvasFrameState.h"
#include "Frameworks/Media/Player.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Export/CompositionBuilder.h"
#include "Runner/Capture/Zoom/CursorFrameResolver.h"
#include "Runner/Capture/Zoom/ZoomFollowSmoother.h"
#include "Runner/Capture/Zoom/ZoomSegments.h"
#include "Runner/Preview/PreviewBackgroundImageCache.h"
#include "Runner/Preview/PreviewProfile.h"
#include "Runner/Preview/PreviewSlots.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class InlinePreviewView : public QWidget {
public:
    using Completion = std::function<void(bool success)>;

    // The creation arguments of the platform view are ignored.
    explicit InlinePreviewView(const engine::EncodableValue& creationArgs = {}, QWidget* parent = nullptr);
    ~InlinePreviewView() override;

    // Open, close and playback.
    void open(const std::string& path, const std::string& sessionId);
    void close(const std::string& reason);
    void teardown(const std::string& reason);
    void play();
    void pause();
    void seek(int64_t ms);
    void emitPlayerTick(double seconds);

    // Composition, audio and zoom segments.
    void updateComposition(const CompositionParams& params, const std::string& reason, bool immediate,
                           Completion completion);
    void updateAudioMixOnly(double gainDb, double volumePercent);
    void updateZoomSegmentsOnly(const std::vector<ZoomTimelineSegment>& segments);

    // What the host reads and writes.
    const std::optional<std::string>& currentSessionId() const { return currentSessionId_; }
    void setPlayerEventSink(PreviewEventSink sink) { playerEventSink_ = std::move(sink); }
    void setWorkflowEventSink(PreviewEventSink sink) { workflowEventSink_ = std::move(sink); }
    media::Player* player() const { return player_.get(); }
    bool isTornDown() const { return !player_; }

    // Read by tests and the benchmark.
    const std::optional<CompositionParams>& currentCompositionParams() const { return currentCompositionParams_; }
    const std::optional<PreviewCompositionResult>& currentLayout() const { return currentLayout_; }
    const std::optional<PreviewProfile>& currentPreviewProfile() const { return currentPreviewProfile_; }
    const std::optional<std::string>& currentVideoPath() const { return currentVideoPath_; }
    std::optional<QUuid> currentOpenToken() const { return currentOpenToken_; }
    const media::CanvasFrameState& canvasState() const { return canvasState_; }
    bool canvasVisible() const { return canvasOpacity_ > 0; }
    bool cursorLoaded() const { return cursorRecording_.has_value(); }
    double smoothZoom() const { return smoothZoom_; }
    int rebuildCount() const { return rebuildCount_; }

    // The token's text as events carry it: 36 characters, upper-case hexadecimal.
    static std::string tokenText(const QUuid& token);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Events.
    void emitLifecycleEvent(const std::string& type, const std::string& sessionId, const std::string& path,
                            const QUuid& token, const std::optional<std::string>& reason = std::nullopt,
                            const std::optional<std::string>& error = std::nullopt);
    void emitPlayerEvent(engine::EncodableMap event);

    // Player observation.
    void removePlayerObservers();
    void installPeriodicTimeObserver();
    void installItemObservers(const QUuid& token);
    void handleItemStatus(const QUuid& token);
    void handleLayerReady(const QUuid& token);
    void handlePlaybackReady(const QUuid& token);
    void emitPreviewReadyIfNeeded(const QUuid& token);
    void playerDidFinishPlaying();
    double playerTimeSeconds() const;

    // Composition and canvas.
    bool hasAsset() const;
    PreviewProfile profileFor(const CompositionParams& params) const;
    double backingScale(double fallback) const;
    bool needsRebuild(const CompositionParams& params, const PreviewProfile& profile) const;
    void scheduleDebouncedApply(const CompositionParams& params, const PreviewProfile& profile,
                                const std::string& reason, Completion completion);
    void runDebouncedApply(const std::optional<QUuid>& token, const CompositionParams& params,
                           const std::string& reason, Completion completion);
    void applyLightUpdate(CompositionParams from, const CompositionParams& to, const PreviewProfile& profile,
                          Completion completion);
    void applyComposition(const CompositionParams& params, const PreviewProfile& profile, const std::string& reason,
                          Completion completion);
    void applyAudioMix(double gainDb, double volumePercent);
    void layoutCanvas();
    void layoutMaskedContent(double pixelGrid);
    void refreshProfileIfNeeded();
    void updateBackground(const CompositionParams& params, const PreviewProfile& profile);
    void applyBackgroundImage(const std::optional<QUuid>& token, const std::string& path, gfx::Size size,
                              std::optional<QImage> image);
    void commitCanvas();

    // Cursor and live zoom.
    struct CursorSample {
        double time = 0;
        std::optional<CursorFrame> frame;
    };
    CursorSample sampleAt(double seconds);
    void refreshCursorAndZoom(double seconds, bool snap);
    // The cursor recording (sidecar or journal), read and decoded once on the cursor queue, with
    // its sprites made into images.
    struct LoadedCursor {
        CursorRecording recording;
        std::vector<CursorFrame> resolverFrames;
        std::map<int64_t, CursorSprite> sprites;
        std::map<int64_t, media::SharedImage> images;
        std::optional<int64_t> defaultSprite;
    };
    void loadCursorRecording(const std::string& path, const QUuid& token);
    void applyCursorRecording(const std::string& path, const QUuid& token, Result<LoadedCursor> loaded);
    void warnCursorMissing();
    void resetCursorState();
    void updateCursorLayer(const CursorSample& sample);
    void updateZoom(const CursorSample& sample, bool snap);
    void resetZoomState(bool clearDefaultSprite);
    void removeCursorLayer();

    // Player, observers and timers.
    std::unique_ptr<media::Player> player_;
    std::vector<int> timeObservers_;
    double tick_ = 1.0 / 60.0;
    const std::chrono::milliseconds compositionDebounceInterval_{100};
    std::shared_ptr<foundation::SerialQueue> backgroundImageQueue_;
    std::shared_ptr<foundation::SerialQueue> cursorQueue_;
    int openRetryCount_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastOpenRequestTime_;

    // The canvas layers.
    double canvasOpacity_ = 0;
    uint32_t backgroundArgb_ = 0xFF000000;
    std::optional<QImage> backgroundImage_;
    std::pair<qint64, media::SharedImage> backgroundCover_;  // the image drawn to cover the canvas
    gfx::Rect maskedFrame_;          // canvas points, y up
    double maskCornerRadius_ = 0;
    bool zoomIdentity_ = true;
    struct CursorLayer {
        std::string name;            // the sprite id shown
        media::SharedImage image;
        gfx::Rect frame;             // canvas points, y up
        bool hidden = true;
    };
    std::optional<CursorLayer> cursorLayer_;
    media::CanvasFrameState canvasState_;

    // Zoom smoothing.
    double smoothZoom_ = 1.0;
    double smoothCenterX_ = 0;
    double smoothCenterY_ = 0;
    std::optional<int64_t> defaultSpriteID_;
    ZoomHysteresis zoomHysteresis_;
    CursorFrameResolver cursorFrameResolver_;
    std::shared_ptr<PreviewBackgroundImageCache> previewBackgroundImageCache_;
    std::map<int64_t, CursorSprite> cursorSpritesByID_;
    std::map<int64_t, media::SharedImage> cursorSpriteImages_;
    PreviewEventSink playerEventSink_;
    PreviewEventSink workflowEventSink_;
    int64_t debugTick_ = 0;
    double lastZoomTime_ = 0;
    bool didLogZoomSmootherProfile_ = false;

    // The current open.
    std::optional<QUuid> currentOpenToken_;
    std::optional<std::string> currentSessionId_;
    bool hasEmittedReadyForCurrentToken_ = false;
    bool hasAppliedInitialCompositionForCurrentToken_ = false;
    bool isApplyingInitialCompositionForCurrentToken_ = false;
    std::optional<PreviewProfile> currentPreviewProfile_;
    foundation::WorkItem pendingCompositionWorkItem_;
    CompositionBuilder builder_;
    std::optional<CursorRecording> cursorRecording_;
    bool cursorLoadPending_ = false;
    std::optional<CompositionParams> currentCompositionParams_;
    std::optional<PreviewCompositionResult> currentLayout_;
    std::optional<CompositionParams> pendingCompositionParams_;
    std::optional<std::vector<ZoomTimelineSegment>> pendingZoomSegments_;
    std::optional<std::string> currentVideoPath_;
    int rebuildCount_ = 0;
};

}  // namespace pelorin
