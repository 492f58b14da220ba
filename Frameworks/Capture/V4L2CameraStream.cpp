/*
 * Reads pictures from a V4L2 camera through driver buffers mapped into memory and hands them on as
 * BGRA frames. Opening settles the format, then maps the buffers, then makes the wake-up pipe;
 * starting queues every buffer and launches the capture thread. That thread waits for a filled
 * buffer, converts it, gives it back to the driver and only then calls the handler. Stopping wakes
 * the thread through the pipe and joins it before the driver's stream is switched off.
 */
#include "Frameworks/Capture/V4L2CameraStream.h"

#include "Frameworks/Capture/CameraModeChoice.h"
#include "Frameworks/Capture/MjpegDecoder.h"

#include <QDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace pelorin::capture {

namespace {

constexpr int kBufferCount = 4;

// Repeats calls interrupted by a signal. Other failures, EAGAIN included, reach the caller with
// errno intact.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Reads errno, so it belongs directly after the failed call.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Formats we read, best first.
constexpr uint32_t kPreferred[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_BGR32,
                                   V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_MJPEG};

inline uint8_t clamp8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void putBgra(uint8_t* d, int r, int g, int b) {
    d[0] = clamp8(b), d[1] = clamp8(g), d[2] = clamp8(r), d[3] = 255;
}

// The size of a stepwise range closest to the cap from below.
uint32_t stepTowards(uint32_t cap, uint32_t min, uint32_t max, uint32_t step) {
    // The inner max keeps std::clamp's bounds in order when a driver reports max below min. A
    // minimum above the cap wins over the cap.
    uint32_t v = std::clamp(cap, min, std::max(min, max));
    // Rounds down onto the grid that starts at min: cap 1000, min 100 and step 64 give 900 / 64 =
    // 14 steps, so 996.
    if (step > 1) v = min + (v - min) / step * step;
    return v;
}

// Intervals are seconds per frame, so the smallest one is the fastest rate. The list ends at the
// first failing call, and is empty for a driver that lists no intervals.
std::vector<FrameInterval> frameIntervals(int fd, uint32_t fourcc, uint32_t width, uint32_t height) {
    std::vector<FrameInterval> out;
    v4l2_frmivalenum iv{};
    iv.pixel_format = fourcc;
    iv.width = width;
    iv.height = height;
    while (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0) {
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            out.push_back({iv.discrete.numerator, iv.discrete.denominator});
        } else {
            // A range: its fastest end, and 1/30 when the range holds it.
            const auto& sw = iv.stepwise;
            out.push_back({sw.min.numerator, sw.min.denominator});
            // For a range from 1/60 to 1/5 s these come to 5 and 60 fps, so 1/30 is added. The
            // checks for 0 avoid a division by zero.
            const double slowest = sw.max.numerator == 0 ? 0 : double(sw.max.denominator) / sw.max.numerator;
            const double fastestFps = sw.min.numerator == 0 ? 0 : double(sw.min.denominator) / sw.min.numerator;
            if (fastestFps >= 30 && slowest <= 30) out.push_back({1, 30});
            // A range is described by a single entry, so there is no next index to ask for.
            break;
        }
        ++iv.index;
    }
    return out;
}

// Every mode the camera advertises in the formats it lists. A format without a size list
// stands for one mode at the cap, which the driver adjusts.
std::vector<CameraMode> advertisedModes(int fd) {
    std::vector<CameraMode> modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const uint32_t fourcc = desc.pixelformat;
        v4l2_frmsizeenum fs{};
        fs.pixel_format = fourcc;
        bool listed = false;
        while (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0) {
            listed = true;
            uint32_t w, h;
            if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                w = fs.discrete.width, h = fs.discrete.height;
            } else {
                const auto& sw = fs.stepwise;
                w = stepTowards(kCameraMaxWidth, sw.min_width, sw.max_width, sw.step_width);
                h = stepTowards(kCameraMaxHeight, sw.min_height, sw.max_height, sw.step_height);
            }
            modes.push_back({fourcc, int(w), int(h), frameIntervals(fd, fourcc, w, h)});
            if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
            ++fs.index;
        }
        if (!listed) modes.push_back({fourcc, kCameraMaxWidth, kCameraMaxHeight, {}});
    }
    return modes;
}

}  // namespace

