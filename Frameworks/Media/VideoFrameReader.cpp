/*
 * Reads one video track of a movie as a run of timed pictures, given out as RGBA or as 4:2:0
 * planes. open() picks the track, sets up the decoder and fixes the picture size; next() pulls
 * pictures through decodeOne() and passes the chosen one to handOut(), which converts it. seek()
 * decodes nothing itself: it moves the input or leaves the decoder where it is, and stores a
 * target that the following next() decodes toward. heldBack and pending carry decoded pictures
 * between those calls, so one decoded past a target is not lost. Nothing here locks, so calls on
 * one reader must not overlap.
 */
#include "Frameworks/Media/VideoFrameReader.h"

#include "Frameworks/Media/FfmpegSupport.h"
#include "Frameworks/Media/YuvConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace pelorin::media {

namespace {

// The kind travels as the error's code, which lets a caller tell a seek that was given up from a
// real failure.
Error readError(VideoReadError kind, std::string what) { return Error{"VideoFrameReader", int(kind), std::move(what)}; }

}  // namespace

struct VideoFrameReader::Impl {
    ff::InputPtr input;
    ff::CodecPtr codec;
    ff::PacketPtr packet{av_packet_alloc()};
    ff::FramePtr frame{av_frame_alloc()};
    ff::SwsPtr sws;
    int stream = -1;
    int rotation = 0;
    bool yuv420 = false;
    int scaledWidth = 0, scaledHeight = 0;  // before rotation
    double frameRate = 0, duration = 0;
    // inputEnded means the file has no more packets; decoderDrained means the decoder was told so.
    // Pictures can still come out after both are set.
    bool inputEnded = false, decoderDrained = false;
    std::optional<double> seekTarget;        // set by seek() until a picture after it is decoded
    ff::FramePtr heldBack{av_frame_alloc()};  // the latest picture at or before the seek target
    ff::FramePtr pending{av_frame_alloc()};   // decoded after heldBack, handed out next
    // These flags, not the frame pointers, say whether a picture is held: both frames stay
    // allocated for the reader's whole life and are merely emptied.
    bool hasHeldBack = false, hasPending = false;
    std::optional<int64_t> lastPts;           // of the last picture decoded since the input was moved
    std::function<bool()> cancelled;
    int64_t decoded = 0, converted = 0;
    double outputRate = 0;                    // > 0: one picture per slot of 1/outputRate s
    std::optional<int64_t> lastSlot;          // of the picture handed out last

    // Number of the output slot a picture falls into. At outputRate 30, pictures at 0, 1/60 and
    // 1/30 s give slots 0, 0 and 1, so the second is dropped. The small addend keeps a time such
    // as 1/30 s from rounding down into the slot before.
    int64_t slotOf(const AVFrame* f) const { return int64_t(std::floor(frameTime(f) * outputRate + 1e-6)); }
    // True for a picture in the slot of the one handed out last (it is dropped unconverted).
    bool sameSlot(const AVFrame* f) const { return outputRate > 0 && lastSlot && slotOf(f) <= *lastSlot; }

    static int64_t framePts(const AVFrame* f) {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }

    // Seconds from the track's first timestamp, so a track that starts late still begins at 0:
    // with a time base of 1/90000, start 9000 and timestamp 99000 give 1.0 s. A picture without a
    // timestamp counts as time 0.
    double frameTime(const AVFrame* f) const {
        const int64_t pts = framePts(f);
        if (pts == AV_NOPTS_VALUE) return 0;
        const AVStream* s = input->streams[stream];
        int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return double(pts - start) * av_q2d(s->time_base);
    }

    // RGBA pictures handed out are drawn from a few reused buffers, taken again once nobody
    // holds them any more (fresh 4 MB pictures cost page faults and clearing every time).
    static constexpr size_t kReusedPictures = 12;
    std::vector<std::shared_ptr<RgbaImage>> reused;

