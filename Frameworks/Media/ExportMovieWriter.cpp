/*
 * Encodes pictures and float samples with FFmpeg and interleaves the resulting packets into one
 * output file. Creation opens the encoders first, copies their parameters into the streams, then
 * opens the file and writes the header, because the header needs the finished stream descriptions.
 * Each video frame or audio block goes to its encoder and is followed at once by a drain that
 * moves the ready packets to the muxer. Both tracks share one packet and one output context, so
 * calls must not overlap. Finishing encodes leftover sound, flushes both encoders, writes the
 * trailer and closes the file.
 */
#include "Frameworks/Media/ExportMovieWriter.h"

#include "Frameworks/Foundation/EncoderThreadAffinity.h"
#include "Frameworks/Media/FfmpegSupport.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::media {

namespace {

// Starts at 1; the value becomes the code of the Error that writerError builds.
enum class WriterError { setup = 1, encoder, io };

Error writerError(WriterError kind, std::string what) { return Error{"ExportWriter", int(kind), std::move(what)}; }

// The muxer is named explicitly, so the container does not depend on the extension of the path,
// which may be a temporary name.
const char* muxerName(ExportContainer c) {
    switch (c) {
    case ExportContainer::mpeg4: return "mp4";
    case ExportContainer::gif: return "gif";
    default: return "mov";
    }
}

const char* encoderName(ExportVideoCodec c) { return c == ExportVideoCodec::hevc ? "libx265" : "libx264"; }

}  // namespace

// The streams belong to `out` and are freed with it. The destructor body runs before the members
// are destroyed, so the encoders outlive the output context.
struct ExportMovieWriter::Impl {
    ExportWriterSettings settings;
    AVFormatContext* out = nullptr;
    bool headerWritten = false, finished = false;
    ff::CodecPtr video, audio;
    std::optional<foundation::EncoderThreadAffinity> videoEncoderAffinity;
    int64_t videoPackets = 0;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ff::PacketPtr packet{av_packet_alloc()};
    ff::FramePtr audioFrame;
    std::vector<float> pendingAudio;  // interleaved, not yet a full encoder frame
    // Counts samples in whole encoder frames, the padding of the last one included. With a time
    // base of 1/48000 it is also the next frame's timestamp.
    int64_t audioPts = 0;

