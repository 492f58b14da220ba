/*
 * Polls a finished recording from the main queue while a second queue does the file reading.
 * attempt() posts a probe, the probe's findings return to judge(), and judge() either completes
 * the wait or goes through retryLater() back to attempt(). The attempt counter and start time are
 * touched on the main queue only, and the path does not change after start(), so no lock is
 * needed. The pending closures own the object.
 */
#include "Runner/Capture/Backends/MovieReadinessWait.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"

#include <cmath>
#include <filesystem>

namespace pelorin {

// What one attempt found in the file.
struct MovieReadinessWait::Probe {
    bool exists = false;
    int64_t size = 0;
    std::optional<FinishedMovie> movie;
};

void MovieReadinessWait::start(const char* category, std::shared_ptr<foundation::SerialQueue> probeQueue, std::string url,
                               std::weak_ptr<void> owner, Done done) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<MovieReadinessWait> wait(new MovieReadinessWait());
    wait->category_ = category;
    wait->probeQueue_ = std::move(probeQueue);
    wait->url_ = std::move(url);
    wait->owner_ = std::move(owner);
    wait->done_ = std::move(done);
    foundation::MainQueue::asyncAfter(kPause, [wait] {
        // The clock starts after the first pause, so kPause does not count against
        // kTimeoutSeconds. With instant probes, attempts at 0, 150, ... 2850 ms make about 20
        // before the limit.
        wait->started_ = std::chrono::steady_clock::now();
        wait->attempt();
    });
}

void MovieReadinessWait::attempt() {
    if (owner_.expired()) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (elapsed >= kTimeoutSeconds) {
        NativeLogger::warning(category_, "Asset readiness timeout", {{"attempts", attempts_}, {"timeout", kTimeoutSeconds}});
        return done_(std::nullopt);
    }
    ++attempts_;
    auto self = shared_from_this();
    probeQueue_->async([self] {
        auto probe = std::make_shared<Probe>();
        std::error_code ec;
        probe->exists = std::filesystem::exists(self->url_, ec);
        if (probe->exists) {
            const auto size = std::filesystem::file_size(self->url_, ec);
            // The file can vanish between the two calls; a failed size query counts as 0 bytes,
            // which judge() treats as too small and retries.
            probe->size = ec ? 0 : static_cast<int64_t>(size);
            if (probe->size >= kMinimumBytes) probe->movie = readFinishedMovie(self->url_);
        }
        foundation::MainQueue::async([self, probe] { self->judge(*probe); });
    });
}

void MovieReadinessWait::judge(const Probe& p) {
    // The owner may have gone while the probe ran, so the test made in attempt() is repeated
    // before any report.
    if (owner_.expired()) return;
    if (!p.exists) {
        NativeLogger::debug(category_, "File readiness check: file does not exist yet", {{"attempt", attempts_}, {"path", url_}});
        return retryLater();
    }
    if (p.size < kMinimumBytes) {
        NativeLogger::debug(category_, "File readiness check: file too small", {{"attempt", attempts_}, {"size", p.size}});
        return retryLater();
    }
    if (!p.movie) {
        const std::string error = "The file cannot be opened as a movie with a video track.";
        NativeLogger::warning(category_, "Asset loading error",
                              {{"attempt", attempts_}, {"error", error}, {"errorType", "MovieInfo"}, {"localizedDescription", error}});
        return retryLater();
    }
    const double duration = p.movie->track.durationSeconds;
    const bool playable = std::isfinite(duration) && duration > 0;
    NativeLogger::debug(category_, "File readiness check",
                        {{"attempt", attempts_}, {"size", p.size}, {"isPlayable", true}, {"duration", duration}, {"trackCount", 1}});
    if (!playable) return retryLater();
    NativeLogger::info(category_, "Asset is playable and ready", {{"attempts", attempts_}, {"size", p.size}, {"duration", duration}});
    done_(p.movie);
}

void MovieReadinessWait::retryLater() {
    auto self = shared_from_this();
    foundation::MainQueue::asyncAfter(kInterval, [self] { self->attempt(); });
}

}  // namespace pelorin