    // A use count of 1 means that only the pool holds the buffer; returning it raises the count,
    // so it is not given out twice. Its old pixels are still there, so the caller must overwrite
    // the whole picture. When the pool is full of buffers in use or of another size, the fresh one
    // is returned without being pooled.
    std::shared_ptr<RgbaImage> pictureBuffer(int width, int height) {
        for (auto& b : reused)
            if (b.use_count() == 1 && b->width == width && b->height == height) return b;
        auto fresh = std::make_shared<RgbaImage>(width, height);
        if (reused.size() < kReusedPictures) reused.push_back(fresh);
        return fresh;
    }

    Result<SharedImage> convert(const AVFrame* f) {
        // Same size: only the colours change, and the fast path is several times quicker.
        const int flags = (f->width == scaledWidth && f->height == scaledHeight) ? SWS_FAST_BILINEAR : SWS_BILINEAR;
        // The cached call takes over the released context: it returns the same one while sizes,
        // format and flags are unchanged, and otherwise frees it and makes a new one. That is why
        // ownership is released first and the result stored again.
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, AVPixelFormat(f->format), scaledWidth,
                                       scaledHeight, AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr));
        if (!sws) return readError(VideoReadError::decoder, "Cannot convert the video's pictures.");
        // A stream that names no colour matrix is judged by its stored height: 720 lines or more
        // are taken as BT.709, fewer as BT.601.
        const bool bt709 = f->colorspace == AVCOL_SPC_BT709 || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height >= 720);
        const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        // Set for each picture, since the context may be new and the colour tags may differ
        // between pictures. The output is full range; 0 and the two 1 << 16 values leave
        // brightness, contrast and saturation unchanged.
        sws_setColorspaceDetails(sws.get(), coefficients, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        // A picture to be rotated gets a buffer of its own, because the rotated result replaces
        // its size and storage; doing that to a pooled buffer would defeat its reuse.
        auto image = rotation ? std::make_shared<RgbaImage>(scaledWidth, scaledHeight)
                              : pictureBuffer(scaledWidth, scaledHeight);
        uint8_t* dst[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
        int strides[4] = {image->stride, 0, 0, 0};
        sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, strides);
        if (rotation) *image = rotateImage(*image, rotation);
        return SharedImage(std::move(image));
    }

    // A decoded picture as 4:2:0: the frame itself when it already is BT.709 limited-range
    // 4:2:0 at the size handed out, else converted through RGBA.
    Result<SharedYuvPicture> convertToYuv(const AVFrame* f) {
        const bool bt709 = f->colorspace == AVCOL_SPC_BT709 || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height >= 720);
        // An unspecified range counts as limited here. Odd sizes are excluded along with scaled
        // and rotated pictures; those all take the route through convert().
        const bool direct = f->format == AV_PIX_FMT_YUV420P && bt709 && f->color_range != AVCOL_RANGE_JPEG && rotation == 0 &&
                            f->width == scaledWidth && f->height == scaledHeight && f->width % 2 == 0 && f->height % 2 == 0;
        if (direct) {
            // The clone is a second reference to the same planes, not a copy of the pixels. It
            // keeps them alive after handOut() empties the decoder's frame.
            AVFrame* ref = av_frame_clone(f);
            if (!ref) return readError(VideoReadError::decoder, "Cannot keep a decoded picture.");
            auto picture = std::make_shared<Yuv420Picture>();
            picture->width = f->width;
            picture->height = f->height;
            for (int i = 0; i < 3; ++i) {
                picture->data[i] = ref->data[i];
                picture->stride[i] = ref->linesize[i];
            }
            // The picture's plane pointers are valid just as long as this owner lives; the last
            // holder to let go frees the reference.
            picture->owner = std::shared_ptr<AVFrame>(ref, [](AVFrame* p) { av_frame_free(&p); });
            return SharedYuvPicture(std::move(picture));
        }
        auto rgba = convert(f);
        if (!rgba) return rgba.error();
        return SharedYuvPicture(std::make_shared<Yuv420Picture>(rgbaToYuv420Picture(**rgba)));
    }

    // Converts a decoded picture for handing out and releases the decoder's frame.
    Result<std::optional<DecodedVideoFrame>> handOut(AVFrame* f) {
        // The time, and the slot below, must be read before the frame is emptied, which also
        // clears its timestamp.
        DecodedVideoFrame out{frameTime(f), nullptr, nullptr};
        // Counts each picture that gets this far, including 4:2:0 ones passed on without
        // conversion and ones whose conversion fails.
        ++converted;
        if (outputRate > 0) lastSlot = slotOf(f);
        if (yuv420) {
            auto picture = convertToYuv(f);
            av_frame_unref(f);
            if (!picture) return picture.error();
            out.yuv = *picture;
        } else {
            auto image = convert(f);
            av_frame_unref(f);
            if (!image) return image.error();
            out.image = *image;
        }
        return std::optional<DecodedVideoFrame>(std::move(out));
    }

    // True when decoding on from here reaches `target` without passing the picture shown at it
    // and no keyframe lies between: then going on is never slower than moving the input.
    bool canDecodeOnTo(double target, int64_t targetTs) const {
        // Without a last timestamp there is no known position to go on from, and once the input
        // has ended or the decoder is drained no further packets can be fed without moving the
        // input.
        if (!lastPts || *lastPts == AV_NOPTS_VALUE || inputEnded || decoderDrained) return false;
        // With a pending picture, lastPts is that picture's, and it has not been handed out yet,
        // so it can still serve a target at or after its own time.
        if (hasPending) {
            if (frameTime(pending.get()) > target + 1e-6) return false;
        } else if (double(*lastPts - streamStart()) * av_q2d(input->streams[stream]->time_base) >= target - 1e-6) {
            return false;  // the picture at the target was handed out already
        }
        AVStream* s = input->streams[stream];
        // Finds the last indexed keyframe at or before the target. If it is not later than the
        // last decoded picture, moving the input would only repeat work: with the last picture at
        // 3 s and keyframes at 2 s and 6 s, a target of 5 s decodes on, while 7 s moves the input.
        // A file without a usable index entry also moves it.
        const int index = av_index_search_timestamp(s, targetTs, AVSEEK_FLAG_BACKWARD);
        if (index < 0) return false;
        const AVIndexEntry* keyframe = avformat_index_get_entry(s, index);
        return keyframe && keyframe->timestamp <= *lastPts;
    }

    int64_t streamStart() const {
        const AVStream* s = input->streams[stream];
        return s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    }

    // Feeds packets until the decoder gives a picture; false at the end of the track.
    Result<bool> decodeOne() {
        while (true) {
            // The decoder is emptied before it is fed: a packet is sent only after it has asked
            // for more input, so it has room for the packet.
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                if (rc == AVERROR_INVALIDDATA) continue;
                return readError(VideoReadError::corrupt, "The video cannot be decoded: " + ff::errorText(rc));
            }
            if (inputEnded) {
                if (decoderDrained) return false;
                // The empty packet makes the decoder release the pictures it still holds back for
                // reordering or in its frame threads. It is sent once; the loop then collects them
                // until the decoder reports its end.
                avcodec_send_packet(codec.get(), nullptr);
                decoderDrained = true;
                continue;
            }
            rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                inputEnded = true;
                continue;
            }
            if (rc < 0) {
                if (rc == AVERROR_INVALIDDATA) continue;
                return readError(VideoReadError::unreadable, "The movie cannot be read: " + ff::errorText(rc));
            }
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(codec.get(), packet.get());
                // A damaged packet is skipped; the decoder resynchronises on the next keyframe.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    return readError(VideoReadError::corrupt, "The video cannot be decoded: " + ff::errorText(rc));
                }
            }
            // Each packet read holds a reference that must be dropped before the next read, also
            // when it belongs to another track.
            av_packet_unref(packet.get());
        }
    }
};

