#include "Frameworks/Capture/V4L2CameraStream.h"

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

constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 720;
constexpr int kBufferCount = 4;

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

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

}  // namespace

void yuyvToBgra(const uint8_t* src, int srcStride, int width, int height, bool mirrored, CameraFrame& out) {
    out.width = width, out.height = height, out.stride = width * 4;
    out.pixels.resize(size_t(out.stride) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * srcStride;
        uint8_t* row = out.row(y);
        for (int x = 0; x < width; x += 2) {
            int y0 = s[0] - 16, u = s[1] - 128, y1 = s[2] - 16, v = s[3] - 128;
            s += 4;
            for (int k = 0; k < 2 && x + k < width; ++k) {
                int c = 298 * (k == 0 ? y0 : y1);
                int r = (c + 409 * v + 128) >> 8;
                int g = (c - 100 * u - 208 * v + 128) >> 8;
                int b = (c + 516 * u + 128) >> 8;
                int dx = mirrored ? width - 1 - (x + k) : x + k;
                putBgra(row + dx * 4, r, g, b);
            }
        }
    }
}

Result<std::unique_ptr<V4L2CameraStream>> V4L2CameraStream::open(const std::string& path) {
    std::unique_ptr<V4L2CameraStream> s(new V4L2CameraStream);
    s->path_ = path;
    s->fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (s->fd_ < 0) return cameraError(CameraErrorCode::cannotOpen, errnoText("Cannot open " + path));
    if (auto st = s->negotiateFormat(); !st) return st.error();
    if (auto st = s->mapBuffers(); !st) return st.error();
    if (pipe2(s->wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        return cameraError(CameraErrorCode::streamFailed, errnoText("pipe"));
    return s;
}

Status V4L2CameraStream::negotiateFormat() {
    std::vector<uint32_t> offered;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    while (xioctl(fd_, VIDIOC_ENUM_FMT, &desc) == 0) {
        offered.push_back(desc.pixelformat);
        ++desc.index;
    }
    for (uint32_t want : kPreferred) {
        if (std::find(offered.begin(), offered.end(), want) == offered.end()) continue;
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = kMaxWidth;
        fmt.fmt.pix.height = kMaxHeight;
        fmt.fmt.pix.pixelformat = want;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != want) continue;
        fourcc_ = want;
        width_ = int(fmt.fmt.pix.width);
        height_ = int(fmt.fmt.pix.height);
        bytesPerLine_ = int(fmt.fmt.pix.bytesperline);
        if (fourcc_ == V4L2_PIX_FMT_MJPEG) mjpeg_ = std::make_unique<MjpegDecoder>();
        return okStatus();
    }
    return cameraError(CameraErrorCode::unsupportedFormat, "The camera " + path_ + " offers no format we read");
}

Status V4L2CameraStream::mapBuffers() {
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count < 2)
        return cameraError(CameraErrorCode::streamFailed, errnoText("The camera refused its buffers"));
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &b) != 0)
            return cameraError(CameraErrorCode::streamFailed, errnoText("VIDIOC_QUERYBUF"));
        void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
        if (p == MAP_FAILED) return cameraError(CameraErrorCode::streamFailed, errnoText("mmap"));
        buffers_.push_back({p, b.length});
    }
    return okStatus();
}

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
    running_.store(true);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "camera.process");
        captureLoop();
    });
    return okStatus();
}

void V4L2CameraStream::stop() {
    if (!running_.exchange(false)) return;
    char c = 1;
    (void)!write(wake_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    if (badFrames_ > 0)
        qWarning("camera %s: %llu of %llu frames could not be read", path_.c_str(),
                 (unsigned long long)badFrames_, (unsigned long long)frames_);
}

V4L2CameraStream::~V4L2CameraStream() {
    stop();
    for (auto& b : buffers_) munmap(b.data, b.length);
    if (fd_ >= 0) ::close(fd_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void V4L2CameraStream::captureLoop() {
    CameraFrame frame;
    while (running_.load()) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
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
        bool ok = b.index < buffers_.size() &&
                  convert(static_cast<const uint8_t*>(buffers_[b.index].data), b.bytesused, frame);
        xioctl(fd_, VIDIOC_QBUF, &b);
        if (!ok) {
            ++badFrames_;
            continue;
        }
        if (handler_) handler_(std::move(frame));
        frame = CameraFrame{};
    }
}

bool V4L2CameraStream::convert(const uint8_t* data, size_t bytes, CameraFrame& out) {
    bool mirrored = mirrored_.load();
    int stride = bytesPerLine_;
    switch (fourcc_) {
    case V4L2_PIX_FMT_YUYV:
        if (bytes < size_t(stride) * height_) return false;
        yuyvToBgra(data, stride, width_, height_, mirrored, out);
        return true;
    case V4L2_PIX_FMT_MJPEG:
        return mjpeg_ && mjpeg_->decode(data, bytes, mirrored, out);
    default:
        break;
    }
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
            d[3] = 255;
        }
    }
    return true;
}

}  // namespace pelorin::capture
