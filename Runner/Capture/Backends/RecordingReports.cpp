/*
 * Gates a backend's callbacks with two flags, so late or repeated calls to started() and
 * finished() fall through without a report.
 */
#include "Runner/Capture/Backends/RecordingReports.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"

namespace pelorin {

RecordingReports::RecordingReports(CaptureBackend& backend, const char* logCategory)
    : backend_(backend), category_(logCategory), self_(std::make_shared<RecordingReports*>(this)) {}

bool RecordingReports::begin() {
    if (!active_) {
        active_ = true;
        startReported_ = false;
        return true;
    }
    // A refusal leaves both flags alone, so the recording under way still gets its own reports.
    // Posting it lets the caller's start() return before onFinished runs.
    NativeLogger::warning(category_, "Start ignored: this backend is already recording");
    std::weak_ptr<RecordingReports*> weak = self_;
    foundation::MainQueue::async([weak] {
        auto self = weak.lock();
        if (self && (*self)->backend_.onFinished)
            (*self)->backend_.onFinished(std::nullopt, engine::ChannelError{"RECORDING_ERROR", "A recording is already running.", {}});
    });
    return false;
}

void RecordingReports::started(const std::string& url) {
    if (!active_ || startReported_) return;
    startReported_ = true;
    if (backend_.onStarted) backend_.onStarted(url);
}

void RecordingReports::finished(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error) {
    if (!active_) return;
    // The flags are cleared before the callback, so an onFinished handler can call begin() for the
    // next recording at once.
    active_ = false;
    startReported_ = false;
    if (backend_.onFinished) backend_.onFinished(url, error);
}

}  // namespace pelorin