VideoFrameReader::VideoFrameReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoFrameReader::~VideoFrameReader() = default;

Result<std::unique_ptr<VideoFrameReader>> VideoFrameReader::open(const std::string& path, VideoReaderOptions options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return readError(VideoReadError::notFound, "The file \"" + path + "\" does not exist.");
    auto impl = std::make_unique<Impl>();
    if (int rc = ff::openInput(path, impl->input); rc < 0)
        return readError(VideoReadError::unreadable, "The file \"" + path + "\" cannot be read: " + ff::errorText(rc));
    int best = av_find_best_stream(impl->input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0 || impl->input->streams[best]->codecpar->width <= 0)
        return readError(VideoReadError::noVideoTrack, "The file \"" + path + "\" has no video track.");
    impl->stream = best;
    AVStream* s = impl->input->streams[best];
    // Packets of the other tracks are dropped by the demuxer, which spares reading sound this
    // reader would throw away.
    for (unsigned i = 0; i < impl->input->nb_streams; ++i)
        if (int(i) != best) impl->input->streams[i]->discard = AVDISCARD_ALL;
    if (int rc = ff::openDecoder(s, options.decoderThreads, impl->codec); rc < 0)
        return readError(VideoReadError::decoder, "No decoder for the video: " + ff::errorText(rc));
    impl->rotation = ff::streamRotation(s);
    impl->yuv420 = options.yuv420;
    int w = s->codecpar->width, h = s->codecpar->height;
    // Only shrinks, by the longer side, and rounds both sides down to even numbers of at least 2.
    // A limit of 500 on 1920 x 1080 gives 500 x 281, then 500 x 280. Without a limit the size
    // stays as stored, even if odd.
    if (options.maxLongEdge > 0 && std::max(w, h) > options.maxLongEdge) {
        const double f = double(options.maxLongEdge) / std::max(w, h);
        w = std::max(2, int(std::lround(w * f)) & ~1);
        h = std::max(2, int(std::lround(h * f)) & ~1);
    }
    impl->scaledWidth = w;
    impl->scaledHeight = h;
    impl->frameRate = ff::nominalFrameRate(s);
    // The track's own length comes first, then the container's, which is in AV_TIME_BASE units; 0
    // means that neither is known.
    impl->duration = s->duration > 0 ? double(s->duration) * av_q2d(s->time_base)
                                     : (impl->input->duration > 0 ? double(impl->input->duration) / AV_TIME_BASE : 0.0);
    return std::unique_ptr<VideoFrameReader>(new VideoFrameReader(std::move(impl)));
}