    // Freeing the context does not close its file, so that comes first. After finish, or when
    // creation failed before the file was opened, `pb` is null and closing it does nothing.
    ~Impl() {
        if (out) {
            if (!(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Takes packets until the encoder wants more input (EAGAIN) or, after a flush, has no more
    // (EOF); both are normal ends. One frame sent may yield no packet or several.
    Status drain(AVCodecContext* codec, AVStream* stream) {
        while (true) {
            int rc = avcodec_receive_packet(codec, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return okStatus();
            if (rc < 0) return writerError(WriterError::encoder, "Encoding failed: " + ff::errorText(rc));
            if (codec == video.get() && (++videoPackets == 1 || (packet->flags & AV_PKT_FLAG_KEY))) videoEncoderAffinity->hold();
            // The encoder counts in its own time base, while the muxer may have chosen another
            // when it wrote the header. With a stream time base of 1/15360, frame 1 at 60 fps
            // becomes 256.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, which is why the
            // same one serves the next round.
            rc = av_interleaved_write_frame(out, packet.get());
            if (rc < 0) return writerError(WriterError::io, "Writing the movie failed: " + ff::errorText(rc));
        }
    }

    Status openVideo() {
        const bool gif = settings.container == ExportContainer::gif;
        const AVCodec* codec = gif ? avcodec_find_encoder(AV_CODEC_ID_GIF) : avcodec_find_encoder_by_name(encoderName(settings.video.codec));
        if (!codec) return writerError(WriterError::setup, std::string("The encoder ") + (gif ? "gif" : encoderName(settings.video.codec)) + " is not available.");
        video.reset(avcodec_alloc_context3(codec));
        video->width = settings.width;
        video->height = settings.height;
        // One tick per frame, so writeVideo can use the frame number as the timestamp: at 60 fps,
        // 90 means 1.5 seconds.
        video->time_base = AVRational{1, settings.frameRate};
        video->framerate = AVRational{settings.frameRate, 1};
        // Must stay the same choice as in allocVideoFrame, whose frames are sent to this encoder.
        video->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
        // H.264 held to one frame at a time still uses every core on its slices.
        const bool sliced = !gif && settings.video.codec == ExportVideoCodec::h264 && settings.encoderThreads == 1;
        // 0 leaves the thread count to the encoder; passing the 1 on would leave the slices a
        // single thread.
        video->thread_count = sliced ? 0 : settings.encoderThreads;
        if (!gif) {
            // A key frame at least every two seconds, 120 frames at 60 fps, which bounds how far a
            // player must decode after a seek.
            video->gop_size = settings.frameRate * 2;
            av_opt_set(video->priv_data, "preset", settings.video.speedPreset.c_str(), 0);
            av_opt_set(video->priv_data, "crf", std::to_string(settings.video.crf).c_str(), 0);
            if (settings.video.codec == ExportVideoCodec::hevc) {
                // frame-threads, rc-lookahead and bframes hold whole frames each.
                std::string params = "log-level=error";
                // Options left to the preset are not named at all. Two threads, a lookahead of 10
                // and -1 B-frames give "log-level=error:frame-threads=2:rc-lookahead=10". Zero is
                // a real value for the lookahead and B-frames, hence >= there, but means no choice
                // for threads.
                if (settings.encoderThreads > 0) params += ":frame-threads=" + std::to_string(settings.encoderThreads);
                if (settings.encoderLookahead >= 0) params += ":rc-lookahead=" + std::to_string(settings.encoderLookahead);
                if (settings.encoderBFrames >= 0) params += ":bframes=" + std::to_string(settings.encoderBFrames);
                av_opt_set(video->priv_data, "x265-params", params.c_str(), 0);
            } else {
                if (settings.encoderLookahead >= 0) av_opt_set_int(video->priv_data, "rc-lookahead", settings.encoderLookahead, 0);
                if (settings.encoderBFrames >= 0) video->max_b_frames = settings.encoderBFrames;
                // One frame at a time: its slices are encoded in parallel instead.
                if (settings.encoderThreads == 1) av_opt_set(video->priv_data, "x264-params", "sliced-threads=1", 0);
            }
            // These only label the stream; the pixels must already be limited-range BT.709 when
            // they arrive.
            video->color_range = AVCOL_RANGE_MPEG;
            video->colorspace = AVCOL_SPC_BT709;
            video->color_primaries = AVCOL_PRI_BT709;
            video->color_trc = AVCOL_TRC_BT709;
        }
        // Such containers keep the codec headers once, outside the packets. The flag has to be set
        // before the encoder is opened, which is when those headers are made.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Has to exist before the first drain, which calls hold on it at the first video packet
        // and at key frames.
        videoEncoderAffinity.emplace();
        int rc = avcodec_open2(video.get(), codec, nullptr);
        if (rc < 0) return writerError(WriterError::setup, "Cannot open the video encoder: " + ff::errorText(rc));
        videoEncoderAffinity->hold();
        videoStream = avformat_new_stream(out, nullptr);
        // Copied after the encoder is open, so that the headers it generated go along.
        avcodec_parameters_from_context(videoStream->codecpar, video.get());
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
        // Apple's players expect this tag for HEVC in these containers.
        if (!gif && settings.video.codec == ExportVideoCodec::hevc) videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        return okStatus();
    }

    Status openAudio() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return writerError(WriterError::setup, "The AAC encoder is not available.");
        audio.reset(avcodec_alloc_context3(codec));
        audio->sample_rate = kAudioSampleRate;
        av_channel_layout_default(&audio->ch_layout, kAudioChannels);
        // Planar: each channel has its own buffer, so encodeAudioBlock splits the interleaved
        // samples.
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->bit_rate = settings.audioBitRate;
        audio->time_base = AVRational{1, kAudioSampleRate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(audio.get(), codec, nullptr);
        if (rc < 0) return writerError(WriterError::setup, "Cannot open the audio encoder: " + ff::errorText(rc));
        audioStream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio.get());
        audioStream->time_base = audio->time_base;
        audioFrame.reset(av_frame_alloc());
        audioFrame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        audioFrame->format = audio->sample_fmt;
        av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
        audioFrame->sample_rate = kAudioSampleRate;
        if (av_frame_get_buffer(audioFrame.get(), 0) < 0) return writerError(WriterError::setup, "Out of memory.");
        return okStatus();
    }

    // Encodes `frames` samples from the front of pendingAudio (fewer only at the end).
    Status encodeAudioBlock(int frames) {
        // The encoder may still refer to the buffer of the previous block; this gives the frame a
        // fresh one in that case instead of overwriting it.
        if (av_frame_make_writable(audioFrame.get()) < 0) return writerError(WriterError::encoder, "Out of memory.");
        const int size = audioFrame->nb_samples;
        auto* left = reinterpret_cast<float*>(audioFrame->data[0]);
        auto* right = reinterpret_cast<float*>(audioFrame->data[1]);
        // A short last block is filled up with silence: 300 samples in a frame of 1024 are
        // followed by 724 zeros per channel.
        for (int i = 0; i < size; ++i) {
            left[i] = i < frames ? pendingAudio[size_t(i) * 2] : 0.f;
            right[i] = i < frames ? pendingAudio[size_t(i) * 2 + 1] : 0.f;
        }
        pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + std::ptrdiff_t(frames) * 2);
        audioFrame->pts = audioPts;
        audioPts += size;
        int rc = avcodec_send_frame(audio.get(), audioFrame.get());
        if (rc < 0) return writerError(WriterError::encoder, "Audio encoding failed: " + ff::errorText(rc));
        return drain(audio.get(), audioStream);
    }
};

ExportMovieWriter::ExportMovieWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ExportMovieWriter::~ExportMovieWriter() = default;

Result<std::unique_ptr<ExportMovieWriter>> ExportMovieWriter::create(const ExportWriterSettings& settings) {
    if (settings.width <= 0 || settings.height <= 0 || settings.frameRate <= 0)
        return writerError(WriterError::setup, "Invalid output size or frame rate.");
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    if (settings.container == ExportContainer::gif) impl->settings.audio = false;
    int rc = avformat_alloc_output_context2(&impl->out, nullptr, muxerName(settings.container), settings.path.c_str());
    if (rc < 0 || !impl->out) return writerError(WriterError::setup, "Cannot create the output: " + ff::errorText(rc));
    if (auto ok = impl->openVideo(); !ok) return ok.error();
    if (impl->settings.audio)
        if (auto ok = impl->openAudio(); !ok) return ok.error();
    // The file is opened only after the encoders, so a missing encoder or a refused setting fails
    // before the path is touched.
    rc = avio_open(&impl->out->pb, settings.path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return writerError(WriterError::io, "Cannot create the file: " + ff::errorText(rc));
    AVDictionary* options = nullptr;
    // The index is moved to the front when the trailer is written, so it depends on finish.
    if (settings.container != ExportContainer::gif) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(impl->out, &options);
    // Freed before the result is checked, so a failed header does not leak the options.
    av_dict_free(&options);
    if (rc < 0) return writerError(WriterError::io, "Cannot write the movie header: " + ff::errorText(rc));
    impl->headerWritten = true;
    return std::unique_ptr<ExportMovieWriter>(new ExportMovieWriter(std::move(impl)));
}

// Uses nothing but the settings. The caller owns the frame; if its buffers cannot be allocated,
// av_frame_free also clears the pointer and null is returned.
AVFrame* ExportMovieWriter::allocVideoFrame(const ExportWriterSettings& settings) {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->width = settings.width;
    f->height = settings.height;
    f->format = settings.container == ExportContainer::gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
}

// The encoder keeps its own reference to the buffers, possibly long after this returns, so the
// caller must not draw into them again until the frame is writable. Indices must increase.
Status ExportMovieWriter::writeVideo(AVFrame* frame, int64_t index) {
    auto& m = *impl_;
    frame->pts = index;
    int rc = avcodec_send_frame(m.video.get(), frame);
    if (rc < 0) return writerError(WriterError::encoder, "Video encoding failed: " + ff::errorText(rc));
    return m.drain(m.video.get(), m.videoStream);
}

// Samples that do not fill a block wait for the next call. With blocks of 1024, a first call of
// 800 encodes nothing; a second makes 1600, encodes one block and keeps 576.
Status ExportMovieWriter::writeAudio(const float* interleaved, int frames) {
    auto& m = *impl_;
    if (!m.audio || frames <= 0) return okStatus();
    m.pendingAudio.insert(m.pendingAudio.end(), interleaved, interleaved + size_t(frames) * kAudioChannels);
    const int block = m.audioFrame->nb_samples;
    while (int(m.pendingAudio.size() / kAudioChannels) >= block)
        if (auto ok = m.encodeAudioBlock(block); !ok) return ok;
    return okStatus();
}

Status ExportMovieWriter::finish() {
    auto& m = *impl_;
    if (m.finished) return okStatus();
    m.finished = true;
    if (m.audio) {
        if (!m.pendingAudio.empty())
            if (auto ok = m.encodeAudioBlock(int(m.pendingAudio.size() / kAudioChannels)); !ok) return ok;
        // A null frame tells the encoder that no more input comes, so the drain after it runs
        // until EOF.
        avcodec_send_frame(m.audio.get(), nullptr);
        if (auto ok = m.drain(m.audio.get(), m.audioStream); !ok) return ok;
    }
    avcodec_send_frame(m.video.get(), nullptr);
    if (auto ok = m.drain(m.video.get(), m.videoStream); !ok) return ok;
    // Also writes out packets the muxer still held back for interleaving, so both encoders must be
    // drained by now.
    int rc = av_write_trailer(m.out);
    if (rc < 0) return writerError(WriterError::io, "Finishing the movie failed: " + ff::errorText(rc));
    // Buffered writes can fail without the call that caused them reporting it; the error stays on
    // the I/O context.
    if (m.out->pb && m.out->pb->error < 0)
        return writerError(WriterError::io, "Writing the movie failed: " + ff::errorText(m.out->pb->error));
    // Closing flushes the last buffer, so it can fail too. It also clears `pb`, which keeps the
    // destructor from closing it again.
    rc = avio_closep(&m.out->pb);
    if (rc < 0) return writerError(WriterError::io, "Closing the movie failed: " + ff::errorText(rc));
    return okStatus();
}

// Samples handed to the encoder, in whole blocks; those still waiting in pendingAudio are not
// counted.
int64_t ExportMovieWriter::audioFramesWritten() const { return impl_->audioPts; }

bool exportEncoderAvailable(ExportVideoCodec codec) { return avcodec_find_encoder_by_name(encoderName(codec)) != nullptr; }

}  // namespace pelorin::media
