// CompositingCaptureBackend: the stop, the wait for a playable movie, the finish and the
// stream's errors.
#include "Runner/Capture/Backends/CompositingCaptureBackend.h"

#include "Frameworks/Capture/ScreenCaptureStream.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Capture/Backends/CaptureDiagnostics.h"
#include "Runner/Capture/Backends/MovieReadinessWait.h"
#include "Runner/Capture/Cursor/CursorRecorder.h"
#include "Runner/Capture/Cursor/CursorSidecar.h"
#include "Runner/Logging/NativeLogger.h"

#include <filesystem>

namespace pelorin {

// Brings a recording to its final report. A stop is queued to stopSequence(), which ends the
// stream; streamStopped() then chooses the failure to report and pauses for 500 ms, the cursor
// sidecar is written, and a movie without a failure is waited for until it is playable.
// finishRecording() clears the state and reports. An error of the running stream takes the same
// road: handleStreamError() keeps it in streamError_ and calls stop(). The movie's path travels
// along as a copy in the continuations, because resetCaptureState() empties recordingURL_ before
// the report.
void CompositingCaptureBackend::stop() {
    followingWindow_.reset();
    std::weak_ptr<Token> weak = token_;
    foundation::MainQueue::async([weak] {
        if (auto t = weak.lock()) t->backend->stopSequence();
    });
}

// Two quick stops both arrive here: the first sets stopRequested_ and the second returns at that
// check. Without a stream, reports_.active() tells a start in progress, whose stop startStream()
// replays, from no recording at all.
void CompositingCaptureBackend::stopSequence() {
    if (!stream_) {
        if (reports_.active()) {  // still starting: stopped once the stream exists
            stopWhileStarting_ = true;
            return;
        }
        NativeLogger::warning(kLogCategory, "Stop called but stream=nil");
        return;
    }
    if (stopRequested_) return;  // already stopping
    const std::optional<std::string> url = recordingURL_;
    NativeLogger::info(kLogCategory, "Stop requested",
                       {{"out", url.value_or("nil")}, {"cursor", url ? CursorSidecar::sidecarPath(*url) : std::string("nil")}});
    // Set before the stream is told to stop: from now on handleStreamError() ignores errors, a
    // start still completing is not confirmed, and the destructor does not stop the stream a
    // second time.
    stopRequested_ = true;
    smoothedMicLevelLinear_ = 0;
    lastMicLevelEmitAt_ = 0;
    NativeLogger::debug(kLogCategory, "Stopping stream capture...");
    // When the backend is gone by the time the movie is finished, the sidecar is written all the same.
    std::weak_ptr<Token> weak = token_;
    auto cursor = cursorRecorder_;
    auto stopped = sameRecording([url](CompositingCaptureBackend& self, const std::optional<Error>& error,
                                       const capture::VideoRecordingStats& stats) { self.streamStopped(url, error, stats); });
    stream_->stopCapture([weak, cursor, url, stopped](const std::optional<Error>& error, const capture::VideoRecordingStats& stats) {
        // Checked first, because `stopped` does nothing without a backend and the sidecar would
        // then never be written.
        if (weak.expired()) {
            if (url) cursor->stop(CursorSidecar::sidecarPath(*url), {});
            return;
        }
        stopped(error, stats);
    });
}

// Sorts the outcome. A stop error without one encoded frame is reported with no movie; anything
// else goes on to the flush pause, carrying its failure if there is one.
void CompositingCaptureBackend::streamStopped(const std::optional<std::string>& url, const std::optional<Error>& error,
                                              const capture::VideoRecordingStats& stats) {
    lastStats_ = stats;
    NativeLogger::info(kLogCategory, "Capture statistics", captureStatisticsContext(stats));
    // An error from the running stream came first and is the cause, so it takes precedence over
    // the stop's own error.
    std::optional<engine::ChannelError> failure = streamError_;
    if (error && !failure) failure = recordingFailure(*error);
    // With a stop error and framesEncoded at 0 there is no movie to hand on, so the report has no
    // URL. With 120 frames encoded, the partial movie is finished and reported with the error. An
    // earlier streamError_ also takes that second path, even at 0 frames.
    if (error && stats.framesEncoded == 0 && !streamError_) {
        NativeLogger::warning(kLogCategory, "Stop failed", {{"error", error->description}});
        stream_.reset();
        // Empties recordingURL_; the steps below use the `url` handed in.
        resetCaptureState();
        if (!url) return reports_.finished(std::nullopt, failure);
        // The cursor recorder stops sampling and writes its sidecar before the failure is reported.
        return cursorRecorder_->stop(CursorSidecar::sidecarPath(*url), sameRecording([failure](CompositingCaptureBackend& self) {
                                         self.reports_.finished(std::nullopt, failure);
                                     }));
    }
    NativeLogger::debug(kLogCategory, "Stream stopped, waiting for file flush...");
    std::weak_ptr<Token> weak = token_;
    auto cursor = cursorRecorder_;
    auto flushed = sameRecording([url, failure](CompositingCaptureBackend& self) {
        NativeLogger::debug(kLogCategory, "Recording output removed");
        // Kept until the pause is over, so a stop() during the pause meets stopRequested_ and
        // returns.
        self.stream_.reset();
        NativeLogger::debug(kLogCategory, "Stream cleanup complete");
        self.finishAfterStop(url, failure);
    });
    // The backend may be destroyed during the pause. The job therefore holds the cursor recorder
    // and the path itself and can still write the sidecar.
    foundation::MainQueue::asyncAfter(kStopFlushPause, [weak, cursor, url, flushed] {
        if (weak.expired()) {
            if (url) cursor->stop(CursorSidecar::sidecarPath(*url), {});
            return;
        }
        flushed();
    });
}

// The movie is finalized only when the sidecar's completion has come, so the final report follows
// both. Without a URL there is no sidecar path, and that step is left out.
void CompositingCaptureBackend::finishAfterStop(const std::optional<std::string>& url,
                                                const std::optional<engine::ChannelError>& error) {
    if (!url) return finalizeRecording(std::nullopt, error);
    cursorRecorder_->stop(CursorSidecar::sidecarPath(*url),
                          sameRecording([url, error](CompositingCaptureBackend& self) { self.finalizeRecording(url, error); }));
}

void CompositingCaptureBackend::finalizeRecording(const std::optional<std::string>& url,
                                                  const std::optional<engine::ChannelError>& error) {
    if (!url) {
        NativeLogger::warning(kLogCategory, "No URL to finalize");
        return finishRecording(std::nullopt, std::nullopt, error);
    }
    // A failed movie is left as it is: the facade cuts it back and reads it, once.
    if (error) return finishRecording(url, std::nullopt, error);
    NativeLogger::debug(kLogCategory, "Waiting for file readiness", {{"path", *url}});
    // Gets the movie once it is playable, or nothing when the wait has run out. In both cases the
    // recording is finished, so the wait cannot leave it without a report.
    auto ready = sameRecording([url, error](CompositingCaptureBackend& self, const std::optional<FinishedMovie>& movie) {
        if (movie) {
            NativeLogger::info(kLogCategory, "File is ready and playable", {{"path", *url}});
            return self.finishRecording(url, movie, error);
        }
        NativeLogger::log("ERROR", kLogCategory, "File failed readiness check after timeout", {{"path", *url}});
        std::error_code ec;
        // The size is for the log only. The error_code overload does not throw when the file is
        // missing; `ec` is set and the line is skipped.
        const auto size = std::filesystem::file_size(*url, ec);
        if (!ec)
            NativeLogger::log("ERROR", kLogCategory, "File exists but not playable", {{"size", static_cast<int64_t>(size)}, {"path", *url}});
        // Not playable is a failure, reported with what exists.
        self.finishRecording(url, std::nullopt,
                             error ? error : engine::ChannelError{"RECORDING_ERROR", "The recorded movie did not become playable.", {}});
    });
    MovieReadinessWait::start(kLogCategory, probeQueue_, *url, token_, ready);
}

// The last step of a stop. `url` and `error` may both be set: a partial movie is reported together
// with its failure. The state is cleared before the report goes out.
void CompositingCaptureBackend::finishRecording(const std::optional<std::string>& url, const std::optional<FinishedMovie>& movie,
                                                const std::optional<engine::ChannelError>& error) {
    if (movie) {
        logFinalTrackInfo(kLogCategory, *movie);
        geometry_.logRecorded(*movie);
    } else if (url && !error) {
        NativeLogger::warning(kLogCategory, "No video track found", {{"url", *url}});
    }
    NativeLogger::info(kLogCategory, "Finished", {{"url", url.value_or("nil")}});
    resetCaptureState();
    reports_.finished(url, error);
}

// Turns an error of the running stream into an ordinary stop, so the partial movie goes through
// the same finish as a complete one.
void CompositingCaptureBackend::handleStreamError(const Error& error) {
    NativeLogger::debug(kLogCategory, "Stream didStopWithError",
                        {{"error", error.description}, {"code", int64_t(error.code)}, {"domain", error.domain},
                         {"stopRequested", stopRequested_}});
    if (stopRequested_) {
        NativeLogger::warning(kLogCategory, "Unexpected error during stop, ignoring", {{"error", error.description}});
        return;
    }
    // A warning: the facade tells the failure, once, when the recording has finished.
    NativeLogger::warning(kLogCategory, "Stream stopped with error during active recording", {{"error", error.description}});
    // The partial movie and its cursor sidecar are finished and reported with the error.
    streamError_ = recordingFailure(error);
    stop();
}

// Does nothing when no stream exists.
void CompositingCaptureBackend::simulateStreamFailure() {
    if (stream_) stream_->simulateFailure(Error{"ScreenCaptureStream", 9, "The stream stopped (simulated)."});
}

}  // namespace pelorin