// The stored size is the one before rotation, so a quarter turn swaps the sides: 1920 x 1080 with
// a rotation of 90 is reported as 1080 x 1920.
int VideoFrameReader::width() const { return impl_->rotation % 180 ? impl_->scaledHeight : impl_->scaledWidth; }
int VideoFrameReader::height() const { return impl_->rotation % 180 ? impl_->scaledWidth : impl_->scaledHeight; }
double VideoFrameReader::frameRate() const { return impl_->frameRate; }
double VideoFrameReader::duration() const { return impl_->duration; }

Result<std::optional<DecodedVideoFrame>> VideoFrameReader::next() {
    auto& m = *impl_;
    // The picture decoded past the last seek target goes first, to keep the pictures in order. It
    // can be dropped when it shares a slot with the picture the seek gave.
    if (m.hasPending) {
        m.hasPending = false;
        if (!m.sameSlot(m.pending.get())) return m.handOut(m.pending.get());
        av_frame_unref(m.pending.get());
    }
    while (true) {
        auto got = m.decodeOne();
        if (!got) return got.error();
        if (!*got) {
            // End of the track: a seek past the last picture still shows the last one.
            m.seekTarget.reset();
            if (!m.hasHeldBack) return std::optional<DecodedVideoFrame>();
            m.hasHeldBack = false;
            return m.handOut(m.heldBack.get());
        }
        ++m.decoded;
        m.lastPts = Impl::framePts(m.frame.get());
        // In plain playback a picture in an already served slot is released before any conversion,
        // so the skipped pictures of a fast movie cost decoding only.
        if (!m.seekTarget) {
            if (!m.sameSlot(m.frame.get())) return m.handOut(m.frame.get());
            av_frame_unref(m.frame.get());
            continue;
        }
        if (m.frameTime(m.frame.get()) <= *m.seekTarget + 1e-6) {
            // Keep only the latest picture at or before the target, unconverted.
            av_frame_unref(m.heldBack.get());
            // The move overwrites its destination without releasing it, so heldBack is emptied
            // first; otherwise each step toward the target would leak a picture.
            av_frame_move_ref(m.heldBack.get(), m.frame.get());
            m.hasHeldBack = true;
            // Asked after the picture is stored, so giving up leaves the reader consistent:
            // heldBack and the target remain, and a following seek() may decode on from here.
            if (m.cancelled && m.cancelled())
                return readError(VideoReadError::cancelled, "The seek was given up for a newer one.");
            continue;
        }
        // This picture is the first one past the target, so the search is over. The held one is
        // the answer and this one waits as pending. For a target of 1.01 s at 25 pictures a
        // second, 1.00 s is handed out and 1.04 s is kept.
        m.seekTarget.reset();
        if (!m.hasHeldBack) return m.handOut(m.frame.get());
        av_frame_unref(m.pending.get());
        av_frame_move_ref(m.pending.get(), m.frame.get());
        m.hasPending = true;
        m.hasHeldBack = false;
        return m.handOut(m.heldBack.get());
    }
}

