/*
 * Pulls one audio track through libavformat, the decoder and libswresample into a float buffer,
 * from which callers take samples in blocks of their own size. read() calls fill() until enough
 * frames wait; fill() decodes one frame and passes it to convert(), which resamples it, appends it
 * and, after a seek, trims it. Position is kept as sample indices at the output rate, so a seek
 * can land between the container's packets. The state in Impl is changed without locks, and seek()
 * has to reset nearly all of it together.
 */
#include "Frameworks/Media/PcmReader.h"

#include "Frameworks/Media/FfmpegSupport.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <filesystem>
#include <vector>

namespace pelorin::media {

namespace {

Error pcmError(PcmReadError kind, std::string what) { return Error{"PcmReader", int(kind), std::move(what)}; }

// Leading silence is capped so a broken start time cannot make a huge buffer.
constexpr double kMaxLeadingSilenceSeconds = 10.0;
// Decoded and dropped before a seek's target.
constexpr double kSeekPrerollSeconds = 0.2;

}  // namespace

// The buffer holds interleaved samples and `offset` moves by whole frames, so both stay multiples
// of `channels`. At the end of the track the flags are set in the order inputEnded,
// decoderDrained, flushed: each stage can still hold samples after the one before it has run dry.
struct PcmReader::Impl {
    ff::InputPtr input;
    ff::CodecPtr codec;
    ff::SwrPtr swr;
    ff::PacketPtr packet{av_packet_alloc()};
    ff::FramePtr frame{av_frame_alloc()};
    int stream = -1;
    int rate = PcmReader::kSampleRate;
    int channels = 2;
    bool inputEnded = false, decoderDrained = false, flushed = false, started = false;
    std::vector<float> buffer;  // converted samples not handed out yet
    size_t offset = 0;          // floats of `buffer` already handed out
    bool monoSource = false;    // converted as mono, then copied to every channel
    std::vector<float> mono;
    std::optional<int64_t> seekSample;   // after a seek: samples before it are dropped
    std::optional<int64_t> bufferEnd;    // sample index after the buffer's last, once known after a seek

    size_t bufferedFrames() const { return (buffer.size() - offset) / size_t(channels); }

    // Erasing moves every remaining sample, so it waits until more than half the buffer is used
    // up. With 4800 floats, an offset of 2400 erases nothing and 2402 does.
    void compact() {
        if (offset > 0 && offset * 2 > buffer.size()) {
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(offset));
            offset = 0;
        }
    }

