#include "Frameworks/Capture/VideoRecordingPipeline.h"

#include "Frameworks/Capture/BgrxToYuv420.h"
#include "Frameworks/Capture/FrameQueue.h"
#include "Frameworks/Capture/FrameRatePacer.h"
#include "Frameworks/Capture/MovieAudioAligner.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/ProcessMemory.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <time.h>

namespace pelorin::capture {

namespace {
constexpr int64_t kNoFrame = INT64_MIN;
// Grabs tried for the first picture once a stop has come before it.
constexpr int kFirstPictureTries = 10;
std::chrono::steady_clock::time_point steadyAt(int64_t nanos) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanos));
}
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

struct VideoRecordingPipeline::Impl {
    enum class Kind { change, dueRepeat, flushRepeat };
    struct Converted {
        AVFramePtr frame;
        int64_t slot = 0;
        Kind kind = Kind::change;
    };
    struct AudioItem {
        int track = 0;
        AudioChunk chunk;
    };

    VideoRecordingSettings settings;
    std::unique_ptr<FrameSource> grabber;
    bool began = false;
    std::optional<foundation::TrimHold> trimHold;  // from the start until the movie is finished
    std::unique_ptr<MovieWriter> writer;
    FrameQueue<VideoFrame> grabQueue;
    FrameQueue<Converted> encodeQueue;
    FrameQueue<AudioItem> audioQueue;
    std::thread grabThread, convertThread, encodeThread, audioThread;

    FirstFrameHandler onFirstFrame;
    ErrorHandler onError;
    std::mutex errorMutex;
    std::optional<Error> runtimeError;

    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stopping = false;
    int64_t stopAskedNanos = 0;  // when stop() was called (guarded by stopMutex)
    std::mutex outcomeMutex;
    std::optional<VideoRecordingOutcome> outcome;

    std::mutex rectMutex;
    std::optional<ScreenRect> pendingRect;
    ScreenRect currentRect;  // what the grabber grabs now

    std::atomic<int64_t> firstFrame{kNoFrame};
    std::atomic<int64_t> grabbed{0}, encoded{0}, droppedLate{0}, noBuffer{0}, grabErrors{0}, audioDropped{0};
    std::atomic<int64_t> unchanged{0}, patched{0}, changedAfterSlot{0};
    // Set by the convert thread when it got changes it has no picture to apply to.
    std::atomic<bool> wholeFrameWanted{false};
    // Set while the convert thread waits for room in the encode queue.
    std::atomic<bool> convertWaiting{false};
    std::atomic<int64_t> droppedEncodeFull{0};
    double encodeWait = 0;  // convert thread, then stop()
    EncodeCallTimes encodeTimes[3];  // by Kind; encode thread, then stop()
    int64_t lastEncodedSlot = -1;  // written by the encode thread, read after it joined
    bool encodeFailed = false;     // the same
    int64_t lastGrabbedSlot = -1;  // written by the grab thread, read after it joined
    double grabCpu = 0, convertCpu = 0, encodeCpu = 0;  // each written by its thread as it ends
    std::vector<int64_t> silenceFrames, skippedFrames;  // audio thread, then stop()
    SwsContext* sws = nullptr;  // convert thread

    Impl(const VideoRecordingSettings& s)
        : settings(s),
          grabQueue(s.grabQueueCapacity),
          encodeQueue(s.encodeQueueCapacity),
          audioQueue(s.audioQueueCapacity),
          silenceFrames(s.audioTracks.size(), 0),
          skippedFrames(s.audioTracks.size(), 0) {}

    ~Impl() { sws_freeContext(sws); }

    void reportError(const Error& e) {
        bool first = false;
        {
            std::lock_guard lock(errorMutex);
            if (!runtimeError) {
                runtimeError = e;
                first = true;
            }
        }
        if (first && onError) onError(e);
    }

    bool waitUntil(int64_t deadlineNanos) {  // true when asked to stop
        std::unique_lock lock(stopMutex);
        return stopCv.wait_until(lock, steadyAt(deadlineNanos), [&] { return stopping; });
    }

