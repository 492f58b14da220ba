#pragma once
// A camera in user space for the V4L2 tests. libpelorin_v4l2_standin.so, preloaded into the
// camera test program, answers open/openat, ioctl, mmap, munmap and close for one node path
// the test chooses; every other file goes to the C library untouched. The node's descriptor
// is a real timer descriptor that turns readable once per frame interval while the camera
// streams, so the program's own poll() waits on it as on a driver. Buffers live in one memfd;
// each dequeued buffer holds the test's frame bytes.
//
// Threads: the calls may come from any thread; one mutex guards the camera. The test sets the
// camera before opening the node and reads what was asked of it through standInSeen().
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::test::v4l2 {

struct Interval { uint32_t numerator = 1, denominator = 30; };

// A frame size with its discrete intervals, or, with `stepwise`, a range of sizes from
// (width, height) to (maxWidth, maxHeight) in steps of `step`, whose intervals run from
// intervals[0] (fastest) to intervals[1] (slowest).
struct Size {
    uint32_t width = 0, height = 0;
    std::vector<Interval> intervals;
    bool stepwise = false;
    uint32_t maxWidth = 0, maxHeight = 0, step = 1;
};

struct Format {
    uint32_t fourcc = 0;
    std::vector<Size> sizes;  // empty: the format lists no sizes
};

struct Camera {
    std::string path;  // the node answered for; empty: none
    std::string card = "Stand-in Camera";
    std::vector<Format> formats;
    uint32_t rowPadding = 0;       // bytes after each row of an uncompressed frame
    uint32_t buffersGranted = 4;   // 0: VIDIOC_REQBUFS fails
    std::vector<uint8_t> frame;    // the bytes of every frame served
};

// What the program did with the camera.
struct Seen {
    uint32_t fourcc = 0, width = 0, height = 0, bytesPerLine = 0;
    Interval interval{0, 0};  // the last VIDIOC_S_PARM, {0, 0} when none
    int streamOns = 0, streamOffs = 0, framesServed = 0;
    int openDescriptors = 0, mappedBuffers = 0;
};

}  // namespace pelorin::test::v4l2

// Looked up with dlsym(RTLD_DEFAULT, ...): present only when the library is preloaded.
extern "C" {
void pelorin_v4l2_standin_set(const pelorin::test::v4l2::Camera* camera);
void pelorin_v4l2_standin_seen(pelorin::test::v4l2::Seen* seen);
}
