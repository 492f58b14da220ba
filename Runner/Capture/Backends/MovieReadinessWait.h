#pragma once
// MovieReadinessWait: waits until a just-finished movie file opens as a playable movie. After a
// 200 ms pause it tries every 150 ms: the file must exist, hold at least 1000 bytes and have a
// video track with a positive, finite duration. The time-out (3.0 s) is tested before each
// attempt, so an attempt that has begun finishes. Each attempt is logged (DEBUG "File readiness
// check: file does not exist yet", "File readiness check: file too small", WARNING "Asset loading
// error", DEBUG "File readiness check"), then INFO "Asset is playable and ready" or WARNING
// "Asset readiness timeout".
//
// Threads and ownership: started and completed on the main thread; each attempt reads the file
// on the given probe queue and the pauses are main-queue timers, so the main thread never
// blocks. The wait keeps itself alive until it ends; it holds its owner weakly and ends without
// calling back once the owner is gone.
#include "Frameworks/Foundation/SerialQueue.h"
#include "Runner/Capture/Backends/CaptureDiagnostics.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

class MovieReadinessWait : public std::enable_shared_from_this<MovieReadinessWait> {
public:
    static constexpr std::chrono::milliseconds kPause{200};
    static constexpr std::chrono::milliseconds kInterval{150};
    static constexpr double kTimeoutSeconds = 3.0;
    static constexpr int64_t kMinimumBytes = 1000;

    // The movie when it became playable, none at the time-out.
    using Done = std::function<void(const std::optional<FinishedMovie>& movie)>;

    static void start(const char* category, std::shared_ptr<foundation::SerialQueue> probeQueue, std::string url,
                      std::weak_ptr<void> owner, Done done);

private:
    struct Probe;
    MovieReadinessWait() = default;
    void attempt();
    void judge(const Probe& probe);
    void retryLater();

    const char* category_ = "";
    std::shared_ptr<foundation::SerialQueue> probeQueue_;
    std::string url_;
    std::weak_ptr<void> owner_;
    Done done_;
    std::chrono::steady_clock::time_point started_;
    int attempts_ = 0;
};

}  // namespace pelorin
