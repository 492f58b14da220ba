#include "Frameworks/Media/VideoTrackEnd.h"

#include "Frameworks/Media/FfmpegSupport.h"
#include "Frameworks/Media/MediaAsset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace pelorin::media {

namespace {

Error endError(MediaAssetError kind, std::string what) { return Error{"MediaAsset", int(kind), std::move(what)}; }

// Halving stops when the readable and the unreadable point are this close (seconds); the
// packets from the last readable keyframe on are then read to the end.
constexpr double kSearchPrecision = 1.0;
// Damaged packets skipped in a row before the file counts as ending there.
constexpr int kMaxDamagedInARow = 1000;

class TrackTail {
public:
    TrackTail(AVFormatContext* input, int stream) : input_(input), stream_(input->streams[stream]), index_(stream) {
        start_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        const double rate = ff::nominalFrameRate(stream_);
        if (rate > 0) pictureSpan_ = std::max<int64_t>(1, std::llround(1.0 / rate / av_q2d(stream_->time_base)));
    }

    // The longest span the headers declare: the track's or the whole movie's.
    double declared() const {
        const double track = stream_->duration > 0 ? seconds(start_ + stream_->duration) : 0.0;
        const double movie = input_->duration > 0 ? double(input_->duration) / AV_TIME_BASE : 0.0;
        return std::max(track, movie);
    }

    bool seekTo(double at) {
        const int64_t ts = start_ + int64_t(std::max(0.0, at) / av_q2d(stream_->time_base));
        return avformat_seek_file(input_, index_, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
               av_seek_frame(input_, index_, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    // Whether the keyframe at or before `at` is in the file.
    bool readableFrom(double at) { return seekTo(at) && nextPictureEnd().has_value(); }

    // The latest end among the packets from the current position to the end of the file.
    std::optional<double> readToEnd() {
        std::optional<double> last;
        while (auto end = nextPictureEnd()) last = std::max(last.value_or(*end), *end);
        if (last) last = std::max(*last, stillPictureEnd());
        return last;
    }

private:
    // A fragment's samples carry no duration the reader hands on (it guesses one picture): when
    // the last packet read is the last sample the track knows, it lasts until the track's end,
    // as long as that is no further than a recording's still picture lasts (a header that
    // declares far more, or one indexing samples that were cut off, is not believed).
    double stillPictureEnd() const {
        static constexpr double kLongestStillPicture = 2.0;
        const int entries = avformat_index_get_entries_count(stream_);
        const AVIndexEntry* lastSample = entries > 0 ? avformat_index_get_entry(stream_, entries - 1) : nullptr;
        if (!lastSample || lastSample->timestamp != lastStart_ || stream_->duration <= 0) return 0;
        const double end = seconds(start_ + stream_->duration), from = seconds(lastStart_);
        return end > from && end - from <= kLongestStillPicture ? end : 0;
    }

    double seconds(int64_t ts) const { return double(ts - start_) * av_q2d(stream_->time_base); }

    // The end of the next whole packet of the track; nothing at the end of what can be read.
    std::optional<double> nextPictureEnd() {
        int damaged = 0;
        while (true) {
            const int rc = av_read_frame(input_, packet_.get());
            if (rc == AVERROR_INVALIDDATA && ++damaged < kMaxDamagedInARow) continue;
            if (rc < 0) return std::nullopt;
            damaged = 0;
            std::optional<double> end;
            const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            const bool whole = packet_->size > 0 && !(packet_->flags & AV_PKT_FLAG_CORRUPT);
            if (packet_->stream_index == index_ && whole && ts != AV_NOPTS_VALUE) {
                end = seconds(ts + (packet_->duration > 0 ? packet_->duration : pictureSpan_));
                lastStart_ = ts;
            }
            av_packet_unref(packet_.get());
            if (end) return end;
        }
    }

    AVFormatContext* input_;
    AVStream* stream_;
    int index_;
    int64_t start_ = 0;
    int64_t pictureSpan_ = 0;
    int64_t lastStart_ = 0;  // of the last packet of the track read
    ff::PacketPtr packet_{av_packet_alloc()};
};

Result<ff::InputPtr> openVideoOnly(const std::string& path, int& stream) {
    ff::InputPtr input;
    if (int rc = ff::openInput(path, input); rc < 0)
        return endError(MediaAssetError::unreadable, "The file \"" + path + "\" cannot be read: " + ff::errorText(rc));
    stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return endError(MediaAssetError::noVideoTrack, "The file \"" + path + "\" has no video track.");
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
    return input;
}

}  // namespace

Result<VideoTrackEnd> measureVideoTrackEnd(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return endError(MediaAssetError::notFound, "The file \"" + path + "\" does not exist.");
    int stream = -1;
    auto opened = openVideoOnly(path, stream);
    if (!opened) return opened.error();
    ff::InputPtr input = std::move(opened).value();
    TrackTail tail(input.get(), stream);
    const double declared = tail.declared();
    auto found = [&](std::optional<double> end) -> Result<VideoTrackEnd> {
        if (!end) return endError(MediaAssetError::noPictures, "The movie \"" + path + "\" holds no pictures.");
        return VideoTrackEnd{std::max(0.0, *end), declared};
    };

    if (declared > 0 && tail.seekTo(0)) {
        // Nearly always the declared end is in the file and this reads one group of pictures.
        if (tail.readableFrom(declared)) {
            tail.seekTo(declared);
            return found(tail.readToEnd());
        }
        double readable = 0, missing = declared;
        if (!tail.readableFrom(readable)) return found(std::nullopt);
        while (missing - readable > kSearchPrecision) {
            const double middle = (readable + missing) / 2;
            (tail.readableFrom(middle) ? readable : missing) = middle;
        }
        tail.seekTo(readable);
        return found(tail.readToEnd());
    }
    // No declared span or no seeking: read every packet from the start.
    opened = openVideoOnly(path, stream);
    if (!opened) return opened.error();
    input = std::move(opened).value();
    TrackTail whole(input.get(), stream);
    return found(whole.readToEnd());
}

}  // namespace pelorin::media
