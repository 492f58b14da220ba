/*
 * Turns one JPEG picture at a time into packed BGRA pixels, decoding with libavcodec and
 * converting with libswscale. Codec context, frame, packet and scaler are reused between calls, so
 * calls on one decoder must not overlap. A failed setup shows up as decode() returning false.
 */
#include "Frameworks/Capture/MjpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <utility>

namespace pelorin::capture {

MjpegDecoder::MjpegDecoder() {
    if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG)) {
        ctx_ = avcodec_alloc_context3(codec);
        // Freeing also nulls ctx_, which decode() tests.
        if (ctx_ && avcodec_open2(ctx_, codec, nullptr) < 0) avcodec_free_context(&ctx_);
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

MjpegDecoder::~MjpegDecoder() {
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

bool MjpegDecoder::decode(const uint8_t* data, size_t bytes, bool mirrored, CameraFrame& out) {
    if (!ctx_ || !frame_ || !packet_ || bytes == 0) return false;
    // The packet carries padding past its data, which the decoder may overread; the caller's
    // buffer needs none.
    if (av_new_packet(packet_, int(bytes)) < 0) return false;
    std::memcpy(packet_->data, data, bytes);
    int sent = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (sent < 0 || avcodec_receive_frame(ctx_, frame_) < 0) return false;
    int w = frame_->width, h = frame_->height;
    // Keeps the scaler until size or pixel format changes.
    sws_ = sws_getCachedContext(sws_, w, h, AVPixelFormat(frame_->format), w, h, AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    // Every failure returns before this, leaving the caller's old picture intact.
    out.width = w, out.height = h, out.stride = w * 4;
    out.pixels.resize(size_t(out.stride) * h);
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out.stride, 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, dst, dstStride);
    av_frame_unref(frame_);
    if (mirrored) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(out.row(y));
            // Swaps whole 4-byte pixels: width 5 swaps 0-4 and 1-3, and 2 stays.
            for (int a = 0, b = w - 1; a < b; ++a, --b) std::swap(row[a], row[b]);
        }
    }
    return true;
}

}  // namespace pelorin::capture