Status VideoFrameReader::seek(double seconds) {
    auto& m = *impl_;
    const AVStream* s = m.input->streams[m.stream];
    // Negative and NaN times become 0, the start of the track.
    const double wanted = std::max(0.0, seconds);
    // Rounding down to a tick affects only where the input is moved; the picture is chosen by
    // comparing times with the unrounded value.
    const int64_t target = m.streamStart() + int64_t(wanted / av_q2d(s->time_base));
    if (m.canDecodeOnTo(wanted, target)) {
        if (m.hasPending) {  // the picture decoded last is at or before the new target
            av_frame_unref(m.heldBack.get());
            av_frame_move_ref(m.heldBack.get(), m.pending.get());
            m.hasHeldBack = true;
            m.hasPending = false;
        }
        m.seekTarget = wanted;
        // Slots are compared with "not later than the last", so after a jump from 10 s back to 2 s
        // a kept slot would drop each following picture until 10 s is passed again.
        m.lastSlot.reset();
        return okStatus();
    }
    // The target is also the upper limit, so the input lands at or before it and decoding can run
    // forward to the wanted picture. The older call is the fallback for when this one fails.
    int rc = avformat_seek_file(m.input.get(), m.stream, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) rc = av_seek_frame(m.input.get(), m.stream, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return readError(VideoReadError::unreadable, "Cannot seek in the movie: " + ff::errorText(rc));
    // The decoder still holds pictures and references from the old position, and after a drain it
    // accepts no packets until it is flushed.
    avcodec_flush_buffers(m.codec.get());
    m.inputEnded = m.decoderDrained = false;
    av_frame_unref(m.heldBack.get());
    av_frame_unref(m.pending.get());
    m.hasHeldBack = m.hasPending = false;
    m.lastPts.reset();
    m.seekTarget = wanted;
    m.lastSlot.reset();
    return okStatus();
}

void VideoFrameReader::setCancelCheck(std::function<bool()> cancelled) { impl_->cancelled = std::move(cancelled); }
// Zero, negative and non-finite rates all turn the slots off, so each decoded picture is handed
// out.
void VideoFrameReader::setOutputFrameRate(double fps) { impl_->outputRate = std::isfinite(fps) && fps > 0 ? fps : 0; }
int64_t VideoFrameReader::decodedPictures() const { return impl_->decoded; }
int64_t VideoFrameReader::convertedPictures() const { return impl_->converted; }

// Turns clockwise; any angle other than 90, 180 or 270 returns an unchanged copy. In a picture 3
// wide and 2 high, 90 degrees moves the top left pixel (0, 0) to (1, 0), the top right of the 2 x
// 3 result, and 270 moves it to (0, 2), the bottom left.
RgbaImage rotateImage(const RgbaImage& image, int degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) return image;
    const bool swap = degrees != 180;
    RgbaImage out(swap ? image.height : image.width, swap ? image.width : image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int ox, oy;
            if (degrees == 90) { ox = image.height - 1 - y; oy = x; }
            else if (degrees == 180) { ox = image.width - 1 - x; oy = image.height - 1 - y; }
            else { ox = y; oy = image.width - 1 - x; }
            std::memcpy(out.row(oy) + size_t(ox) * 4, image.at(x, y), 4);
        }
    }
    return out;
}

}  // namespace pelorin::media
