/*
 * Opens demuxers and decoders into owners the caller holds, and reads a stream's frame rate and
 * rotation. Both open functions return 0 or a negative AVERROR and assign `out` only after every
 * step has succeeded, so a failure leaves the caller's old value in place.
 */
#include "Frameworks/Media/FfmpegSupport.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>

namespace pelorin::media::ff {

int openInput(const std::string& path, InputPtr& out) {
    AVFormatContext* ctx = nullptr;
    int rc = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
    // A failed open has already freed the context, so it gets an owner only after this check.
    if (rc < 0) return rc;
    InputPtr owned(ctx);
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) return rc;
    out = std::move(owned);
    return 0;
}

int openDecoder(const AVStream* stream, int threads, CodecPtr& out) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return AVERROR(ENOMEM);
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) return rc;
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return rc;
    out = std::move(ctx);
    return 0;
}

double nominalFrameRate(const AVStream* stream) {
    auto rate = [](AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; };
    return std::max(rate(stream->avg_frame_rate), rate(stream->r_frame_rate));
}

int streamRotation(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(ccw)) return 0;
    // The matrix angle is counterclockwise, hence the minus. It snaps to the nearest quarter turn:
    // 90 gives -90, which the last step lifts to 270.
    int cw = int(std::lround(-ccw / 90.0)) * 90;
    cw %= 360;
    if (cw < 0) cw += 360;
    return cw;
}

}  // namespace pelorin::media::ff
