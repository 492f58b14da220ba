/*
 * Stands in for camera hardware behind the capture interfaces. The system lists the devices it was
 * given and, on each open, makes a stream with a copy of the current picture and settings; the
 * stream then sends a fresh copy about every 20 ms until stopped. Failures can be set for the open
 * or for the start, which come at different points of a show.
 */
#pragma once
// A camera system for tests on machines without a camera: devices by name, each stream sending
// a given picture from its own thread, as the V4L2 stream does, until stopped.
#include "Frameworks/Capture/CameraSystem.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelorin::test {

class SyntheticCameraStream : public capture::CameraStream {
public:
    SyntheticCameraStream(capture::CameraFrame picture, bool mirroring, std::optional<std::string> failStartWith = std::nullopt)
        : picture_(std::move(picture)), mirroring_(mirroring), failStartWith_(std::move(failStartWith)) {}
    // The thread uses the members, so it must be joined before they go; destroying a std::thread
    // that is still joinable also ends the program.
    ~SyntheticCameraStream() override { stop(); }

    // Set the handler before start: the sending thread reads it without a lock.
    void setFrameHandler(FrameHandler h) override { handler_ = std::move(h); }
    bool supportsMirroring() const override { return mirroring_; }
    void setMirrored(bool m) override { mirrored_.store(m); }
    Status start() override {
        if (failStartWith_) return capture::cameraError(capture::CameraErrorCode::streamFailed, *failStartWith_);
        running_.store(true);
        // A second start needs a stop first, since assigning to a joinable std::thread ends the
        // program.
        thread_ = std::thread([this] {
            while (running_.load()) {
                capture::CameraFrame f;
                {
                    // The lock covers just the copy, so setPicture can swap the picture while a
                    // handler is busy with its own frame.
                    std::lock_guard g(lock_);
                    f = picture_;
                }
                if (mirrored_.load()) mirror(f);
                if (handler_) handler_(std::move(f));
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        return okStatus();
    }
    void stop() override {
        running_.store(false);
        // Safe to repeat, as a joined thread is no longer joinable. It must not be called from the
        // frame handler, which would make the thread join itself.
        if (thread_.joinable()) thread_.join();
    }
    void setPicture(capture::CameraFrame f) {
        std::lock_guard g(lock_);
        picture_ = std::move(f);
    }
    bool mirrored() const { return mirrored_.load(); }
    std::atomic<int> sent{0};

private:
    static void mirror(capture::CameraFrame& f) {
        for (int y = 0; y < f.height; ++y) {
            // Pixels are four bytes, so each is swapped as one word; with an odd width such as 5,
            // columns 0-4 and 1-3 swap and column 2 stays.
            auto* row = reinterpret_cast<uint32_t*>(f.row(y));
            for (int a = 0, b = f.width - 1; a < b; ++a, --b) std::swap(row[a], row[b]);
        }
    }
    std::mutex lock_;
    capture::CameraFrame picture_;
    bool mirroring_;
    std::optional<std::string> failStartWith_;
    FrameHandler handler_;
    std::atomic<bool> mirrored_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class SyntheticCameraSystem : public capture::CameraSystem {
public:
    std::vector<capture::CameraDevice> cameras;
    capture::CameraFrame picture = capture::CameraFrame::filled(64, 48, 200, 100, 50);
    bool streamsMirror = true;
    std::optional<std::string> failOpenWith;   // makes openStream fail
    std::optional<std::string> failStartWith;  // opens, but the stream does not start
    // Counts streams handed out, including those whose start then fails.
    int opened = 0;
    // Not owned: the caller of openStream holds the stream, and this pointer dangles once it is
    // destroyed.
    SyntheticCameraStream* lastStream = nullptr;

    std::string nodeFolder = "/dev";  // where hot-plug is watched

    std::vector<capture::CameraDevice> devices() override { return cameras; }
    std::string deviceFolder() const override { return nodeFolder; }
    Result<std::unique_ptr<capture::CameraStream>> openStream(const capture::CameraDevice&) override {
        if (failOpenWith) return capture::cameraError(capture::CameraErrorCode::cannotOpen, *failOpenWith);
        ++opened;
        auto s = std::make_unique<SyntheticCameraStream>(picture, streamsMirror, failStartWith);
        lastStream = s.get();
        return std::unique_ptr<capture::CameraStream>(std::move(s));
    }
};

}  // namespace pelorin::test
