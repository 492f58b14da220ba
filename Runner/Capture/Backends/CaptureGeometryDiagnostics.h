#pragma once
// CaptureGeometryDiagnostics: the compositing backend's geometry records. At the start: the size
// the content filter and source rectangle lead to expect (INFO "Geometry intent
// (filter/source/config)"), against the configured output size (INFO "Geometry (expected vs
// configured)", DEBUG "Stream Config"); at the end: the recorded movie against both (INFO
// "Geometry + bitrate (recorded vs expected)", "Geometry compare (recorded vs expected)").
// Logging only: the values are kept from one start to the end of its recording.
//
// Threads: main thread.
#include "Runner/Capture/Backends/CaptureDiagnostics.h"
#include "Runner/Capture/Backends/ScreenCaptureContent.h"

#include <optional>

namespace pelorin {

class CaptureGeometryDiagnostics {
public:
    struct PixelPair {
        double width = 0, height = 0;
    };

    explicit CaptureGeometryDiagnostics(const char* category) : category_(category) {}

    // Keeps the filter's scale and rectangles; INFO "Geometry intent (filter/source/config)".
    void logIntent(const ContentFilter& filter, const std::optional<gfx::Rect>& sourceRect);
    // Keeps the expected (unrounded) and configured sizes; INFO "Geometry (expected vs configured)",
    // then DEBUG "Stream Config".
    void logConfigured(const CaptureTarget& target, const StreamConfiguration& config);
    // INFO "Geometry + bitrate (recorded vs expected)", then the comparison.
    void logRecorded(const FinishedMovie& movie) const;
    // INFO "Geometry compare (recorded vs expected)": which way round the recorded size matches
    // the expected one, and the ratios; WARNING "Geometry compare skipped (no expectedPixels)"
    // before any start.
    void compareGeometry(double recordedWidth, double recordedHeight) const;

    // The base rectangle in points: the source rectangle, else the filter's content rectangle.
    const gfx::Rect& baseRectPoints() const { return baseRect_; }
    const std::optional<PixelPair>& expectedPixels() const { return expectedPixels_; }
    const std::optional<PixelPair>& configuredPixels() const { return configuredPixels_; }

private:
    const char* category_;
    double pointPixelScale_ = 1.0;
    gfx::Rect filterContentRect_;
    std::optional<gfx::Rect> sourceRect_;
    gfx::Rect baseRect_;
    bool scalesToFit_ = false;
    int captureResolution_ = 0;
    std::optional<PixelPair> expectedPixels_;
    std::optional<PixelPair> configuredPixels_;
};

}  // namespace pelorin
