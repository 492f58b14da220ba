#pragma once
// ExportTrace: the one tracing transaction of an export ("recording.export", operation
// "video.export") with its tags and data, and the child span around the native call.
// Threads and ownership: UI thread; holds the transaction and span until finish() forgets them.
#include "App/app/infrastructure/observability/capture_diagnostics.h"
#include "Frameworks/CrashReport/CrashReportClient.h"

#include <memory>
#include <string>

namespace pelorin::app {

// What an export is tagged with.
struct ExportTraceFacts {
    std::string layout;
    std::string resolution;
    std::string format;
    std::string codec;
    std::string bitrate;
    double audioGainDb = 0;
    double audioVolumePercent = 100;
    bool autoNormalize = false;
    double targetLoudnessDbfs = -16;
    CaptureDiagnostics diagnostics;
};

class ExportTrace {
public:
    void start(crashreport::CrashReportClient& client, const ExportTraceFacts& facts);
    // The span around the native "exportVideo" call.
    void startNativeCallSpan();
    // Finishes the child span, then the transaction, each with `status`, and forgets both.
    void finish(crashreport::SpanStatus status);

    const std::shared_ptr<crashreport::Transaction>& transaction() const { return transaction_; }
    const std::shared_ptr<crashreport::Span>& childSpan() const { return childSpan_; }

private:
    std::shared_ptr<crashreport::Transaction> transaction_;
    std::shared_ptr<crashreport::Span> childSpan_;
};

}  // namespace pelorin::app
