#pragma once
// One V4L2 camera streaming through memory-mapped buffers.
//
// Threads and ownership: open() runs on the caller's thread and negotiates the mode: of the
// formats, sizes and frame intervals the camera advertises (YUYV, 32-bit RGB, 24-bit RGB or
// Motion-JPEG, at most 1280 x 720), the one CameraModeChoice.h picks, at least 30 frames a
// second where the camera can. start() spawns
// the capture thread ("camera.processing.queue"), which waits on the device, converts each
// frame to BGRA (mirrored when asked) and calls the frame handler on that thread; frames that
// arrive while the handler runs stay in the driver's queue and the oldest are overwritten by
// the driver (counted as drops in the log at stop). stop() wakes and joins the thread and
// turns streaming off; the destructor stops and unmaps the buffers and closes the node.
#include "Frameworks/Capture/CameraSystem.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::capture {

class MjpegDecoder;

class V4L2CameraStream : public CameraStream {
public:
    static Result<std::unique_ptr<V4L2CameraStream>> open(const std::string& path);
    ~V4L2CameraStream() override;

    void setFrameHandler(FrameHandler handler) override { handler_ = std::move(handler); }
    bool supportsMirroring() const override { return true; }
    void setMirrored(bool mirrored) override { mirrored_.store(mirrored); }
    Status start() override;
    void stop() override;

    uint32_t pixelFormat() const { return fourcc_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Buffer { void* data = nullptr; size_t length = 0; };
    V4L2CameraStream() = default;
    Status negotiateFormat();
    Status mapBuffers();
    void captureLoop();
    bool convert(const uint8_t* data, size_t bytes, CameraFrame& out);

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    uint32_t fourcc_ = 0;
    int width_ = 0, height_ = 0, bytesPerLine_ = 0;
    std::vector<Buffer> buffers_;
    std::unique_ptr<MjpegDecoder> mjpeg_;
    FrameHandler handler_;
    std::atomic<bool> mirrored_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
    uint64_t frames_ = 0, badFrames_ = 0;
};

// BGRA conversion of one camera format; mirrored flips each row. Exposed for tests.
void yuyvToBgra(const uint8_t* src, int srcStride, int width, int height, bool mirrored, CameraFrame& out);

}  // namespace pelorin::capture
