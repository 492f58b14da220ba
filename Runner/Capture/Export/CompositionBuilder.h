#pragma once
// Turns one recording and the user's layout choices into a video composition: the canvas, the
// video scaled into it (fit or fill) and centred, the background colour or image, the rounded
// mask, and for the export the cursor overlay and zoom keyframes worked out from the cursor
// sidecar. The preview gets only the video content at its render scale (it draws the canvas
// itself). Also builds the audio mix (volume and gain of all audio tracks).
//
// Threads and ownership: stateless; any instance gives the same results and concurrent calls
// on different arguments do not interfere. The composition returned is read-only afterwards,
// so its frameState() is safe from the export's compose threads.
#include "Frameworks/Graphics/Geometry.h"
#include "Frameworks/Media/CanvasFrameState.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Capture/Export/AudioGainTap.h"
#include "Runner/Capture/Export/CompositionParams.h"
#include "Runner/Capture/Export/CursorOverlayTrack.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// What the preview's profile tells the builder: its render scale and frame rate.
struct PreviewRenderHints {
    double renderScale = 1;
    int32_t fps = 30;
};

struct VideoComposition {
    gfx::Size renderSize;
    double frameRate = 60;        // frames per second (1 when the hint is below 2)
    double duration = 0;          // the asset's, seconds
    gfx::Size videoSize;          // the track's displayed size
    bool hasLayerTree = false;    // background, mask and overlay are drawn
    media::CanvasFrameState baseState;              // canvas, background, content, mask
    std::shared_ptr<const CursorOverlayTrack> overlay;  // export only; none: no cursor, no zoom

    // The full state of the frame shown at `time` seconds.
    media::CanvasFrameState frameState(double time) const;
};

struct PreviewCompositionResult {
    VideoComposition composition;
    gfx::Rect contentFrame;       // canvas pixels
    double videoToTargetScale = 1;
    gfx::Size renderSize;
};

// The audio changes of a mix: one volume for every track and, when the gain is above 0 dB, a
// gain tap. The export mixes all tracks into one stream, so one tap serves the mix (volume and
// gain are linear, so this equals a tap on each track).
struct AudioMix {
    int trackCount = 0;
    double volume = 1;              // 0..1
    double gainDb = 0;              // 0..24
    float gainLinear = 1;
    bool needsVolumeMix = false;
    bool needsGainTap = false;
    std::shared_ptr<AudioGainTap> tap;  // when needsGainTap

    // Applies volume and gain to a block of interleaved float samples.
    void process(float* interleaved, int frames, int channels) const;
};

class CompositionBuilder {
public:
    // For export: the full canvas with background, mask, cursor and zoom (cursor data absent
    // when the sidecar is missing or unreadable). For the preview (forExport false): only the
    // content at the hints' render scale; no result without hints. No result without a video track.
    std::optional<PreviewCompositionResult> buildPreview(const media::MediaAssetInfo& asset, const CompositionParams& params,
                                                         const std::vector<CursorSprite>* sprites,
                                                         const std::vector<CursorFrame>* frames,
                                                         std::optional<PreviewRenderHints> profile, bool forExport) const;

    // The cursor keyframes and the export's zoom (3.102); logs its records.
    std::shared_ptr<CursorOverlayTrack> buildCursorOverlay(const std::vector<CursorSprite>& sprites,
                                                           const std::vector<CursorFrame>& frames,
                                                           const CompositionParams& params, double duration,
                                                           const gfx::Rect& contentFrame, double videoToTargetScale) const;

    // None when there is no track or nothing to change.
    std::optional<AudioMix> buildAudioMix(int audioTrackCount, double volumePercent, double gainDb) const;
};

// 0xAARRGGBB of a background colour value (a value below 0x1000000, also a negative one, is opaque).
uint32_t canvasColour(int64_t value);

}  // namespace pelorin
