/*
 * Compares each pixel with the key colour in floating point and clears only the alpha byte of a
 * match, so its colour bytes survive.
 */
#include "Runner/Overlays/Camera/ChromaKey.h"

#include <cmath>

namespace pelorin {

void applyChromaKey(capture::CameraFrame& frame, KeyColor key, float strength) {
    // d < strength  <=>  d^2 < strength^2 (both non-negative); no key when strength <= 0.
    if (!(strength > 0)) return;
    const float s2 = strength * strength;
    const float kr = float(key.r), kg = float(key.g), kb = float(key.b);
    constexpr float k = 1.0f / 255.0f;
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* p = frame.row(y);
        for (int x = 0; x < frame.width; ++x, p += 4) {
            // Bytes are in B, G, R, A order. Against pure green at strength 0.4, a green of 200
            // gives 0.047 < 0.16 and is cleared.
            float db = p[0] * k - kb, dg = p[1] * k - kg, dr = p[2] * k - kr;
            if (dr * dr + dg * dg + db * db < s2) p[3] = 0;
        }
    }
}

}  // namespace pelorin
