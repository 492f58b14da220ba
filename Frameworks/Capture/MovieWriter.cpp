/*
 * Encodes pictures with libx264 or libx265 and sound with AAC, and writes both to a fragmented
 * QuickTime file. create() opens the encoders and the file and hands out a writer once the movie
 * header is written. A picture goes from encodeVideo() through drain() to holdVideoPacket(), which
 * keeps it until the next one tells its duration; sound is converted, gathered in a FIFO and cut
 * into encoder frames. Video and each audio track have their own lock and meet at the muxer's.
 * finish() drains the encoders and closes the file, after which writes are refused.
 */
#include "Frameworks/Capture/MovieWriter.h"

#include "Frameworks/Foundation/EncoderThreadAffinity.h"
#include "Frameworks/Foundation/FileInUse.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <atomic>
#include <mutex>
#include <optional>

namespace pelorin::capture {

void AVFrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }

// Chroma planes of 4:2:0 pictures have half the width and height, so sizes must be even: 1081
// becomes 1080. The result is at least 2.
int evenDown(int v) { return std::max(2, v - (v % 2)); }

namespace {

std::string avErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

Error writerError(const std::string& what, int err = 0) {
    return Error{"MovieWriter", err, err ? what + ": " + avErrorText(err) : what};
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

// Holds the state behind the writer. Locks are taken in one order: finishMutex, then videoMutex or
// a track's mutex, then muxMutex; videoMutex and a track's mutex are not held together. The
// helpers below do not take the video or track lock themselves, so their callers must hold it.
struct MovieWriter::Impl {
    struct AudioTrack {
        AVStream* stream = nullptr;
        AVCodecContext* enc = nullptr;
        SwrContext* swr = nullptr;
        int swrInChannels = 0;
        AVAudioFifo* fifo = nullptr;
        // Time stamp, in samples, of the next frame for the encoder. It counts what left the FIFO,
        // so it starts at 0 after the samples left out for priming.
        int64_t nextPts = 0;
        // Samples accepted for the time line, those left out for priming included; it therefore
        // runs ahead of what the encoder was given.
        int64_t framesWritten = 0;
        // The encoder's priming samples come out as silence ahead of the first input sample and a
        // fragmented movie has no edit list to hide them: the same number of input samples is
        // left out instead, so every later sample plays at its place on the time line.
        int64_t primingToSkip = 0;
        std::vector<uint8_t*> scratch;  // planar conversion buffers
        // Samples per channel the scratch planes can take; it grows with the largest chunk seen.
        int scratchCapacity = 0;
        std::mutex mutex;
    };

    MovieSettings settings;
    AVFormatContext* fmt = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* videoEnc = nullptr;
    std::optional<foundation::EncoderThreadAffinity> videoEncoderAffinity;
    AVBufferPool* framePool = nullptr;
    int frameBufferSize = 0;
    std::vector<std::unique_ptr<AudioTrack>> audio;
    std::mutex videoMutex, muxMutex, finishMutex;
    bool headerWritten = false;
    // Atomic because video and audio calls read it under different locks, while finish() sets it
    // under muxMutex.
    std::atomic<bool> finished{false};
    std::optional<Error> finishError;
    std::atomic<int64_t> videoFrames{0};
    std::atomic<int64_t> videoPacketsOut{0};
    // Sizes of the packets handed to the muxer, without the container's own boxes, so the file is
    // somewhat larger.
    std::atomic<int64_t> bytes{0};
    // Video thread (under videoMutex): the packet waiting for its duration and the slot of the
    // latest keyframe asked for. The encoder adds its own keyframes too.
    std::unique_ptr<AVPacket, PacketDeleter> heldVideo;
    std::optional<int64_t> lastKeyIndex;
    std::optional<int64_t> flushedUntil;  // the end of the video in the fragments flushed
    int64_t fragmentSlots = 1;
    int keyframeInterval = 1;  // slots
    // Held from before the file is opened until after it is closed: start-up recovery of
    // another process leaves the movie alone while this writer lives.
    std::optional<foundation::FileInUse> inUse;
    std::optional<Error> markFailure;

    ~Impl() {
        // The trailer may be written only after a successful header, and create() can fail before
        // that. Pictures still in the encoder, the held video packet and samples left in the FIFOs
        // are not written here; finish() is what drains them.
        if (fmt && headerWritten && !finished) {
            // Not finished: close what was written; the fragments already on disk stay playable.
            av_write_trailer(fmt);
        }
        avcodec_free_context(&videoEnc);
        for (auto& t : audio) {
            avcodec_free_context(&t->enc);
            swr_free(&t->swr);
            if (t->fifo) av_audio_fifo_free(t->fifo);
            // av_samples_alloc makes one block for all planes, so freeing the first pointer frees
            // them all.
            if (!t->scratch.empty() && t->scratch[0]) av_freep(&t->scratch[0]);
        }
        if (fmt) {
            // finish() has already closed the file and left pb null, so this closes it for an
            // unfinished movie or a failed create(). The inUse member is destroyed after this
            // body, hence after the close.
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
        // Buffers still referenced by frames outside stay valid: the pool itself goes when the
        // last of them is returned.
        av_buffer_pool_uninit(&framePool);
    }

    // Takes packets until the encoder wants more input (EAGAIN) or has given its last one (EOF);
    // both count as success. Call it after every frame sent, so that the encoder does not refuse
    // the next one because its output is full.
    Status drain(AVCodecContext* enc, AVStream* st) {
        std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
        for (;;) {
            int r = avcodec_receive_packet(enc, pkt.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return okStatus();
            if (r < 0) return writerError("Encoding failed", r);
            if (enc == videoEnc) {
                // Counted before the packet is held, so this number can be one ahead of the video
                // packets handed to the muxer.
                if (++videoPacketsOut == 1 || (pkt->flags & AV_PKT_FLAG_KEY)) videoEncoderAffinity->hold();
                if (auto s = holdVideoPacket(pkt.get()); !s) return s;
                continue;
            }
            // The AAC encoder stamps its priming packet before 0; a fragmented movie has no edit
            // list to say so, and the muxer would shift the streams by whichever packet came
            // first. Every track starts at 0 instead: the priming plays as the first samples,
            // and as many input samples were left out, so later ones keep their place.
            if (enc->codec_type == AVMEDIA_TYPE_AUDIO && enc->initial_padding > 0) {
                // With a padding of 1024 the first packet moves from -1024 to 0. Input samples 0
                // to 1023 were left out, so input sample 1024 enters the encoder at 0 and plays at
                // 1024, its own place.
                if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += enc->initial_padding;
                if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += enc->initial_padding;
            }
            if (auto s = writePacket(pkt.get(), enc, st); !s) return s;
        }
    }

    Status writePacket(AVPacket* pkt, AVCodecContext* enc, AVStream* st) {
        // The muxer may change a stream's time base when it writes the header, so the encoder's
        // cannot be assumed: slot 3 at 30 frames per second becomes 60 in a stream that counts
        // 1/600 s.
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // Read now because the unref below resets the packet, size included.
        int size = pkt->size;
        int w;
        {
            std::lock_guard lock(muxMutex);
            w = av_write_frame(fmt, pkt);
        }
        // av_write_frame leaves the packet with its caller; emptying it here lets drain() and
        // holdVideoPacket() use the same packet again.
        av_packet_unref(pkt);
        if (w >= 0 && fmt->pb && fmt->pb->error < 0) w = fmt->pb->error;  // a failed write to the file (disk full)
        if (w < 0) return writerError("Writing the movie failed", w);
        bytes += size;
        return okStatus();
    }

    // The muxer takes a sample's duration from the packet when a fragment ends before the next
    // sample of the track, and moves that next sample to where the duration says: so a video
    // packet goes out only once the next one tells how long it lasts.
    Status holdVideoPacket(AVPacket* pkt) {
        Status s = okStatus();
        if (heldVideo) {
            // Without reordering, dts is the picture's slot: a packet at 10 followed by one at 14
            // lasts 4 slots.
            heldVideo->duration = std::max<int64_t>(1, pkt->dts - heldVideo->dts);
            // Taken before the write, since writePacket() rescales the packet's times and then
            // empties it.
            const int64_t end = heldVideo->dts + heldVideo->duration;
            s = writePacket(heldVideo.get(), videoEnc, videoStream);
            // The muxer ends a fragment when a later packet comes; a still picture's packet
            // comes late, so the fragment goes to disk now: the first picture at once, later
            // ones each half a fragment of the time line.
            if (s && (!flushedUntil || end - *flushedUntil >= fragmentSlots / 2)) {
                // With 60 slots to a fragment and the last flush at slot 100, the next flush
                // follows the first packet that ends at 130 or later.
                s = flushFragment();
                flushedUntil = end;
            }
        } else {
            heldVideo.reset(av_packet_alloc());
            if (!heldVideo) return writerError("Out of memory");
        }
        // Done even when the write failed: the new packet takes the emptied place, and the
        // caller's packet is left blank for the next receive.
        av_packet_move_ref(heldVideo.get(), pkt);
        return s;
    }

    Status flushFragment() {
        int w;
        {
            std::lock_guard lock(muxMutex);
            // A null packet makes the muxer write out what it has buffered instead of adding a
            // sample.
            w = av_write_frame(fmt, nullptr);
        }
        if (w >= 0 && fmt->pb && fmt->pb->error < 0) w = fmt->pb->error;
        return w < 0 ? writerError("Writing the movie failed", w) : okStatus();
    }

    // Writes the held video packet, lasting until slot `end` (at least one slot).
    Status releaseVideoPacket(std::optional<int64_t> end) {
        // There is nothing to write when no picture was encoded, or when the packet has already
        // gone out: writePacket() leaves its data null.
        if (!heldVideo || !heldVideo->data) return okStatus();
        // A last picture at slot 100 with an end of 130 lasts 30 slots; an end of 90 would give a
        // negative length, so it lasts 1.
        heldVideo->duration = end ? std::max<int64_t>(1, *end - heldVideo->pts) : 1;
        return writePacket(heldVideo.get(), videoEnc, videoStream);
    }

    // Cuts the FIFO into frames of the encoder's size. With 2500 samples and a frame size of 1024,
    // two frames go out and 452 samples wait for the next call; flushPartial sends those too,
    // which is right only at the end of the track.
    Status encodeAudioFrames(AudioTrack& t, bool flushPartial) {
        const int frameSize = t.enc->frame_size > 0 ? t.enc->frame_size : 1024;
        while (av_audio_fifo_size(t.fifo) >= frameSize || (flushPartial && av_audio_fifo_size(t.fifo) > 0)) {
            int n = std::min(frameSize, av_audio_fifo_size(t.fifo));
            AVFramePtr frame(av_frame_alloc());
            frame->nb_samples = frameSize;
            frame->format = t.enc->sample_fmt;
            frame->sample_rate = t.enc->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &t.enc->ch_layout);
            int r = av_frame_get_buffer(frame.get(), 0);
            if (r < 0) return writerError("Allocating an audio frame failed", r);
            // Filled before the read, so that a partial last frame ends in silence rather than in
            // uninitialised memory.
            av_samples_set_silence(frame->extended_data, 0, frameSize, t.enc->ch_layout.nb_channels, t.enc->sample_fmt);
            av_audio_fifo_read(t.fifo, reinterpret_cast<void**>(frame->extended_data), n);
            // An encoder that accepts a short last frame gets just the n samples; another gets the
            // full frame with its silent tail. The next time stamp advances by whichever length
            // was used.
            if (n < frameSize && (t.enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) frame->nb_samples = n;
            frame->pts = t.nextPts;
            t.nextPts += frame->nb_samples;
            r = avcodec_send_frame(t.enc, frame.get());
            if (r < 0) return writerError("Encoding audio failed", r);
            if (auto s = drain(t.enc, t.stream); !s) return s;
        }
        return okStatus();
    }
};

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MovieWriter::~MovieWriter() = default;

// Every early return destroys impl, whose destructor releases what was made so far and writes no
// trailer, as headerWritten is still false. The order matters: streams must exist and carry their
// encoder's parameters before the header is written, and the file is opened after all encoders
// have opened.
Result<std::unique_ptr<MovieWriter>> MovieWriter::create(const MovieSettings& settingsIn) {
    // The libraries' chatter (encoder statistics) stays out of the process's output.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<Impl>();
    impl->settings = settingsIn;
    MovieSettings& s = impl->settings;
    if (s.video.width < 2 || s.video.height < 2) return writerError("The video size is too small.");
    if (s.video.frameRate < 1) return writerError("Invalid frame rate");
    s.video.width = evenDown(s.video.width);
    s.video.height = evenDown(s.video.height);
    // An interval of 0 or less means one keyframe per second, and two seconds is the longest
    // allowed: at 30 frames per second 0 gives 30 and 100 gives 60.
    int gop = s.video.keyframeInterval > 0 ? s.video.keyframeInterval : s.video.frameRate;
    gop = static_cast<int>(std::clamp<int64_t>(gop, 1, int64_t(s.video.frameRate) * 2));

    int r = avformat_alloc_output_context2(&impl->fmt, nullptr, "mov", s.path.c_str());
    if (r < 0 || !impl->fmt) return writerError("Cannot create the movie container", r);

    // Video.
    const char* encoderName = s.video.codec == VideoCodecKind::hevc ? "libx265" : "libx264";
    const AVCodec* vcodec = avcodec_find_encoder_by_name(encoderName);
    if (!vcodec) return writerError(std::string("The encoder ") + encoderName + " is not available.");
    impl->videoStream = avformat_new_stream(impl->fmt, nullptr);
    impl->videoEnc = avcodec_alloc_context3(vcodec);
    if (!impl->videoStream || !impl->videoEnc) return writerError("Out of memory");
    AVCodecContext* venc = impl->videoEnc;
    venc->width = s.video.width;
    venc->height = s.video.height;
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one slot, so a frame index serves directly as its time stamp.
    venc->time_base = AVRational{1, s.video.frameRate};
    venc->framerate = AVRational{s.video.frameRate, 1};
    venc->gop_size = gop;
    impl->keyframeInterval = gop;
    // 2 s at 30 frames per second make 60 slots; 0.01 s is raised to 0.1 s and makes 3. The
    // muxer's frag_duration below uses the same floor, in microseconds.
    impl->fragmentSlots = std::max<int64_t>(1, std::llround(std::max(0.1, s.fragmentSeconds) * s.video.frameRate));
    venc->max_b_frames = 0;  // no reordering: pts == dts, nothing held back when the process dies
    venc->keyint_min = std::min(gop, s.video.frameRate);
    venc->thread_count = s.video.threads;
    venc->color_range = AVCOL_RANGE_MPEG;
    venc->colorspace = AVCOL_SPC_BT709;
    venc->color_primaries = AVCOL_PRI_BT709;
    venc->color_trc = AVCOL_TRC_BT709;
    // Puts the codec's parameter sets in extradata, where the movie header can take them before
    // there is any packet.
    if (impl->fmt->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    av_dict_set(&vopts, "preset", s.video.preset.c_str(), 0);
    av_dict_set_int(&vopts, "crf", s.video.crf, 0);
    av_dict_set(&vopts, "forced-idr", "1", 0);  // a keyframe asked for is one a reader can start at
    if (s.video.codec == VideoCodecKind::hevc) av_dict_set(&vopts, "x265-params", "log-level=error", 0);
    // Must be in place before any video packet is drained: drain() calls hold() on it without
    // testing for it.
    impl->videoEncoderAffinity.emplace();
    r = avcodec_open2(venc, vcodec, &vopts);
    av_dict_free(&vopts);
    if (r < 0) return writerError(std::string("Cannot open the encoder ") + encoderName, r);
    impl->videoEncoderAffinity->hold();
    // Has to follow avcodec_open2, which fills in the extradata copied here.
    avcodec_parameters_from_context(impl->videoStream->codecpar, venc);
    impl->videoStream->time_base = venc->time_base;
    impl->videoStream->avg_frame_rate = venc->framerate;
    // QuickTime plays HEVC tagged hvc1, with the parameter sets in the header, but not the hev1
    // tag the muxer would otherwise choose.
    if (s.video.codec == VideoCodecKind::hevc) impl->videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    av_dict_set(&impl->videoStream->metadata, "handler_name", "Screen", 0);

    // The row alignment of 32 must match the one makeVideoFrame() lays its planes out with, or
    // they could run past the buffer.
    impl->frameBufferSize = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, s.video.width, s.video.height, 32);
    impl->framePool = av_buffer_pool_init(static_cast<size_t>(impl->frameBufferSize) + 64, nullptr);

    // Audio tracks, in the order given.
    const AVCodec* acodec = s.audioTracks.empty() ? nullptr : avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!s.audioTracks.empty() && !acodec) return writerError("The AAC encoder is not available.");
    for (const auto& a : s.audioTracks) {
        auto t = std::make_unique<Impl::AudioTrack>();
        t->stream = avformat_new_stream(impl->fmt, nullptr);
        t->enc = avcodec_alloc_context3(acodec);
        if (!t->stream || !t->enc) return writerError("Out of memory");
        t->enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        t->enc->sample_rate = kAudioSampleRate;
        // Tracks are mono or stereo: a request for 6 channels gives 2, and writeAudio() mixes its
        // input to that.
        av_channel_layout_default(&t->enc->ch_layout, std::clamp(a.channels, 1, 2));
        t->enc->bit_rate = a.bitRate;
        t->enc->time_base = AVRational{1, kAudioSampleRate};
        if (impl->fmt->oformat->flags & AVFMT_GLOBALHEADER) t->enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        r = avcodec_open2(t->enc, acodec, nullptr);
        if (r < 0) return writerError("Cannot open the AAC encoder", r);
        avcodec_parameters_from_context(t->stream->codecpar, t->enc);
        t->stream->time_base = t->enc->time_base;
        if (!a.title.empty()) av_dict_set(&t->stream->metadata, "handler_name", a.title.c_str(), 0);
        // The encoder knows its padding only once it is open.
        t->primingToSkip = std::max(0, t->enc->initial_padding);
        t->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, t->enc->ch_layout.nb_channels, 4096);
        if (!t->fifo) return writerError("Out of memory");
        impl->audio.push_back(std::move(t));
    }

    // A file system without locks still records; it only loses the mark.
    if (auto marked = foundation::FileInUse::mark(s.path)) impl->inUse = std::move(marked).value();
    else impl->markFailure = marked.error();
    r = avio_open(&impl->fmt->pb, s.path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return writerError("Cannot open " + s.path + " for writing", r);
    AVDictionary* mopts = nullptr;
    // An index without samples is written at the start and each fragment describes its own, so
    // what is on disk can be read without a closing index. Fragments also begin at video
    // keyframes, where decoding can start.
    av_dict_set(&mopts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set_int(&mopts, "frag_duration", static_cast<int64_t>(std::max(0.1, s.fragmentSeconds) * 1e6), 0);
    impl->fmt->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;  // nothing is negative; nothing is shifted
    impl->fmt->flush_packets = 1;  // every finished fragment reaches the file at once
    r = avformat_write_header(impl->fmt, &mopts);
    av_dict_free(&mopts);
    if (r < 0) return writerError("Cannot write the movie header", r);
    // Puts the header on disk now, ahead of the first fragment.
    avio_flush(impl->fmt->pb);
    impl->headerWritten = true;
    // Packets go out in encoder order per stream (av_write_frame), so audio never waits for video.
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(impl)));
}

int MovieWriter::width() const { return impl_->settings.video.width; }
int MovieWriter::height() const { return impl_->settings.video.height; }
int MovieWriter::frameRate() const { return impl_->settings.video.frameRate; }
int MovieWriter::keyframeInterval() const { return impl_->keyframeInterval; }
int MovieWriter::audioTrackCount() const { return static_cast<int>(impl_->audio.size()); }
int64_t MovieWriter::videoFramesEncoded() const { return impl_->videoFrames.load(); }
int64_t MovieWriter::videoPacketsOut() const { return impl_->videoPacketsOut.load(); }
int64_t MovieWriter::bytesWritten() const { return impl_->bytes.load(); }
const std::optional<Error>& MovieWriter::markFailure() const { return impl_->markFailure; }

// Gives a frame over a pooled buffer. Its pixels are not cleared and may be those of an earlier
// frame, so the caller must fill all three planes. The buffer returns to the pool when its last
// reference goes, the encoder's included.
Result<AVFramePtr> MovieWriter::makeVideoFrame() {
    AVFramePtr f(av_frame_alloc());
    if (!f) return writerError("Out of memory");
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width();
    f->height = height();
    f->buf[0] = av_buffer_pool_get(impl_->framePool);
    if (!f->buf[0]) return writerError("Out of memory");
    int r = av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, AV_PIX_FMT_YUV420P, f->width, f->height, 32);
    if (r < 0) return writerError("Cannot lay out a video frame", r);
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT709;
    return f;
}

// frameIndex is a slot on the time line, not a count of pictures: it may jump over slots in which
// nothing changed, but must rise from call to call, as the encoder needs rising time stamps.
Status MovieWriter::encodeVideo(const AVFrame* frame, int64_t frameIndex) {
    std::lock_guard lock(impl_->videoMutex);
    if (impl_->finished) return writerError("The movie is already finished.");
    // The time stamp and picture type are set on a second reference that shares the pixels, so the
    // caller's frame stays as it is and can be sent again for a later slot.
    AVFramePtr ref(av_frame_alloc());
    int r = av_frame_ref(ref.get(), frame);
    if (r < 0) return writerError("Cannot reference a video frame", r);
    ref->pts = frameIndex;
    // The encoder counts pictures; a still screen sends few of them, so keyframes go by slot:
    // the first picture of each keyframe interval is one.
    const int64_t interval = impl_->keyframeInterval;
    // With an interval of 60 and the last keyframe at slot 0, slot 59 is not due (0 against 0) but
    // slot 75 is (1 against 0). After that slot 119 is not due, and slot 120 is.
    const bool keyDue = !impl_->lastKeyIndex || frameIndex / interval > *impl_->lastKeyIndex / interval;
    // NONE leaves the choice of type to the encoder.
    ref->pict_type = keyDue ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (keyDue) impl_->lastKeyIndex = frameIndex;
    r = avcodec_send_frame(impl_->videoEnc, ref.get());
    if (r < 0) return writerError("Encoding video failed", r);
    ++impl_->videoFrames;
    return impl_->drain(impl_->videoEnc, impl_->videoStream);
}

// Expects frameCount samples for each channel, interleaved, already at kAudioSampleRate: the
// converter changes layout and channel count, not the rate.
Status MovieWriter::writeAudio(int track, const float* interleaved, int frameCount, int channels) {
    if (track < 0 || track >= audioTrackCount()) return writerError("No such audio track.");
    if (frameCount <= 0) return okStatus();
    auto& t = *impl_->audio[static_cast<size_t>(track)];
    std::lock_guard lock(t.mutex);
    if (impl_->finished) return writerError("The movie is already finished.");
    channels = std::max(1, channels);
    // The converter is tied to one input layout, so a changed channel count needs a new one; the
    // track's own layout stays as it was opened.
    if (!t.swr || t.swrInChannels != channels) {
        swr_free(&t.swr);
        AVChannelLayout in{};
        av_channel_layout_default(&in, channels);
        int r = swr_alloc_set_opts2(&t.swr, &t.enc->ch_layout, AV_SAMPLE_FMT_FLTP, kAudioSampleRate, &in, AV_SAMPLE_FMT_FLT,
                                    kAudioSampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (r < 0 || swr_init(t.swr) < 0) return writerError("Cannot set up audio conversion", r);
        t.swrInChannels = channels;
    }
    const int outChannels = t.enc->ch_layout.nb_channels;
    // Kept from call to call and replaced when a larger chunk arrives. The old block must be freed
    // before assign() clears the pointer to it.
    if (t.scratchCapacity < frameCount) {
        if (!t.scratch.empty() && t.scratch[0]) av_freep(&t.scratch[0]);
        t.scratch.assign(static_cast<size_t>(outChannels), nullptr);
        int r = av_samples_alloc(t.scratch.data(), nullptr, outChannels, frameCount, AV_SAMPLE_FMT_FLTP, 0);
        if (r < 0) return writerError("Out of memory", r);
        t.scratchCapacity = frameCount;
    }
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
    int got = swr_convert(t.swr, t.scratch.data(), frameCount, in, frameCount);
    if (got < 0) return writerError("Audio conversion failed", got);
    t.framesWritten += got;
    // With 1024 priming samples and chunks of 480, the first two chunks are left out whole; the
    // third loses 64 and sends 416 to the FIFO. framesWritten is then 1440, so the caller sees no
    // shift.
    const int skip = static_cast<int>(std::min<int64_t>(t.primingToSkip, got));
    t.primingToSkip -= skip;
    if (got > skip) {
        std::vector<void*> planes(static_cast<size_t>(outChannels));
        // Each plane starts after the skipped samples; the offset counts floats, not bytes.
        for (int c = 0; c < outChannels; ++c) planes[static_cast<size_t>(c)] = reinterpret_cast<float*>(t.scratch[static_cast<size_t>(c)]) + skip;
        av_audio_fifo_write(t.fifo, planes.data(), got - skip);
    }
    return impl_->encodeAudioFrames(t, false);
}

Status MovieWriter::writeSilence(int track, int64_t frameCount) {
    if (track < 0 || track >= audioTrackCount()) return writerError("No such audio track.");
    auto& t = *impl_->audio[static_cast<size_t>(track)];
    std::lock_guard lock(t.mutex);
    if (impl_->finished) return writerError("The movie is already finished.");
    const int outChannels = t.enc->ch_layout.nb_channels;
    // One silent block serves the whole gap, and encoding after each piece keeps the FIFO small
    // however long the gap is: 10000 samples go in as 4800, 4800 and 400.
    constexpr int kChunk = 4800;
    std::vector<uint8_t*> planes(static_cast<size_t>(outChannels), nullptr);
    if (av_samples_alloc(planes.data(), nullptr, outChannels, kChunk, AV_SAMPLE_FMT_FLTP, 0) < 0) return writerError("Out of memory");
    av_samples_set_silence(planes.data(), 0, kChunk, outChannels, AV_SAMPLE_FMT_FLTP);
    Status status = okStatus();
    // Silence counts towards the priming as sound does, so a track that opens with a gap keeps its
    // later samples in place.
    const int64_t skip = std::min(t.primingToSkip, frameCount);
    t.primingToSkip -= skip;
    t.framesWritten += skip;
    frameCount -= skip;
    while (frameCount > 0 && status) {
        int n = static_cast<int>(std::min<int64_t>(frameCount, kChunk));
        av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(planes.data()), n);
        t.framesWritten += n;
        frameCount -= n;
        status = impl_->encodeAudioFrames(t, false);
    }
    av_freep(&planes[0]);
    return status;
}

int64_t MovieWriter::audioFramesWritten(int track) const {
    if (track < 0 || track >= audioTrackCount()) return 0;
    auto& t = *impl_->audio[static_cast<size_t>(track)];
    // Waits for a write in progress on this track, so the count does not show a half-written
    // chunk.
    std::lock_guard lock(t.mutex);
    return t.framesWritten;
}

// videoEnd is the slot at which the last picture ends. A repeated call, even one that waited for
// the first to end, gives the first call's result again.
Status MovieWriter::finish(std::optional<int64_t> videoEnd) {
    std::lock_guard finishLock(impl_->finishMutex);
    if (impl_->finished) return impl_->finishError ? Status(*impl_->finishError) : okStatus();
    // The first error is the one reported, but the later steps still run, so that the other tracks
    // and the trailer are written after a failure.
    std::optional<Error> first;
    {
        std::lock_guard lock(impl_->videoMutex);
        // A null frame tells the encoder that no more input comes, and drain() then reads to its
        // end.
        int r = avcodec_send_frame(impl_->videoEnc, nullptr);
        if (r < 0 && r != AVERROR_EOF) first = writerError("Flushing the video encoder failed", r);
        if (auto s = impl_->drain(impl_->videoEnc, impl_->videoStream); !s && !first) first = s.error();
        // Must follow the drain: the last packet drained is still held, as no later one came to
        // give its duration.
        if (auto s = impl_->releaseVideoPacket(videoEnd); !s && !first) first = s.error();
    }
    for (auto& t : impl_->audio) {
        std::lock_guard lock(t->mutex);
        // The partial frame has to go in before the null frame, after which the encoder takes no
        // more input.
        if (auto s = impl_->encodeAudioFrames(*t, true); !s && !first) first = s.error();
        avcodec_send_frame(t->enc, nullptr);
        if (auto s = impl_->drain(t->enc, t->stream); !s && !first) first = s.error();
    }
    {
        std::lock_guard lock(impl_->muxMutex);
        int r = av_write_trailer(impl_->fmt);
        if (r < 0 && !first) first = writerError("Finishing the movie failed", r);
        // Set even when a step failed, so the destructor does not write a second trailer.
        impl_->finished = true;
        // Closing also flushes, so a full disk may show up here first; it leaves pb null for the
        // destructor.
        r = avio_closep(&impl_->fmt->pb);
        if (r < 0 && !first) first = writerError("Closing the movie failed", r);
    }
    impl_->finishError = first;
    return first ? Status(*first) : okStatus();
}

}  // namespace pelorin::capture
