#pragma once
// Small owners and helpers around the FFmpeg C structures used by the media readers and writers.
// Internal to Frameworks/Media.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace pelorin::media::ff {

struct FormatInputDeleter { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct CodecDeleter { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameDeleter { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketDeleter { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsDeleter { void operator()(SwsContext* c) const { sws_freeContext(c); } };
struct SwrDeleter { void operator()(SwrContext* c) const { swr_free(&c); } };

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

inline std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Opens a file for demuxing and reads its stream information; negative AVERROR on failure.
int openInput(const std::string& path, InputPtr& out);

// An opened decoder for a stream; `threads` 0 lets the codec choose.
int openDecoder(const AVStream* stream, int threads, CodecPtr& out);

// Pictures a second of the stream's time line. A recording whose still pictures last several
// slots has a low average rate; the codec's or the timestamps' base rate is then the higher one.
double nominalFrameRate(const AVStream* stream);

// Clockwise rotation in degrees (0, 90, 180, 270) that the stream's display matrix asks for.
int streamRotation(const AVStream* stream);

}  // namespace pelorin::media::ff