    // A screen that changes at the frame rate on a clock of its own may be replaced just after
    // a slot's time, every time: the grab at the slot finds it unchanged and the next one takes
    // the picture after, so one is skipped. A grab that found nothing waits (until 0.4 of a
    // period past its slot, so it is still placed there) for a change and takes that instead.
    VideoFrame awaitChangeForSlot(const FrameRatePacer& pacer, VideoFrame unchangedFrame) {
        const int64_t slot = pacer.slotOf(unchangedFrame.timestampNanos);
        if (slot <= pacer.lastSlot()) return unchangedFrame;  // dropped as late anyway
        const int64_t until = pacer.slotTime(slot) + static_cast<int64_t>(0.4 * pacer.periodNanos());
        if (!grabber->waitForChange(until)) return unchangedFrame;
        auto again = grabber->grab();
        // A failed grab is left to the next slot's, which meets the same fault and counts it.
        if (!again || again.value().content == VideoFrame::Content::unchanged) return unchangedFrame;
        ++changedAfterSlot;
        return std::move(again).value();
    }

    void grabLoop() {
        const int fps = settings.frameRate;
        FrameRatePacer pacer(fps);
        int64_t deadline = foundation::Clock::monotonicNanos();
        int consecutiveErrors = 0;
        auto nextDeadline = [&] {
            int64_t now = foundation::Clock::monotonicNanos();
            if (!pacer.started()) return now + static_cast<int64_t>(pacer.periodNanos());
            return pacer.slotTime(pacer.nextSlotToGrab(now));  // in the past: grab at once
        };
        FrameSource::ChangeTracking tracking = FrameSource::ChangeTracking::none;
        auto trackChanges = [&] {
            // Patches only where a grabbed pixel is a movie pixel; scaled pictures are redone whole.
            FrameSource::ChangeTracking wanted = FrameSource::ChangeTracking::none;
            if (settings.trackChanges)
                wanted = place(currentRect.width, currentRect.height).identity() ? FrameSource::ChangeTracking::patches
                                                                                 : FrameSource::ChangeTracking::unchangedFrames;
            if (wanted != tracking) grabber->setChangeTracking(wanted);
            tracking = wanted;
        };
        {
            std::lock_guard lock(rectMutex);
            trackChanges();
        }
        // A stop that comes before the first picture still lets it be grabbed (a few tries), so
        // a recording that began always plays, however early it is stopped.
        int triesAfterStop = 0;
        bool failed = false;  // the source failed: the movie ends with its last picture
        while (!waitUntil(deadline) || (!pacer.started() && ++triesAfterStop <= kFirstPictureTries)) {
            {
                std::lock_guard lock(rectMutex);
                if (pendingRect) {
                    grabber->setRect(*pendingRect);  // refused rectangles keep the old one
                    pendingRect.reset();
                    currentRect = grabber->currentRect();
                    trackChanges();
                }
            }
            if (wholeFrameWanted.exchange(false)) grabber->invalidate();
            auto r = grabber->grab();
            if (!r) {
                const int code = r.error().code;
                if (code == ScreenGrabber::noFreeBuffer) {
                    ++noBuffer;
                } else if (code == ScreenGrabber::connectionLost) {
                    reportError(r.error());
                    failed = true;
                    break;
                } else {
                    ++grabErrors;
                    if (++consecutiveErrors >= std::max<int64_t>(int64_t(2) * fps, 10)) {
                        reportError(r.error());
                        failed = true;
                        break;
                    }
                }
                deadline = nextDeadline();
                continue;
            }
            consecutiveErrors = 0;
            VideoFrame frame = std::move(r).value();
            if (frame.content == VideoFrame::Content::unchanged && pacer.started()) frame = awaitChangeForSlot(pacer, std::move(frame));
            ++grabbed;
            const bool isFirst = !pacer.started();
            auto d = pacer.place(frame.timestampNanos);
            if (isFirst) {
                firstFrame = frame.timestampNanos;
                if (onFirstFrame) onFirstFrame(frame.timestampNanos);
            }
            // A dropped frame's changes are fetched again with the next grab.
            VideoFrame lost;
            lost.content = frame.content;
            lost.patches = frame.patches;
            if (d.drop) {
                ++droppedLate;
                grabber->carryOver(lost);
            } else {
                frame.slot = d.slot;
                // A full queue drops it and counts, but an unchanged grab takes the place of an
                // unchanged one at the queue's end: both say only that nothing changed.
                const bool still = frame.content == VideoFrame::Content::unchanged;
                if (!grabQueue.tryPushOrReplaceLast(std::move(frame), [still](const VideoFrame& last) {
                        return still && last.content == VideoFrame::Content::unchanged;
                    })) {
                    if (convertWaiting) ++droppedEncodeFull;
                    grabber->carryOver(lost);
                }
            }
            deadline = nextDeadline();
        }
        lastGrabbedSlot = pacer.lastSlot();
        // A grab that came back after the stop (a busy X server) still leaves its picture until
        // the stop: the movie covers the time from its first picture to the stop.
        if (pacer.started() && !failed) {
            std::lock_guard lock(stopMutex);
            lastGrabbedSlot = std::max(lastGrabbedSlot, pacer.slotOf(stopAskedNanos));
        }
        grabCpu = threadCpuSeconds();
        grabQueue.close();
    }

