/*
 * Plays a V4L2 capture driver in memory, for one node at a time. A program opens the node, sets
 * format and rate, requests buffers, maps and queues them, and starts the stream; from then on a
 * timer expiry plus a queued buffer yields a frame, copied from the test's bytes. Format must come
 * before buffers, whose size derives from it, and buffers before streaming. Public methods take
 * the one mutex and private ones rely on it being held, while a few atomics let unrelated calls
 * leave without locking.
 */
#pragma once
// The stand-in camera's device model (see V4L2StandIn.h): its formats, sizes and intervals as
// enumerated, the format and rate set, the buffers in one memfd, and streaming paced by the
// node's timer descriptor. The C library entry points in V4L2StandIn.cpp route the node's
// calls here; it reaches the real mmap, munmap and close through `Libc`.
#include "support/V4L2StandIn.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace pelorin::test::v4l2 {

// The functions are called with the device's lock held. The preloaded versions would ask the
// device about the descriptor or address and wait on that same lock for good.
struct Libc {
    void* (*mmap)(void*, size_t, int, int, int, off_t);
    int (*munmap)(void*, size_t);
    int (*close)(int);
};

// Quick checks before any lock: most calls of the process are not the camera's.
inline std::atomic<bool> configured{false};
// Copies of the sizes of `fds_` and `mapped_`, written under the lock at each change, so that zero
// can be seen without it.
inline std::atomic<int> openNodes{0};
inline std::atomic<int> mappings{0};

// Zero marks a compressed format, which has no fixed row length; setFormat() branches on it. A
// format not named here counts as 4 bytes.
inline uint32_t bytesPerPixel(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: return 3;
    case V4L2_PIX_FMT_MJPEG: return 0;
    default: return 4;
    }
}

// An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30. A zero numerator
// gives 0, which nearestInterval() treats as no usable wish.
inline double fps(const Interval& i) { return i.numerator == 0 ? 0 : double(i.denominator) / i.numerator; }

class StandInDevice {
public:
    explicit StandInDevice(Libc libc) : libc_(libc) {}