    // Built from a decoded frame, not when the file is opened, because the frame tells the actual
    // sample format, rate and layout. seek() drops the resampler, so the next frame builds
    // another.
    Status ensureResampler(const AVFrame* f) {
        if (swr) return okStatus();
        AVChannelLayout inLayout{};
        if (f->ch_layout.nb_channels > 0) av_channel_layout_copy(&inLayout, &f->ch_layout);
        else av_channel_layout_default(&inLayout, codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2);
        // A mono track plays at full level on every side (the resampler would lower it by 3 dB
        // as a centre channel), so it is converted as mono and copied out.
        monoSource = inLayout.nb_channels == 1 && channels > 1;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, monoSource ? 1 : channels);
        SwrContext* ctx = nullptr;
        int rc = swr_alloc_set_opts2(&ctx, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout, AVSampleFormat(f->format),
                                     f->sample_rate > 0 ? f->sample_rate : codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0 || !ctx || swr_init(ctx) < 0) {
            swr_free(&ctx);
            return pcmError(PcmReadError::decoder, "Cannot convert the audio.");
        }
        swr.reset(ctx);
        return okStatus();
    }

    void addLeadingSilence(const AVFrame* f) {
        started = true;
        const AVStream* s = input->streams[stream];
        int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (pts == AV_NOPTS_VALUE) return;
        const double t = double(pts) * av_q2d(s->time_base);
        // A track starting at 0.5 s, read at 48000 Hz in stereo, gets 24000 silent frames, which
        // is 48000 floats. A start within 1 ms of zero counts as zero.
        if (t > 0.001 && t < kMaxLeadingSilenceSeconds) buffer.resize(buffer.size() + size_t(t * rate) * size_t(channels), 0.f);
    }

    int64_t frameStartSample(const AVFrame* f) const {
        const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // With no timestamp the frame is taken to start at the seek target, so it is neither
        // trimmed nor padded.
        if (pts == AV_NOPTS_VALUE) return seekSample.value_or(0);
        return std::llround(double(pts) * av_q2d(input->streams[stream]->time_base) * rate);
    }

    // After a seek: drops what lies before the target, or puts silence before a track that
    // starts after it.
    void trimToSeekTarget(const AVFrame* f, size_t appendedFrames) {
        if (!seekSample) return;
        if (!bufferEnd) {
            const int64_t start = f ? frameStartSample(f) : *seekSample;
            if (start > *seekSample) {
                // A target of 1.0 s in a track that starts at 1.5 s gives 24000 frames of silence
                // at 48000 Hz. They go in at `offset`, ahead of the samples just appended, and the
                // target is then met.
                const int64_t gap = std::min<int64_t>(start - *seekSample, int64_t(kMaxLeadingSilenceSeconds * rate));
                buffer.insert(buffer.begin() + std::ptrdiff_t(offset), size_t(gap) * size_t(channels), 0.f);
                bufferEnd = start + int64_t(appendedFrames);
                seekSample.reset();
                return;
            }
            bufferEnd = start + int64_t(appendedFrames);
        } else {
            *bufferEnd += int64_t(appendedFrames);
        }
        // Worked example: target 48000, first frame at 38400, 1024 samples a frame. Nine frames
        // are dropped whole, up to 47616. The tenth ends at 48640, so 384 of its samples go, 640
        // stay and seekSample is cleared, which ends the trimming.
        const int64_t bufferStart = *bufferEnd - int64_t(bufferedFrames());
        const int64_t drop = std::min<int64_t>(*seekSample - bufferStart, int64_t(bufferedFrames()));
        if (drop > 0) offset += size_t(drop) * size_t(channels);
        if (bufferStart + std::max<int64_t>(drop, 0) >= *seekSample) seekSample.reset();
        compact();
    }

    // The leading silence must go in before framesBefore is taken, or it would count as converted
    // audio. A null `f` flushes the resampler; fill() passes it only when a resampler exists, and
    // by then `started` is set, so neither helper reads the null frame.
    Status convert(const AVFrame* f) {
        if (auto ok = ensureResampler(f); !ok) return ok;
        if (!started) addLeadingSilence(f);
        const size_t framesBefore = bufferedFrames();
        auto ok = append(f);
        if (ok) trimToSeekTarget(f, bufferedFrames() - framesBefore);
        return ok;
    }

    // Resamples `f` (none: what the resampler still holds) onto the end of the buffer.
    Status append(const AVFrame* f) {
        // This is an upper bound that includes samples the resampler holds back; swr_convert
        // returns the number really written, and only that many are copied on.
        const int capacity = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
        if (capacity <= 0) return okStatus();
        const int convertedChannels = monoSource ? 1 : channels;
        // Scratch space for every source, not just mono ones. One output pointer is enough because
        // AV_SAMPLE_FMT_FLT is interleaved.
        mono.resize(size_t(capacity) * size_t(convertedChannels));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(mono.data())};
        const int got = swr_convert(swr.get(), out, capacity, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        if (got < 0) return pcmError(PcmReadError::corrupt, "Cannot convert the audio: " + ff::errorText(got));
        if (!monoSource) {
            buffer.insert(buffer.end(), mono.begin(), mono.begin() + std::ptrdiff_t(got) * channels);
            return okStatus();
        }
        const size_t before = buffer.size();
        buffer.resize(before + size_t(got) * size_t(channels));
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < channels; ++c) buffer[before + size_t(i) * size_t(channels) + size_t(c)] = mono[size_t(i)];
        return okStatus();
    }

    // Decodes more audio into the buffer; false at the end.
    Result<bool> fill() {
        while (true) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                auto ok = convert(frame.get());
                av_frame_unref(frame.get());
                if (!ok) return ok.error();
                return true;
            }
            if (rc == AVERROR_EOF) {
                // The decoder is empty, but the resampler may still hold the track's last samples.
                // They are fetched once, and the following call reports the end.
                if (swr && !flushed) {
                    flushed = true;
                    if (auto ok = convert(nullptr); !ok) return ok.error();
                    return true;
                }
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                // A damaged frame is passed over and decoding goes on with what follows.
                if (rc == AVERROR_INVALIDDATA) continue;
                return pcmError(PcmReadError::corrupt, "The audio cannot be decoded: " + ff::errorText(rc));
            }
            if (inputEnded) {
                if (decoderDrained) return false;
                // A null packet switches the decoder to draining: it hands out the frames it still
                // holds, then reports AVERROR_EOF.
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
                return pcmError(PcmReadError::unreadable, "The movie cannot be read: " + ff::errorText(rc));
            }
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(codec.get(), packet.get());
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    return pcmError(PcmReadError::corrupt, "The audio cannot be decoded: " + ff::errorText(rc));
                }
            }
            av_packet_unref(packet.get());
        }
    }
};

