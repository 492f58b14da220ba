/*
 * Both functions ask the FFmpeg libraries directly and keep nothing between calls: one looks an
 * encoder up by name, the other opens a movie, copies its track's parameters and closes it again.
 */
#include "Frameworks/Capture/MovieInfo.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace pelorin::capture {

bool videoEncoderAvailable(VideoCodecKind codec) {
    return avcodec_find_encoder_by_name(codec == VideoCodecKind::hevc ? "libx265" : "libx264") != nullptr;
}

std::optional<MovieVideoTrackInfo> readMovieVideoTrack(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    // The result is not checked: rates and durations that stay unknown come out as 0 below.
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        return std::nullopt;
    }
    const AVStream* st = fmt->streams[index];
    MovieVideoTrackInfo info;
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    // A still picture lasts several slots: the average rate is low, the base rate is the higher one.
    auto rate = [](AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; };
    // Pictures lasting three slots each at 30 slots per second average 10, so the base rate of 30
    // is given.
    info.nominalFrameRate = std::max(rate(st->avg_frame_rate), rate(st->r_frame_rate));
    info.estimatedDataRate = st->codecpar->bit_rate > 0 ? double(st->codecpar->bit_rate) : 0.0;
    // The movie's duration counts in AV_TIME_BASE units, the track's in its own time base: 90000
    // ticks of 1/30000 s are 3 s.
    info.durationSeconds = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE
                                             : (st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0.0);
    avformat_close_input(&fmt);
    return info;
}

}  // namespace pelorin::capture
