/*
 * Compares two sets of look and audio settings by value.
 */
#include "Runner/Capture/Export/CompositionParams.h"

namespace pelorin {

bool CompositionParams::operator==(const CompositionParams& o) const {
    // A field added to the struct must be added here too, or settings differing only in it compare
    // equal. For the optionals, none differs from a present but empty value.
    return targetWidth == o.targetWidth && targetHeight == o.targetHeight && padding == o.padding &&
           cornerRadius == o.cornerRadius && backgroundColor == o.backgroundColor &&
           backgroundImagePath == o.backgroundImagePath && cursorSize == o.cursorSize && showCursor == o.showCursor &&
           zoomEnabled == o.zoomEnabled && zoomFactor == o.zoomFactor && followStrength == o.followStrength &&
           fpsHint == o.fpsHint && fitMode == o.fitMode && audioGainDb == o.audioGainDb &&
           audioVolumePercent == o.audioVolumePercent && zoomSegments == o.zoomSegments;
}

}  // namespace pelorin