    bool setUpScaler(int srcW, int srcH, int dstW, int dstH) {
        sws_freeContext(sws);
        sws = sws_alloc_context();
        if (!sws) return false;
        av_opt_set_int(sws, "srcw", srcW, 0);
        av_opt_set_int(sws, "srch", srcH, 0);
        av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGR0, 0);
        av_opt_set_int(sws, "dstw", dstW, 0);
        av_opt_set_int(sws, "dsth", dstH, 0);
        av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(sws, "sws_flags", (srcW == dstW && srcH == dstH) ? SWS_POINT : SWS_BILINEAR, 0);
        av_opt_set_int(sws, "threads", 2, 0);
        if (sws_init_context(sws, nullptr, nullptr) < 0) {
            sws_freeContext(sws);
            sws = nullptr;
            return false;
        }
        sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16,
                                 1 << 16);
        return true;
    }

    // Where a grabbed picture of one size goes in the movie's frame.
    struct Placement {
        int srcW = 0, srcH = 0;   // the part of the grab that is converted
        int x = 0, y = 0, w = 0, h = 0;  // the target rectangle in the movie frame
        bool letterbox() const { return x > 0 || y > 0; }
        // Grabbed pixels are movie pixels: no scaling, no bars.
        bool identity() const { return srcW == w && srcH == h && x == 0 && y == 0; }
    };

    Placement place(int grabW, int grabH) const {
        const int dstW = writer->width(), dstH = writer->height();
        Placement p;
        if (evenDown(grabW) == dstW && evenDown(grabH) == dstH) {
            // Same size: the odd last column or row of the grab is left out (even sizes).
            p.srcW = dstW;
            p.srcH = dstH;
            p.w = dstW;
            p.h = dstH;
            return p;
        }
        p.srcW = grabW;
        p.srcH = grabH;
        const double scale = std::min(double(dstW) / grabW, double(dstH) / grabH);
        p.w = std::min(dstW, evenDown(static_cast<int>(std::lround(grabW * scale))));
        p.h = std::min(dstH, evenDown(static_cast<int>(std::lround(grabH * scale))));
        if (dstW - p.w <= 2) p.w = dstW;  // rounding, not a different shape
        if (dstH - p.h <= 2) p.h = dstH;
        p.x = ((dstW - p.w) / 2) & ~1;
        p.y = ((dstH - p.h) / 2) & ~1;
        return p;
    }

    static void fillBlack(AVFrame* f) {
        for (int r = 0; r < f->height; ++r) memset(f->data[0] + r * f->linesize[0], 16, static_cast<size_t>(f->width));
        for (int r = 0; r < f->height / 2; ++r) {
            memset(f->data[1] + r * f->linesize[1], 128, static_cast<size_t>(f->width / 2));
            memset(f->data[2] + r * f->linesize[2], 128, static_cast<size_t>(f->width / 2));
        }
    }

    static Yuv420Planes planesOf(AVFrame* f) {
        return {f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1], f->linesize[2]};
    }

    static AVFramePtr refOf(const AVFrame* f) {
        AVFramePtr r(av_frame_alloc());
        if (r && av_frame_ref(r.get(), f) < 0) r.reset();
        return r;
    }

    // The picture of `item` (whole) in the movie frame `dst`. Returns false on failure.
    bool convertWhole(const VideoFrame& item, const Placement& placement, AVFrame* dst, AVFrame* src, AVFrame* view) {
        if (placement.identity() && placement.w == dst->width && placement.h == dst->height) {
            convertBgrxToYuv420(item.data, item.stride, placement.w, placement.h, planesOf(dst), 0, 0);
            return true;
        }
        src->width = placement.srcW;
        src->height = placement.srcH;
        src->format = AV_PIX_FMT_BGR0;
        src->data[0] = const_cast<uint8_t*>(item.data);
        src->linesize[0] = item.stride;
        int r;
        if (placement.letterbox() || placement.w != dst->width || placement.h != dst->height) {
            fillBlack(dst);
            // A view of the target rectangle inside the movie frame.
            av_frame_unref(view);
            view->format = AV_PIX_FMT_YUV420P;
            view->width = placement.w;
            view->height = placement.h;
            view->buf[0] = av_buffer_ref(dst->buf[0]);
            view->data[0] = dst->data[0] + placement.y * dst->linesize[0] + placement.x;
            view->data[1] = dst->data[1] + placement.y / 2 * dst->linesize[1] + placement.x / 2;
            view->data[2] = dst->data[2] + placement.y / 2 * dst->linesize[2] + placement.x / 2;
            for (int i = 0; i < 3; ++i) view->linesize[i] = dst->linesize[i];
            r = sws_scale_frame(sws, view, src);
            av_frame_unref(view);
        } else {
            r = sws_scale_frame(sws, dst, src);
        }
        src->data[0] = nullptr;
        if (r < 0) reportError(Error{"VideoRecordingPipeline", r, "Pixel conversion failed."});
        return r >= 0;
    }

    // Whether a still picture is sent again at `slot`: at each multiple of the keyframe interval
    // (the writer makes it a keyframe) and once a fragment's time (what a killed recording keeps).
    bool repeatDue(int64_t slot, int64_t lastQueuedSlot) const {
        const int64_t keyframes = writer->keyframeInterval();
        const int64_t fragment = std::max<int64_t>(1, std::llround(std::max(0.1, settings.fragmentSeconds) * settings.frameRate));
        return slot - lastQueuedSlot >= fragment || slot / keyframes > lastQueuedSlot / keyframes;
    }

    // Hands a picture to the encode thread, waiting for room (the wait is counted).
    void queueForEncoding(Converted item) {
        const auto t0 = std::chrono::steady_clock::now();
        convertWaiting = true;
        encodeQueue.push(std::move(item));
        convertWaiting = false;
        encodeWait += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // The convert thread keeps the last movie picture it made: an unchanged grab repeats it (once
    // a repeat interval) and a patched grab is that picture with the patches converted over it.
    // The encoder gives a picture back only after several more went in: the first picture and
    // each due repeat are followed by a repeat at every unchanged slot that finds the encode
    // queue empty, until the encoder gave back all pictures up to them, so a still screen writes
    // its fragments (a killed recording keeps them) at the cost of those few repeats.
    void convertLoop() {
        int64_t lastQueuedSlot = -1;
        int64_t queued = 0;                  // pictures pushed to the encode queue
        std::optional<int64_t> flushUntil;   // packets out that end a run of repeats
        int64_t flushRepeats = 0;
        int lastW = -1, lastH = -1;
        Placement placement;
        bool ready = false;
        AVFramePtr last;  // the last picture, or none after a failure
        AVFramePtr src(av_frame_alloc());
        AVFramePtr view(av_frame_alloc());
        while (auto item = grabQueue.pop()) {
            if (item->width != lastW || item->height != lastH) {
                lastW = item->width;
                lastH = item->height;
                last.reset();
                placement = place(lastW, lastH);
                ready = placement.identity() || setUpScaler(placement.srcW, placement.srcH, placement.w, placement.h);
                if (!ready) reportError(Error{"VideoRecordingPipeline", 1, "Cannot set up the pixel conversion."});
            }
            const int64_t slot = item->slot;
            if (!ready) continue;
            const auto content = item->content;
            if (content != VideoFrame::Content::whole && (!last || (content == VideoFrame::Content::patches && !placement.identity()))) {
                wholeFrameWanted = true;  // nothing to apply the changes to; the slot is filled by a repeat
                continue;
            }
            if (content == VideoFrame::Content::unchanged) {
                item.reset();
                ++unchanged;
                if (flushUntil && (writer->videoPacketsOut() >= *flushUntil || flushRepeats >= 2 * settings.frameRate))
                    flushUntil.reset();
                const bool due = repeatDue(slot, lastQueuedSlot);
                if (!due && !flushUntil) continue;  // the previous picture lasts longer
                // A repeat never waits for the encoder, or a still screen would fill the grab
                // queue while the encoder is slow: with a picture still queued, the previous one
                // lasts longer and a due repeat stays due.
                if (encodeQueue.size() > 0) continue;
                if (auto again = refOf(last.get())) {
                    queueForEncoding(Converted{std::move(again), slot, due ? Kind::dueRepeat : Kind::flushRepeat});
                    lastQueuedSlot = slot;
                    ++queued;
                    if (due) {
                        flushUntil = queued + 1;  // a packet is written once the next one is out
                        flushRepeats = 0;
                    } else {
                        ++flushRepeats;
                    }
                }
                continue;
            }
            AVFramePtr out;
            if (content == VideoFrame::Content::patches && av_buffer_is_writable(last->buf[0])) {
                out = std::move(last);  // nobody else holds the picture: patch it in place
            } else {
                auto made = writer->makeVideoFrame();
                if (!made) {
                    reportError(made.error());
                    last.reset();
                    wholeFrameWanted = true;
                    continue;
                }
                out = std::move(made).value();
                if (content == VideoFrame::Content::patches) av_frame_copy(out.get(), last.get());
            }
            bool ok = true;
            if (content == VideoFrame::Content::patches) {
                const Yuv420Planes planes = planesOf(out.get());
                for (const auto& p : item->patches) {
                    const int w = std::min(p.width, out->width - p.x), h = std::min(p.height, out->height - p.y);
                    if (w > 0 && h > 0) convertBgrxToYuv420(p.data, p.stride, w & ~1, h & ~1, planes, p.x, p.y);
                }
                ++patched;
            } else {
                ok = convertWhole(*item, placement, out.get(), src.get(), view.get());
            }
            item.reset();  // the grab buffer goes back to the grabber now
            if (!ok) {
                last.reset();
                wholeFrameWanted = true;
                continue;
            }
            last = refOf(out.get());
            queueForEncoding(Converted{std::move(out), slot, Kind::change});
            lastQueuedSlot = slot;
            if (++queued == 1) flushUntil = queued + 1;  // the first picture reaches the file soon too
        }
        convertCpu = threadCpuSeconds();
        encodeQueue.close();
    }

    void encodeLoop() {
        int64_t lastSlot = -1;
        bool failed = false;
        while (auto item = encodeQueue.pop()) {
            if (failed || item->slot <= lastSlot) continue;  // keep draining so the producers never block
            const auto t0 = std::chrono::steady_clock::now();
            if (auto s = writer->encodeVideo(item->frame.get(), item->slot); !s) {
                reportError(s.error());
                failed = true;
                continue;
            }
            encodeTimes[int(item->kind)].add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            ++encoded;
            lastSlot = item->slot;
        }
        lastEncodedSlot = lastSlot;
        encodeFailed = failed;
        encodeCpu = threadCpuSeconds();
    }

    void placeAudio(AudioItem& item, int64_t origin) {
        const int track = item.track;
        const auto& c = item.chunk;
        const int64_t frames = static_cast<int64_t>(c.frameCount());
        if (frames == 0) return;
        if (c.sampleRate != MovieWriter::kAudioSampleRate) {
            ++audioDropped;  // capture streams always deliver 48 kHz
            return;
        }
        auto p = placeAudioChunk(origin, writer->audioFramesWritten(track), c.firstFrameNanos, frames);
        auto& silence = silenceFrames[static_cast<size_t>(track)];
        auto& skipped = skippedFrames[static_cast<size_t>(track)];
        if (p.silenceFrames > 0) {
            const int64_t cap = int64_t(MovieWriter::kAudioSampleRate) * 3600;
            const int64_t n = std::min(p.silenceFrames, cap);
            if (auto s = writer->writeSilence(track, n); !s) {
                reportError(s.error());
                return;
            }
            silence += n;
        }
        skipped += p.skipFrames;
        if (p.keepFrames > 0) {
            const float* data = c.samples.data() + p.skipFrames * c.channels;
            if (auto s = writer->writeAudio(track, data, static_cast<int>(p.keepFrames), c.channels); !s) reportError(s.error());
        }
    }

    void audioLoop() {
        std::deque<AudioItem> pending;
        const size_t pendingCap = settings.audioQueueCapacity;
        while (auto item = audioQueue.pop()) {
            const int64_t origin = firstFrame.load();
            if (origin == kNoFrame) {
                pending.push_back(std::move(*item));
                if (pending.size() > pendingCap) {
                    pending.pop_front();
                    ++audioDropped;
                }
                continue;
            }
            while (!pending.empty()) {
                placeAudio(pending.front(), origin);
                pending.pop_front();
            }
            placeAudio(*item, origin);
        }
        const int64_t origin = firstFrame.load();
        if (origin != kNoFrame) {
            for (auto& p : pending) placeAudio(p, origin);
        }
    }
};