// Four bytes Y0 U Y1 V carry two pixels that share one colour pair. The factors are the
// limited-range BT.601 ones scaled by 256, and 128 rounds: Y = 235 with neutral colour gives (298
// * 219 + 128) >> 8 = 255, and Y = 16 gives 0. The source must hold srcStride * height bytes,
// which convert checks.
void yuyvToBgra(const uint8_t* src, int srcStride, int width, int height, bool mirrored, CameraFrame& out) {
    out.width = width, out.height = height, out.stride = width * 4;
    out.pixels.resize(size_t(out.stride) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * srcStride;
        uint8_t* row = out.row(y);
        for (int x = 0; x < width; x += 2) {
            int y0 = s[0] - 16, u = s[1] - 128, y1 = s[2] - 16, v = s[3] - 128;
            s += 4;
            // With an odd width the last pair has only one visible pixel; the second is not
            // written.
            for (int k = 0; k < 2 && x + k < width; ++k) {
                int c = 298 * (k == 0 ? y0 : y1);
                int r = (c + 409 * v + 128) >> 8;
                int g = (c - 100 * u - 208 * v + 128) >> 8;
                int b = (c + 516 * u + 128) >> 8;
                // Mirroring changes only the target column: at width 640, column 0 lands in 639.
                int dx = mirrored ? width - 1 - (x + k) : x + k;
                putBgra(row + dx * 4, r, g, b);
            }
        }
    }
}

// The format comes before the buffers because their size depends on it, and drivers refuse a new
// format once buffers exist. On a failure the destructor of `s` releases what was acquired so far.
Result<std::unique_ptr<V4L2CameraStream>> V4L2CameraStream::open(const std::string& path) {
    std::unique_ptr<V4L2CameraStream> s(new V4L2CameraStream);
    s->path_ = path;
    // Non-blocking, so taking a buffer that is not ready returns EAGAIN instead of holding up the
    // capture thread where stop could not wake it.
    s->fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (s->fd_ < 0) return cameraError(CameraErrorCode::cannotOpen, errnoText("Cannot open " + path));
    if (auto st = s->negotiateFormat(); !st) return st.error();
    if (auto st = s->mapBuffers(); !st) return st.error();
    if (pipe2(s->wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        return cameraError(CameraErrorCode::streamFailed, errnoText("pipe"));
    return s;
}

Status V4L2CameraStream::negotiateFormat() {
    const std::vector<uint32_t> readable(std::begin(kPreferred), std::end(kPreferred));
    auto choice = chooseCameraMode(advertisedModes(fd_), readable);
    if (!choice) return cameraError(CameraErrorCode::unsupportedFormat, "The camera " + path_ + " offers no format we read");
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(choice->width);
    fmt.fmt.pix.height = uint32_t(choice->height);
    fmt.fmt.pix.pixelformat = choice->fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    // VIDIOC_S_FMT may succeed with values other than those asked for. A different pixel format
    // counts as a refusal, while a different size is accepted and read back below.
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != choice->fourcc)
        return cameraError(CameraErrorCode::unsupportedFormat, errnoText("The camera " + path_ + " refused its format"));
    fourcc_ = choice->fourcc;
    width_ = int(fmt.fmt.pix.width);
    height_ = int(fmt.fmt.pix.height);
    // May exceed the width times the pixel size, since drivers can pad lines; the converters step
    // through rows by this value.
    bytesPerLine_ = int(fmt.fmt.pix.bytesperline);
    if (choice->interval) {
        // Cameras without a settable rate keep their own; that is not an error.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = choice->interval->numerator;
        parm.parm.capture.timeperframe.denominator = choice->interval->denominator;
        xioctl(fd_, VIDIOC_S_PARM, &parm);
    }
    if (fourcc_ == V4L2_PIX_FMT_MJPEG) mjpeg_ = std::make_unique<MjpegDecoder>();
    return okStatus();
}

Status V4L2CameraStream::mapBuffers() {
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number than requested. At least two are needed, so that one can
    // be filled while the other is read.
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count < 2)
        return cameraError(CameraErrorCode::streamFailed, errnoText("The camera refused its buffers"));
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &b) != 0)
            return cameraError(CameraErrorCode::streamFailed, errnoText("VIDIOC_QUERYBUF"));
        // The offset is a token from the driver that selects the buffer, not a position in a file.
        void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
        if (p == MAP_FAILED) return cameraError(CameraErrorCode::streamFailed, errnoText("mmap"));
        // Stored in the driver's order, so a dequeued index addresses buffers_ directly. Storing
        // each at once lets the destructor unmap them if a later one fails.
        buffers_.push_back({p, b.length});
    }
    return okStatus();
}