    // Starts the record afresh, but descriptors and mappings still held are counted in again, so a
    // leak from an earlier camera stays visible. The format and interval in force are kept too.
    void set(const Camera& camera) {
        std::lock_guard g(lock_);
        camera_ = camera;
        seen_ = Seen{};
        seen_.openDescriptors = int(fds_.size());
        seen_.mappedBuffers = int(mapped_.size());
        configured.store(!camera.path.empty());
    }
    Seen seen() {
        std::lock_guard g(lock_);
        return seen_;
    }
    // Compares the text exactly: another spelling of the same path, or a link to it, does not
    // match.
    bool isNode(const char* path) {
        if (!configured.load() || path == nullptr) return false;
        std::lock_guard g(lock_);
        return camera_.path == path;
    }
    int openNode(int flags) {
        // Non-blocking whatever the caller's flags say, so that dequeue(), which reads the timer
        // under the lock, cannot hang there and block every other call to the camera.
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | ((flags & O_CLOEXEC) ? TFD_CLOEXEC : 0));
        if (fd < 0) return -1;
        std::lock_guard g(lock_);
        fds_.insert(fd);
        seen_.openDescriptors = int(fds_.size());
        openNodes.store(int(fds_.size()));
        return fd;
    }
    bool owns(int fd) {
        if (openNodes.load() == 0) return false;
        std::lock_guard g(lock_);
        return fds_.count(fd) != 0;
    }
    void closeNode(int fd) {
        std::lock_guard g(lock_);
        fds_.erase(fd);
        seen_.openDescriptors = int(fds_.size());
        openNodes.store(int(fds_.size()));
        // Buffers belong to the node, not to one descriptor, so they last until the final one
        // closes.
        if (fds_.empty()) releaseBuffers();
    }
    // One V4L2 request on a descriptor of the node.
    int ioctl(int fd, unsigned long request, void* arg) {
        // Held for the whole request; the helpers below do not lock again, as the mutex is not
        // recursive.
        std::lock_guard g(lock_);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto& cap = *static_cast<v4l2_capability*>(arg);
            cap = {};
            std::snprintf(reinterpret_cast<char*>(cap.driver), sizeof cap.driver, "standin");
            std::snprintf(reinterpret_cast<char*>(cap.card), sizeof cap.card, "%s", camera_.card.c_str());
            std::snprintf(reinterpret_cast<char*>(cap.bus_info), sizeof cap.bus_info, "platform:standin");
            cap.version = 0x060100;
            cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            // V4L2_CAP_DEVICE_CAPS tells the program that `device_caps` is filled in.
            cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: return enumFormat(*static_cast<v4l2_fmtdesc*>(arg));
        case VIDIOC_ENUM_FRAMESIZES: return enumSize(*static_cast<v4l2_frmsizeenum*>(arg));
        case VIDIOC_ENUM_FRAMEINTERVALS: return enumInterval(*static_cast<v4l2_frmivalenum*>(arg));
        case VIDIOC_G_FMT: {
            auto& fmt = *static_cast<v4l2_format*>(arg);
            // All zeros until a first VIDIOC_S_FMT succeeds.
            fmt.fmt.pix = current_;
            return 0;
        }
        case VIDIOC_TRY_FMT: return setFormat(*static_cast<v4l2_format*>(arg), false);
        case VIDIOC_S_FMT: return setFormat(*static_cast<v4l2_format*>(arg), true);
        case VIDIOC_G_PARM: return setParm(*static_cast<v4l2_streamparm*>(arg), false);
        case VIDIOC_S_PARM: return setParm(*static_cast<v4l2_streamparm*>(arg), true);
        case VIDIOC_REQBUFS: return requestBuffers(*static_cast<v4l2_requestbuffers*>(arg));
        case VIDIOC_QUERYBUF: return queryBuffer(*static_cast<v4l2_buffer*>(arg));
        case VIDIOC_QBUF: return queue(*static_cast<v4l2_buffer*>(arg));
        case VIDIOC_DQBUF: return dequeue(fd, *static_cast<v4l2_buffer*>(arg));
        case VIDIOC_STREAMON: return stream(fd, true);
        case VIDIOC_STREAMOFF: return stream(fd, false);
        // The error V4L2 gives for a request a driver does not implement.
        default: return fail(ENOTTY);
        }
    }
    void* map(void* addr, size_t length, int prot, int flags, off_t offset) {
        std::lock_guard g(lock_);
        // Buffers lie back to back in the memfd. With four of 614400 bytes, buffer 2 starts at
        // 1228800 and a mapping must end by 2457600; touching pages past the file's end would
        // raise SIGBUS.
        if (memfd_ < 0 || offset < 0 || size_t(offset) + length > bufferSize_ * queued_.size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        void* p = libc_.mmap(addr, length, prot, flags, memfd_, offset);
        if (p != MAP_FAILED) {
            mapped_.insert(p);
            seen_.mappedBuffers = int(mapped_.size());
            mappings.store(int(mapped_.size()));
        }
        return p;
    }
    // Mappings are known by their start address, so any other address changes nothing.
    void unmapped(void* addr) {
        if (mappings.load() == 0) return;
        std::lock_guard g(lock_);
        mapped_.erase(addr);
        seen_.mappedBuffers = int(mapped_.size());
        mappings.store(int(mapped_.size()));
    }

private:
    // Reports failure the C library's way, so the entry points can return the result unchanged.
    int fail(int err) {
        errno = err;
        return -1;
    }
    const Format* format(uint32_t fourcc) const {
        for (const auto& f : camera_.formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    }
    // Finds the entry that covers w x h: an exact match for a discrete size, or a range with both
    // edges included. Null when none does.
    const Size* size(const Format& f, uint32_t w, uint32_t h) const {
        for (const auto& s : f.sizes) {
            if (!s.stepwise && s.width == w && s.height == h) return &s;
            if (s.stepwise && w >= s.width && w <= s.maxWidth && h >= s.height && h <= s.maxHeight) return &s;
        }
        return nullptr;
    }
    // Programs count `index` up from 0 until EINVAL, which marks the end of the list here and in
    // the two enumerations below.
    int enumFormat(v4l2_fmtdesc& d) {
        if (d.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.index >= camera_.formats.size()) return fail(EINVAL);
        const uint32_t fourcc = camera_.formats[d.index].fourcc;
        d.pixelformat = fourcc;
        d.flags = fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(d.description), sizeof d.description, "format %u", d.index);
        return 0;
    }
    int enumSize(v4l2_frmsizeenum& e) {
        const Format* f = format(e.pixel_format);
        if (f == nullptr || e.index >= f->sizes.size()) return fail(EINVAL);
        const Size& s = f->sizes[e.index];
        if (s.stepwise) {
            // A range is told in one answer, at index 0, as V4L2 expects.
            if (e.index != 0) return fail(EINVAL);
            e.type = s.step == 1 ? V4L2_FRMSIZE_TYPE_CONTINUOUS : V4L2_FRMSIZE_TYPE_STEPWISE;
            e.stepwise = {s.width, s.maxWidth, s.step, s.height, s.maxHeight, s.step};
        } else {
            e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            e.discrete = {s.width, s.height};
        }
        return 0;
    }
    int enumInterval(v4l2_frmivalenum& e) {
        const Format* f = format(e.pixel_format);
        const Size* s = f ? size(*f, e.width, e.height) : nullptr;
        if (s == nullptr) return fail(EINVAL);
        if (s->stepwise) {
            if (e.index != 0 || s->intervals.size() < 2) return fail(EINVAL);
            e.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
            // The minimum is the shortest time per frame, hence the fastest rate: intervals[0].
            e.stepwise.min = {s->intervals[0].numerator, s->intervals[0].denominator};
            e.stepwise.max = {s->intervals[1].numerator, s->intervals[1].denominator};
            e.stepwise.step = {1, 1};
            return 0;
        }
        if (e.index >= s->intervals.size()) return fail(EINVAL);
        e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        e.discrete = {s->intervals[e.index].numerator, s->intervals[e.index].denominator};
        return 0;
    }
    // Like a driver: an unknown format becomes the first one, a size the nearest offered.
    int setFormat(v4l2_format& fmt, bool apply) {
        if (fmt.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || camera_.formats.empty()) return fail(EINVAL);
        // Trying a format is allowed while streaming; setting one is not, since the buffers in use
        // were sized for the current one.
        if (apply && streaming_) return fail(EBUSY);
        auto& pix = fmt.fmt.pix;
        const Format* f = format(pix.pixelformat);
        if (f == nullptr) f = &camera_.formats.front();
        uint32_t w = std::max<uint32_t>(pix.width, 1), h = std::max<uint32_t>(pix.height, 1);
        // A format without sizes takes the request as it is. Otherwise the least sum of width and
        // height differences wins, the first on a tie: with 640x480 and 1280x720 offered, 800x600
        // scores 280 against 600 and becomes 640x480.
        if (!f->sizes.empty() && size(*f, w, h) == nullptr) {
            const Size* best = nullptr;
            long bestDistance = 0;
            for (const auto& s : f->sizes) {
                const long d = std::labs(long(s.width) - long(w)) + std::labs(long(s.height) - long(h));
                if (!best || d < bestDistance) best = &s, bestDistance = d;
            }
            w = best->width, h = best->height;
        }
        const uint32_t bpp = bytesPerPixel(f->fourcc);
        pix.pixelformat = f->fourcc;
        pix.width = w, pix.height = h;
        pix.field = V4L2_FIELD_NONE;
        // For 640x480 YUYV with 64 bytes of padding a row is 640 * 2 + 64 = 1344 bytes and the
        // image 645120.
        pix.bytesperline = bpp == 0 ? 0 : w * bpp + camera_.rowPadding;
        // A compressed image has no row length to multiply, so it gets two bytes per pixel, or the
        // test frame's size if that is larger.
        pix.sizeimage = bpp == 0 ? std::max<uint32_t>(w * h * 2, uint32_t(camera_.frame.size())) : pix.bytesperline * h;
        if (apply) {
            current_ = pix;
            seen_.fourcc = f->fourcc, seen_.width = w, seen_.height = h, seen_.bytesPerLine = pix.bytesperline;
        }
        return 0;
    }
    // Serves both get and set, and answers with the interval in force. What was asked goes to
    // `seen_`, what was granted to `interval_`. A change while streaming takes effect at the next
    // VIDIOC_STREAMON, where the timer is set.
    int setParm(v4l2_streamparm& p, bool apply) {
        if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        auto& c = p.parm.capture;
        if (apply) {
            seen_.interval = {c.timeperframe.numerator, c.timeperframe.denominator};
            interval_ = nearestInterval(seen_.interval);
        }
        // Clears the request's fields, so the wanted interval must have been read by now.
        c = {};
        c.capability = V4L2_CAP_TIMEPERFRAME;
        c.timeperframe = {interval_.numerator, interval_.denominator};
        c.readbuffers = 0;
        return 0;
    }
    Interval nearestInterval(Interval wanted) const {
        const Format* f = format(current_.pixelformat);
        const Size* s = f ? size(*f, current_.width, current_.height) : nullptr;
        // With nothing to choose from, or no usable rate, the wish stands; a zero numerator keeps
        // the current interval instead.
        if (s == nullptr || s->intervals.empty() || fps(wanted) <= 0) return wanted.numerator ? wanted : interval_;
        if (s->stepwise) {
            // Interval order is the reverse of rate order. For 1/30 to 1/5 the rates run from 5 to
            // 30, so a wish of 1/60 becomes 1/30 and 1/15 is kept.
            const double lo = fps(s->intervals[1]), hi = fps(s->intervals[0]);
            return fps(wanted) < lo ? s->intervals[1] : fps(wanted) > hi ? s->intervals[0] : wanted;
        }
        Interval best = s->intervals.front();
        // Compares rates, not durations: with 30 and 15 fps offered, a wish for 20 gets 15. On a
        // tie the earlier entry stays.
        for (const auto& i : s->intervals)
            if (std::abs(fps(i) - fps(wanted)) < std::abs(fps(best) - fps(wanted))) best = i;
        return best;
    }
    int requestBuffers(v4l2_requestbuffers& r) {
        if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        if (streaming_) return fail(EBUSY);
        // Each request replaces the previous set; a count of 0 asks for nothing more than this
        // release.
        releaseBuffers();
        if (r.count == 0) return 0;
        if (camera_.buffersGranted == 0 || current_.sizeimage == 0) return fail(EINVAL);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages, because mmap offsets must be page-aligned and each buffer
        // starts at a multiple of this size. With 4096-byte pages, 645120 bytes fill 157.5 pages
        // and become 158, or 647168 bytes.
        bufferSize_ = (current_.sizeimage + page - 1) / page * page;
        // The program may get fewer than it asked for and has to read the count back.
        r.count = std::min(r.count, camera_.buffersGranted);
        memfd_ = memfd_create("pelorin-v4l2-standin", MFD_CLOEXEC);
        if (memfd_ < 0 || ftruncate(memfd_, off_t(bufferSize_ * r.count)) != 0) return fail(ENOMEM);
        // A shared mapping of the same file: frames written here appear in the program's own
        // mappings.
        own_ = static_cast<uint8_t*>(libc_.mmap(nullptr, bufferSize_ * r.count, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_, 0));
        if (own_ == MAP_FAILED) {
            // releaseBuffers() takes any non-null pointer for a live mapping, and MAP_FAILED is
            // not null.
            own_ = nullptr;
            return fail(ENOMEM);
        }
        // Set last, as its length is the buffer count everywhere else: after a failure above there
        // are no buffers.
        queued_.assign(r.count, false);
        return 0;
    }
    // Expects a valid `b.index`. The offset it gives is what the program passes to mmap, and map()
    // checks it there.
    void describe(v4l2_buffer& b) const {
        b.length = uint32_t(bufferSize_);
        b.m.offset = uint32_t(b.index * bufferSize_);
        b.field = V4L2_FIELD_NONE;
        b.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | (queued_[b.index] ? V4L2_BUF_FLAG_QUEUED : 0);
    }
    int queryBuffer(v4l2_buffer& b) {
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.index >= queued_.size()) return fail(EINVAL);
        describe(b);
        return 0;
    }
    int queue(v4l2_buffer& b) {
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP || b.index >= queued_.size() ||
            queued_[b.index])
            return fail(EINVAL);
        // Now the device's to fill; queueing it again before it is dequeued fails with EINVAL.
        queued_[b.index] = true;
        describe(b);
        return 0;
    }
    // One frame per timer expiry, into the oldest queued buffer; none ready: EAGAIN.
    int dequeue(int fd, v4l2_buffer& b) {
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !streaming_) return fail(EINVAL);
        uint64_t expiries = 0;
        // Reading returns the expiries since the last read and resets them, so a program that
        // falls three intervals behind gets one frame, not three. The expiry is spent even when no
        // buffer is queued.
        if (read(fd, &expiries, sizeof expiries) != sizeof expiries) return fail(EAGAIN);
        for (size_t k = 0; k < queued_.size(); ++k) {
            // The search goes round from the buffer after the last one served. `next_` may equal
            // the count, or exceed it after a smaller request; the remainder brings it back in
            // range: 4 of 4 is buffer 0.
            const uint32_t i = uint32_t((next_ + k) % queued_.size());
            if (!queued_[i]) continue;
            // A frame longer than the buffer is cut. A shorter one leaves old bytes behind it, and
            // `bytesused` says where the frame ends.
            const size_t bytes = std::min(camera_.frame.size(), bufferSize_);
            std::memcpy(own_ + i * bufferSize_, camera_.frame.data(), bytes);
            queued_[i] = false;
            next_ = i + 1;
            b.index = i;
            describe(b);
            b.flags |= V4L2_BUF_FLAG_DONE;
            b.bytesused = uint32_t(bytes);
            b.sequence = sequence_++;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The same clock that describe() announces in the flags, with nanoseconds turned into
            // microseconds.
            b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
            ++seen_.framesServed;
            return 0;
        }
        return fail(EAGAIN);
    }
    int stream(int fd, bool on) {
        if (on && queued_.empty()) return fail(EINVAL);
        itimerspec t{};
        if (on) {
            const Interval i = interval_.denominator ? interval_ : Interval{1, 30};
            const long ns = long(1e9 * i.numerator / i.denominator);
            // The first frame comes one interval after the start. Seconds are split off because
            // the nanosecond part must stay below a billion: 1/30 gives 0 s and 33333333 ns, 2/1
            // gives 2 s and 0 ns.
            t.it_value = t.it_interval = {ns / 1000000000, ns % 1000000000};
        }
        // All zeros, as for stopping, disarm the timer. Setting it also drops unread expiries, so
        // a restart serves no stale tick.
        timerfd_settime(fd, 0, &t, nullptr);
        if (on) ++seen_.streamOns;
        else {
            ++seen_.streamOffs;
            // Stopping takes every buffer out of the queue, as in V4L2; the program must queue
            // them again before the next frame.
            std::fill(queued_.begin(), queued_.end(), false);
        }
        streaming_ = on;
        return 0;
    }
    // Harmless when there is nothing to release. The unmapping needs the old size and count, so it
    // precedes the resets. The program's own mappings stay valid until it unmaps them, since they
    // keep the memfd's pages alive.
    void releaseBuffers() {
        if (own_) libc_.munmap(own_, bufferSize_ * queued_.size());
        if (memfd_ >= 0) libc_.close(memfd_);
        own_ = nullptr, memfd_ = -1, bufferSize_ = 0;
        queued_.clear();
        streaming_ = false;
    }

    Libc libc_;
    std::mutex lock_;
    Camera camera_;
    Seen seen_;
    std::set<int> fds_;
    std::set<void*> mapped_;
    // The format last set, not merely tried; its `sizeimage` sizes the buffers.
    v4l2_pix_format current_{};
    Interval interval_{1, 30};
    int memfd_ = -1;
    uint8_t* own_ = nullptr;
    size_t bufferSize_ = 0;
    // One entry per buffer: true while it waits for a frame, false while the program holds it.
    std::vector<bool> queued_;
    uint32_t next_ = 0, sequence_ = 0;
    bool streaming_ = false;
};

}  // namespace pelorin::test::v4l2
