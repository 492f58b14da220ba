#include "Frameworks/Media/ExportMemoryPlan.h"

#include <algorithm>

namespace pelorin::media {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kSessionBudget = 256 * kMiB;
constexpr double kDecoderBudget = 160 * kMiB;
constexpr double kEncoderBudget = 512 * kMiB;
// What one frame in flight costs inside the encoder, in 4:2:0 frames of the canvas (padded
// planes, half-pel planes, lookahead analysis; measured at 4K with the veryfast presets).
constexpr double kHevcFrameCost = 12;
constexpr double kH264FrameCost = 6;
// About the frames the presets keep in flight (threads, lookahead, B-frames); an encoder whose
// budget holds fewer is held to fewer.
constexpr int kEncoderPresetFrames = 14;

int clampInt(double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); }

}  // namespace

ExportMemoryPlan planExportMemory(const ExportPictureSizes& s, int cores, int composeThreads) {
    const double sourcePixels = std::max(1.0, double(s.sourceWidth) * s.sourceHeight);
    const double canvasPixels = std::max(1.0, double(s.canvasWidth) * s.canvasHeight);
    const double source = sourcePixels * (s.yuv ? 1.5 : 4.0);
    // An encoder frame, plus the RGBA canvas each GIF compose thread draws on.
    const double canvas = canvasPixels * 1.5 + (s.yuv ? 0.0 : canvasPixels * 4.0);

    ExportMemoryPlan plan;
    // The budget counted in (source picture, canvas frame) pairs: a third for the compose
    // threads (one pair each), a third for the queue (pictures), a third for the reorder window
    // (frames; spare frames waiting to be drawn again are held to the window too).
    const double pairs = kSessionBudget / (source + canvas);
    plan.composeThreads = composeThreads > 0 ? composeThreads : clampInt(pairs / 3, 1, std::clamp(cores, 1, 8));
    plan.queuedPictures = size_t(clampInt(pairs / 3, 1, plan.composeThreads));
    plan.reorderWindow = clampInt(pairs / 3, 1, plan.composeThreads + 2);
    plan.sessionBytes = plan.composeThreads * (source + canvas) + double(plan.queuedPictures) * source +
                        2.0 * double(plan.reorderWindow) * canvas;

    plan.decoderThreads = clampInt(kDecoderBudget / (sourcePixels * 1.5), 1, 4);  // decoded as 4:2:0

    if (s.yuv) {
        const double cost = (s.hevc ? kHevcFrameCost : kH264FrameCost) * canvasPixels * 1.5;
        const int frames = std::max(1, int(kEncoderBudget / cost));
        if (frames < kEncoderPresetFrames) {
            // H.264: one frame at a time, its slices on every core; HEVC: up to two frames at
            // once (its rows run in parallel within each).
            plan.encoderThreads = s.hevc ? clampInt(frames - 1, 1, 2) : 1;
            plan.encoderBFrames = clampInt((frames - 2) / 2.0, 0, 3);
            plan.encoderLookahead = clampInt(frames - 1 - plan.encoderBFrames, plan.encoderBFrames + 1, 15);
        }
    }
    return plan;
}

}  // namespace pelorin::media
