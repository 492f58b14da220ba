/*
 * Logs a capture's geometry in steps and keeps the numbers that link them. logIntent stores the
 * scale and picks the base rectangle, logConfigured multiplies the two into the expected pixel
 * size and stores it beside the configured one, and logRecorded sets the finished track against
 * both, then hands its size to compareGeometry. The calls belong in that order, because the later
 * steps read members the earlier ones filled.
 */
#include "Runner/Capture/Backends/CaptureGeometryDiagnostics.h"

#include "Runner/Logging/LogFormat.h"
#include "Runner/Logging/NativeLogger.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
// The cast drops the fraction instead of rounding, so 1279.6 prints as 1279; the expected size is
// therefore put through std::round by the callers.
std::string pixelSizeText(double width, double height) {
    return std::to_string(static_cast<int64_t>(width)) + "x" + std::to_string(static_cast<int64_t>(height));
}
std::string rectTextOrNil(const std::optional<gfx::Rect>& r) { return r ? logRectText(*r) : std::string("nil"); }
}  // namespace

// Must run before logConfigured, which takes its expected size from the base rectangle and scale
// set here. With a 1440 x 900 content rectangle, scale 2 and no source rectangle, expected_px
// reads 2880x1800; a 400 x 300 source rectangle makes it 800x600.
void CaptureGeometryDiagnostics::logIntent(const ContentFilter& filter, const std::optional<gfx::Rect>& sourceRect) {
    pointPixelScale_ = filter.pointPixelScale;
    filterContentRect_ = filter.contentRect;
    sourceRect_ = sourceRect;
    baseRect_ = sourceRect ? *sourceRect : filter.contentRect;
    NativeLogger::info(category_, "Geometry intent (filter/source/config)",
                       {{"pointPixelScale", pointPixelScale_},
                        {"filter.contentRect_pts", logRectText(filterContentRect_)},
                        {"sourceRect_pts", rectTextOrNil(sourceRect_)},
                        {"expected_px", pixelSizeText(std::round(baseRect_.width * pointPixelScale_),
                                                 std::round(baseRect_.height * pointPixelScale_))}});
}

void CaptureGeometryDiagnostics::logConfigured(const CaptureTarget& target, const StreamConfiguration& config) {
    // Kept unrounded so that the ratios in compareGeometry carry no rounding error: 100.5 points
    // at scale 1.5 is stored as 150.75, while the size texts print 151.
    expectedPixels_ = PixelPair{baseRect_.width * pointPixelScale_, baseRect_.height * pointPixelScale_};
    configuredPixels_ = PixelPair{double(config.width), double(config.height)};
    scalesToFit_ = config.scalesToFit;
    captureResolution_ = config.captureResolution;
    NativeLogger::info(category_, "Geometry (expected vs configured)",
                       {{"mode", caseName(target.mode)},
                        {"displayID", static_cast<int64_t>(target.displayID)},
                        {"filter.contentRect_points", logRectText(filterContentRect_)},
                        {"sourceRect_points", rectTextOrNil(sourceRect_)},
                        {"baseRect_points", logRectText(baseRect_)},
                        {"pointPixelScale", pointPixelScale_},
                        {"expectedPxW", expectedPixels_->width},
                        {"expectedPxH", expectedPixels_->height},
                        {"configuredPxW", configuredPixels_->width},
                        {"configuredPxH", configuredPixels_->height},
                        {"scalesToFit", scalesToFit_},
                        {"captureResolution", captureResolution_}});
    NativeLogger::debug(category_, "Stream Config",
                        {{"mode", caseName(target.mode)},
                         {"displayID", static_cast<int64_t>(target.displayID)},
                         {"hasWindowID", target.windowID.has_value()},
                         {"hasSourceRect", sourceRect_.has_value()},
                         {"targetW", config.width},
                         {"targetH", config.height}});
}

void CaptureGeometryDiagnostics::logRecorded(const FinishedMovie& movie) const {
    const double recordedW = std::abs(double(movie.track.width)), recordedH = std::abs(double(movie.track.height));
    // The floor keeps the bitrate division finite for an empty movie: 1000 bytes over a duration
    // of 0 gives 8000000 bps. duration_s logs this raised value too.
    const double duration = std::max(movie.track.durationSeconds, 0.001);
    const PixelPair configured = configuredPixels_.value_or(PixelPair{});
    NativeLogger::info(category_, "Geometry + bitrate (recorded vs expected)",
                       {{"recorded", pixelSizeText(recordedW, recordedH)},
                        {"expected", pixelSizeText(std::round(baseRect_.width * pointPixelScale_),
                                              std::round(baseRect_.height * pointPixelScale_))},
                        {"configured", pixelSizeText(configured.width, configured.height)},
                        {"estimatedDataRate_track_bps", movie.track.estimatedDataRate},
                        {"bitrate_from_file_bps", 8.0 * double(movie.fileBytes) / duration},
                        {"file_bytes", movie.fileBytes},
                        {"duration_s", duration}});
    compareGeometry(recordedW, recordedH);
}

void CaptureGeometryDiagnostics::compareGeometry(double rw, double rh) const {
    // Written as !(x > 0) so that NaN is refused along with zero and negative sides; both sides
    // are divisors below.
    if (!expectedPixels_ || !(expectedPixels_->width > 0) || !(expectedPixels_->height > 0)) {
        NativeLogger::warning(category_, "Geometry compare skipped (no expectedPixels)");
        return;
    }
    const double ew = expectedPixels_->width, eh = expectedPixels_->height;
    // Each sum adds the relative errors of the two sides, once as recorded and once with the sides
    // exchanged. Expected 1920 x 1080 and recorded 1080 x 1920 give direct 0.4375 + 0.778 = 1.215
    // and swapped 0, so the match is swapped.
    const double direct = std::abs(rw / ew - 1) + std::abs(rh / eh - 1);
    const double swapped = std::abs(rh / ew - 1) + std::abs(rw / eh - 1);
    // A tie, as with a square expected size, counts as direct.
    const bool isDirect = direct <= swapped;
    // -1 stands for no configured size. The divisor is at least 1, so a configured side of 0
    // yields the recorded side itself. These ratios are not turned round when the match is
    // swapped.
    const double toConfiguredW = configuredPixels_ ? rw / std::max(1.0, configuredPixels_->width) : -1;
    const double toConfiguredH = configuredPixels_ ? rh / std::max(1.0, configuredPixels_->height) : -1;
    NativeLogger::info(category_, "Geometry compare (recorded vs expected)",
                       {{"recordedW", rw},
                        {"recordedH", rh},
                        {"expectedW", ew},
                        {"expectedH", eh},
                        {"bestMatch", isDirect ? "direct" : "swapped"},
                        {"ratioRecordedToExpectedW", isDirect ? rw / ew : rw / eh},
                        {"ratioRecordedToExpectedH", isDirect ? rh / eh : rh / ew},
                        {"ratioRecordedToConfiguredW", toConfiguredW},
                        {"ratioRecordedToConfiguredH", toConfiguredH}});
}

}  // namespace pelorin