// Does nothing when already running. Switching the stream off takes all buffers out of the
// driver's queue, so each start has to queue them again.
Status V4L2CameraStream::start() {
    if (running_.load()) return okStatus();
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(fd_, VIDIOC_QBUF, &b) != 0)
            return cameraError(CameraErrorCode::streamFailed, errnoText("VIDIOC_QBUF"));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0)
        return cameraError(CameraErrorCode::streamFailed, errnoText("VIDIOC_STREAMON"));
    // Set before the thread exists, because its loop tests the flag first and would otherwise end
    // at once.
    running_.store(true);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "camera.process");
        captureLoop();
    });
    return okStatus();
}

void V4L2CameraStream::stop() {
    // Makes a second stop return at once. A loop that ended by itself leaves running_ set, so stop
    // still joins its thread and switches the stream off.
    if (!running_.exchange(false)) return;
    char c = 1;
    (void)!write(wake_[1], &c, 1);
    // Must not run on the capture thread, so the handler cannot call stop: the thread would be
    // joining itself.
    if (thread_.joinable()) thread_.join();
    while (read(wake_[0], &c, 1) > 0) {
    }  // a later start must not see this stop's wake-up
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    if (badFrames_ > 0)
        qWarning("camera %s: %llu of %llu frames could not be read", path_.c_str(),
                 (unsigned long long)badFrames_, (unsigned long long)frames_);
}

V4L2CameraStream::~V4L2CameraStream() {
    // Comes first, as the capture thread reads from the mappings and descriptors released below.
    stop();
    for (auto& b : buffers_) munmap(b.data, b.length);
    if (fd_ >= 0) ::close(fd_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// Runs on the capture thread until stop, a device error or a failed dequeue. The last two end it
// silently, without a call to the handler.
void V4L2CameraStream::captureLoop() {
    CameraFrame frame;
    while (running_.load()) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The pipe is what ends the wait early on a stop; the timeout of one second only leads to
        // another look at running_.
        int r = poll(fds, 2, 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[0].revents & (POLLERR | POLLHUP))) break;  // unplugged
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
            if (errno == EAGAIN) continue;
            break;
        }
        ++frames_;
        // The driver may overwrite a buffer once it is queued again, so the picture is converted
        // into `frame` before that.
        bool ok = b.index < buffers_.size() &&
                  convert(static_cast<const uint8_t*>(buffers_[b.index].data), b.bytesused, frame);
        // Done for unreadable frames too; otherwise each would cost one buffer until the driver
        // had none left to fill.
        xioctl(fd_, VIDIOC_QBUF, &b);
        if (!ok) {
            ++badFrames_;
            continue;
        }
        // Called on this thread, after the buffer went back, so a slow handler holds no driver
        // buffer but does delay the next dequeue.
        if (handler_) handler_(std::move(frame));
        frame = CameraFrame{};
    }
}

bool V4L2CameraStream::convert(const uint8_t* data, size_t bytes, CameraFrame& out) {
    // Read once per frame, so a change of the setting cannot split a picture.
    bool mirrored = mirrored_.load();
    int stride = bytesPerLine_;
    switch (fourcc_) {
    case V4L2_PIX_FMT_YUYV:
        // Rejects a buffer filled only in part, which would otherwise be read past its valid
        // bytes: 640 x 480 at 1280 bytes per line needs 614,400.
        if (bytes < size_t(stride) * height_) return false;
        yuyvToBgra(data, stride, width_, height_, mirrored, out);
        return true;
    case V4L2_PIX_FMT_MJPEG:
        return mjpeg_ && mjpeg_->decode(data, bytes, mirrored, out);
    default:
        break;
    }
    // What remains of the preferred formats is packed RGB with three or four bytes per pixel.
    int bpp = (fourcc_ == V4L2_PIX_FMT_BGR24 || fourcc_ == V4L2_PIX_FMT_RGB24) ? 3 : 4;
    if (bytes < size_t(stride) * height_) return false;
    out.width = width_, out.height = height_, out.stride = width_ * 4;
    out.pixels.resize(size_t(out.stride) * height_);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = data + size_t(y) * stride;
        uint8_t* row = out.row(y);
        for (int x = 0; x < width_; ++x, s += bpp) {
            int dx = mirrored ? width_ - 1 - x : x;
            uint8_t* d = row + dx * 4;
            if (fourcc_ == V4L2_PIX_FMT_RGB24) d[0] = s[2], d[1] = s[1], d[2] = s[0];
            else d[0] = s[0], d[1] = s[1], d[2] = s[2];  // BGR24 and the 32-bit B,G,R,X layouts
            // The fourth source byte is ignored, as it is padding in the X layouts, and the result
            // is made opaque.
            d[3] = 255;
        }
    }
    return true;
}

}  // namespace pelorin::capture
