#pragma once
// RecordingReports: how a capture backend delivers its two reports. One recording at a time:
// begin() refuses a start while another recording starts, runs or stops (a WARNING "Start
// ignored: this backend is already recording", then onFinished with no URL and RECORDING_ERROR
// "A recording is already running." on the main queue). started() calls onStarted at most once
// per recording; finished() calls onFinished once and ends the recording.
//
// Threads and ownership: main thread only. Owned by its backend; the refusal posted to the main
// queue holds it weakly, so nothing is reported once the backend is gone.
#include "Runner/Capture/CaptureTypes.h"

#include <memory>
#include <optional>
#include <string>

namespace pelorin {

class RecordingReports {
public:
    RecordingReports(CaptureBackend& backend, const char* logCategory);
    RecordingReports(const RecordingReports&) = delete;
    RecordingReports& operator=(const RecordingReports&) = delete;

    // True when a new recording begins; false (and the refusal reported) while one is under way.
    bool begin();
    // From begin() until finished().
    bool active() const { return active_; }
    void started(const std::string& url);
    void finished(const std::optional<std::string>& url, const std::optional<engine::ChannelError>& error);

private:
    CaptureBackend& backend_;
    const char* category_;
    std::shared_ptr<RecordingReports*> self_;
    bool active_ = false;
    bool startReported_ = false;
};

}  // namespace pelorin