VideoRecordingPipeline::VideoRecordingPipeline(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<VideoRecordingPipeline>> VideoRecordingPipeline::start(const VideoRecordingSettings& settings,
                                                                               FirstFrameHandler onFirstFrame, ErrorHandler onError) {
    auto opened = open(settings);
    if (!opened) return opened.error();
    auto pipeline = std::move(opened).value();
    if (auto s = pipeline->begin(settings.path, std::move(onFirstFrame), std::move(onError)); !s) return s.error();
    return pipeline;
}

Result<std::unique_ptr<VideoRecordingPipeline>> VideoRecordingPipeline::open(const VideoRecordingSettings& settings) {
    if (settings.frameRate < 1) return Error{"VideoRecordingPipeline", 2, "Invalid frame rate"};
    auto impl = std::make_unique<Impl>(settings);
    if (settings.makeSource) {
        auto source = settings.makeSource();
        if (!source) return source.error();
        impl->grabber = std::move(source).value();
    } else {
        ScreenGrabber::Options gopts;
        gopts.displayName = settings.displayName;
        gopts.bufferCount = settings.grabBuffers;
        gopts.allowSharedMemory = settings.allowSharedMemory;
        gopts.allowRectChanges = settings.allowRectChanges;
        auto grabber = ScreenGrabber::open(settings.rect, gopts);
        if (!grabber) return grabber.error();
        impl->grabber = std::move(grabber).value();
    }
    impl->currentRect = impl->grabber->currentRect();
    return std::unique_ptr<VideoRecordingPipeline>(new VideoRecordingPipeline(std::move(impl)));
}

Status VideoRecordingPipeline::begin(const std::string& path, FirstFrameHandler onFirstFrame, ErrorHandler onError) {
    Impl* p = impl_.get();
    if (p->began) return Error{"VideoRecordingPipeline", 3, "The recording has already begun."};
    p->onFirstFrame = std::move(onFirstFrame);
    p->onError = std::move(onError);
    p->settings.path = path;
    const VideoRecordingSettings& settings = p->settings;
    const ScreenRect g = p->currentRect;
    MovieSettings ms;
    ms.path = path;
    ms.video.width = evenDown(settings.outputWidth > 0 ? std::min(settings.outputWidth, g.width) : g.width);
    ms.video.height = evenDown(settings.outputHeight > 0 ? std::min(settings.outputHeight, g.height) : g.height);
    ms.video.frameRate = settings.frameRate;
    ms.video.codec = settings.codec;
    ms.video.preset = settings.preset;
    ms.video.crf = settings.crf;
    ms.video.keyframeInterval = settings.keyframeInterval;
    ms.video.threads = settings.encoderThreads;
    ms.audioTracks = settings.audioTracks;
    ms.fragmentSeconds = settings.fragmentSeconds;
    auto writer = MovieWriter::create(ms);
    if (!writer) return writer.error();
    p->writer = std::move(writer).value();
    p->began = true;
    p->trimHold.emplace();
    p->audioThread = std::thread([p] { p->audioLoop(); });
    p->encodeThread = std::thread([p] { p->encodeLoop(); });
    p->convertThread = std::thread([p] { p->convertLoop(); });
    p->grabThread = std::thread([p] { p->grabLoop(); });
    return okStatus();
}

VideoRecordingPipeline::~VideoRecordingPipeline() {
    stop();
    impl_.reset();
    foundation::returnFreedMemory();  // the frame, conversion and encoder buffers just freed
}

void VideoRecordingPipeline::setAudioTracks(std::vector<MovieAudioTrackSettings> tracks) {
    if (impl_->began) return;
    impl_->silenceFrames.assign(tracks.size(), 0);
    impl_->skippedFrames.assign(tracks.size(), 0);
    impl_->settings.audioTracks = std::move(tracks);
}

void VideoRecordingPipeline::setGrabRect(const ScreenRect& rect) {
    std::lock_guard lock(impl_->rectMutex);
    impl_->pendingRect = rect;
}

void VideoRecordingPipeline::pushAudio(int track, AudioChunk chunk) {
    if (track < 0 || track >= static_cast<int>(impl_->settings.audioTracks.size())) return;
    if (!impl_->audioQueue.tryPush(Impl::AudioItem{track, std::move(chunk)})) ++impl_->audioDropped;
}

VideoRecordingOutcome VideoRecordingPipeline::stop() {
    std::lock_guard outcomeLock(impl_->outcomeMutex);
    if (impl_->outcome) return *impl_->outcome;
    {
        std::lock_guard lock(impl_->stopMutex);
        impl_->stopping = true;
        impl_->stopAskedNanos = foundation::Clock::monotonicNanos();
    }
    impl_->stopCv.notify_all();
    if (impl_->grabThread.joinable()) impl_->grabThread.join();
    if (impl_->convertThread.joinable()) impl_->convertThread.join();
    if (impl_->encodeThread.joinable()) impl_->encodeThread.join();
    impl_->audioQueue.close();
    if (impl_->audioThread.joinable()) impl_->audioThread.join();

    VideoRecordingOutcome out;
    auto& s = out.stats;
    const int fps = impl_->settings.frameRate;
    if (!impl_->began) {
        s.grabMethodName = impl_->grabber->methodName();
        impl_->outcome = out;
        return out;
    }
    // The movie lasts until the last slot grabbed (the last picture is shown until then), or
    // ends with the last picture encoded when the encoder failed.
    const int64_t lastSlot = impl_->encodeFailed ? impl_->lastEncodedSlot : std::max(impl_->lastGrabbedSlot, impl_->lastEncodedSlot);
    const int64_t endSlot = impl_->lastEncodedSlot >= 0 ? lastSlot + 1 : 0;
    // Pad each audio track with silence up to the end of the video.
    if (impl_->firstFrame.load() != kNoFrame && endSlot > 0) {
        const int64_t endFrames = endSlot * int64_t(MovieWriter::kAudioSampleRate) / fps;
        for (int t = 0; t < impl_->writer->audioTrackCount(); ++t) {
            const int64_t missing = endFrames - impl_->writer->audioFramesWritten(t);
            if (missing > 0 && impl_->writer->writeSilence(t, missing)) impl_->silenceFrames[static_cast<size_t>(t)] += missing;
        }
    }
    auto finished = impl_->writer->finish(endSlot);
    impl_->trimHold.reset();
    {
        std::lock_guard lock(impl_->errorMutex);
        out.error = impl_->runtimeError;
    }
    if (!finished && !out.error) out.error = finished.error();

    s.framesGrabbed = impl_->grabbed;
    s.framesEncoded = impl_->encoded;
    s.framesRepeated = std::max<int64_t>(0, endSlot - s.framesEncoded);
    s.framesDroppedLate = impl_->droppedLate;
    s.framesDroppedQueue = static_cast<int64_t>(impl_->grabQueue.dropped());
    s.framesDroppedNoBuffer = impl_->noBuffer;
    s.framesDroppedQueueEncodeFull = impl_->droppedEncodeFull;
    s.encodeQueueWaitSeconds = impl_->encodeWait;
    s.encodedChanges = impl_->encodeTimes[int(Impl::Kind::change)];
    s.encodedDueRepeats = impl_->encodeTimes[int(Impl::Kind::dueRepeat)];
    s.encodedFlushRepeats = impl_->encodeTimes[int(Impl::Kind::flushRepeat)];
    s.grabErrors = impl_->grabErrors;
    s.framesUnchanged = impl_->unchanged;
    s.framesPatched = impl_->patched;
    s.framesChangedAfterSlot = impl_->changedAfterSlot;
    s.grabThreadCpuSeconds = impl_->grabCpu;
    s.convertThreadCpuSeconds = impl_->convertCpu;
    s.encodeThreadCpuSeconds = impl_->encodeCpu;
    s.audioChunksDropped = impl_->audioDropped;
    s.audioSilenceFrames = impl_->silenceFrames;
    s.audioSkippedFrames = impl_->skippedFrames;
    s.durationSeconds = static_cast<double>(endSlot) / fps;
    s.bytesWritten = impl_->writer->bytesWritten();
    s.grabMethodName = impl_->grabber->methodName();
    s.grabMethod = s.grabMethodName == "xshm" ? ScreenGrabber::Method::sharedMemory : ScreenGrabber::Method::getImage;
    impl_->outcome = out;
    return out;
}

std::optional<int64_t> VideoRecordingPipeline::firstFrameNanos() const {
    int64_t v = impl_->firstFrame.load();
    return v == kNoFrame ? std::nullopt : std::optional<int64_t>(v);
}
const VideoRecordingSettings& VideoRecordingPipeline::settings() const { return impl_->settings; }
std::optional<Error> VideoRecordingPipeline::movieMarkFailure() const {
    return impl_->writer ? impl_->writer->markFailure() : std::nullopt;
}

ScreenRect VideoRecordingPipeline::grabRect() const {
    std::lock_guard lock(impl_->rectMutex);
    return impl_->currentRect;
}
int VideoRecordingPipeline::outputWidth() const { return impl_->writer ? impl_->writer->width() : 0; }
int VideoRecordingPipeline::outputHeight() const { return impl_->writer ? impl_->writer->height() : 0; }

}  // namespace pelorin::capture
