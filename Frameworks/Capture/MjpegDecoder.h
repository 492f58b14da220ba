#pragma once
// Motion-JPEG camera frames to BGRA through libavcodec and libswscale. One decoder per stream;
// used on the stream's thread only.
#include "Frameworks/Capture/CameraFrame.h"

#include <cstddef>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace pelorin::capture {

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // False for a frame that does not decode (the caller drops it).
    bool decode(const uint8_t* data, size_t bytes, bool mirrored, CameraFrame& out);

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
};

}  // namespace pelorin::capture