PcmReader::PcmReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PcmReader::~PcmReader() = default;

Result<std::unique_ptr<PcmReader>> PcmReader::open(const std::string& path, int audioTrack, int sampleRate,
                                                   int channels) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return pcmError(PcmReadError::notFound, "The file \"" + path + "\" does not exist.");
    auto impl = std::make_unique<Impl>();
    if (int rc = ff::openInput(path, impl->input); rc < 0)
        return pcmError(PcmReadError::unreadable, "The file \"" + path + "\" cannot be read: " + ff::errorText(rc));
    int seen = 0;
    // Only audio streams are counted: in a file with video, audio, audio, track 1 is stream 2. A
    // negative or too large track matches nothing and leaves `stream` at -1.
    for (unsigned i = 0; i < impl->input->nb_streams; ++i) {
        if (impl->input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (seen++ == audioTrack) impl->stream = int(i);
    }
    if (impl->stream < 0) return pcmError(PcmReadError::noAudioTrack, "The file has no audio track " + std::to_string(audioTrack) + ".");
    // The demuxer can then skip the other streams' packets, so video is not read just to be thrown
    // away.
    for (unsigned i = 0; i < impl->input->nb_streams; ++i)
        if (int(i) != impl->stream) impl->input->streams[i]->discard = AVDISCARD_ALL;
    if (int rc = ff::openDecoder(impl->input->streams[impl->stream], 1, impl->codec); rc < 0)
        return pcmError(PcmReadError::decoder, "No decoder for the audio: " + ff::errorText(rc));
    impl->rate = sampleRate > 0 ? sampleRate : kSampleRate;
    // At least one channel, since bufferedFrames() divides by it. Callers should size their
    // buffers by channels(), which can differ from the number they asked for.
    impl->channels = std::clamp(channels, 1, 8);
    return std::unique_ptr<PcmReader>(new PcmReader(std::move(impl)));
}

int PcmReader::sampleRate() const { return impl_->rate; }
int PcmReader::channels() const { return impl_->channels; }

// Returns fewer frames than asked only at the end of the track. If fill() fails, the error is
// returned instead of a count and the samples already buffered stay there. A negative maxFrames
// counts as 0.
Result<int> PcmReader::read(float* out, int maxFrames) {
    auto& m = *impl_;
    while (m.bufferedFrames() < size_t(std::max(maxFrames, 0))) {
        auto more = m.fill();
        if (!more) return more.error();
        if (!*more) break;
    }
    const size_t frames = std::min(m.bufferedFrames(), size_t(std::max(maxFrames, 0)));
    const size_t floats = frames * size_t(m.channels);
    if (floats > 0) std::memcpy(out, m.buffer.data() + m.offset, floats * sizeof(float));
    m.offset += floats;
    m.compact();
    return int(frames);
}

Status PcmReader::seek(double seconds) {
    auto& m = *impl_;
    const AVStream* s = m.input->streams[m.stream];
    const double wanted = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    // In stream time base units: for a target of 2.0 s and a time base of 1/48000, about 86400,
    // which is 1.8 s. Passing it as the upper limit too keeps the landing point at or before it.
    const int64_t ts = int64_t(std::max(0.0, wanted - kSeekPrerollSeconds) / av_q2d(s->time_base));
    int rc = avformat_seek_file(m.input.get(), m.stream, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) rc = av_seek_frame(m.input.get(), m.stream, ts, AVSEEK_FLAG_BACKWARD);
    // Returning here leaves the buffer, decoder and resampler as they were.
    if (rc < 0) return pcmError(PcmReadError::unreadable, "Cannot seek in the audio: " + ff::errorText(rc));
    // Clears what the decoder kept from the old position and ends draining; without it, a reader
    // that had reached the end would go on reporting the end.
    avcodec_flush_buffers(m.codec.get());
    m.swr.reset();
    m.inputEnded = m.decoderDrained = m.flushed = false;
    // trimToSeekTarget() now adds any silence before a late start, so addLeadingSilence() must not
    // add it a second time.
    m.started = true;
    m.buffer.clear();
    m.offset = 0;
    // The target itself, not the earlier preroll point: 1.5 s at 48000 Hz is sample 72000, and
    // what is decoded before it gets dropped.
    m.seekSample = std::llround(wanted * m.rate);
    m.bufferEnd.reset();
    return okStatus();
}

// Counts streams by the same test as PcmReader::open(), so the track numbers valid there run from
// 0 to one less than this count.
int audioTrackCount(const std::string& path) {
    ff::InputPtr input;
    if (ff::openInput(path, input) < 0) return 0;
    int count = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++count;
    return count;
}

}  // namespace pelorin::media
