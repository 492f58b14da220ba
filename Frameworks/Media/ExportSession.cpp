/*
 * Runs one export on background threads, from the source movie to a finished, named file. A decode
 * thread picks the picture for each output frame and queues it, compose threads draw frames in
 * parallel and in no fixed order, and the thread in run takes them back in order, encodes them and
 * adds the matching sound. The stages share a Pipeline, whose mutex and condition variable cover
 * the finished frames, the first error and the stop flag. Output goes to a hidden file that gets
 * its final name only once complete. Cancelling sets a flag the stages check, and run joins its
 * threads before it reports an outcome.
 */
#include "Frameworks/Media/ExportSession.h"

#include "Frameworks/Capture/FrameQueue.h"
#include "Frameworks/Foundation/FileSystem.h"
#include "Frameworks/Foundation/HiddenBeside.h"
#include "Frameworks/Media/AudioTrackMixer.h"
#include "Frameworks/Media/CanvasCompositor.h"
#include "Frameworks/Media/ExportMemoryPlan.h"
#include "Frameworks/Media/FfmpegSupport.h"
#include "Frameworks/Media/GifPalette.h"
#include "Frameworks/Media/MediaAsset.h"
#include "Frameworks/Media/VideoFrameReader.h"
#include "Frameworks/Media/VideoTrackEnd.h"
#include "Frameworks/Media/Yuv420Compositor.h"
#include "Frameworks/Media/YuvConversion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace pelorin::media {

namespace {

Error sessionError(ExportSessionError kind, std::string what) { return Error{"ExportSession", int(kind), std::move(what)}; }

Error cancelledError() { return sessionError(ExportSessionError::cancelled, "Export cancelled"); }

// av_frame_free wants the address of a pointer and clears it; here that is just the local copy.
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
using OwnedFrame = std::unique_ptr<AVFrame, FrameFree>;

// One decoded picture can serve several indices: a 30 fps source exported at 60 fps sends each
// picture about twice.
struct PictureForFrame {
    int64_t index = 0;
    SharedImage picture;     // RGBA (GIF)
    SharedYuvPicture yuv;    // 4:2:0 (movies)
};

}  // namespace

// ---- Files ----

namespace {

Error outputError(const std::string& why) { return sessionError(ExportSessionError::output, "Cannot create the output file: " + why); }

// The record of a hidden file about to be made at `path`; none without a records folder, or where
// it cannot be written (its disk full): the export still runs, and a kill then leaves its file
// behind rather than let a start delete a file no record names.
std::optional<foundation::OwnFileRecord> recordBeforeMaking(const std::string& recordsFolder, const std::string& path) {
    if (recordsFolder.empty()) return std::nullopt;
    auto record = foundation::OwnFileRecord::begin(recordsFolder, path);
    if (!record) return std::nullopt;
    return std::move(record).value();
}

}  // namespace

Result<HiddenTempFile> makeHiddenTempFile(const std::string& wantedPath, const std::string& recordsFolder) {
    // The hidden file is made in the wanted file's own folder, "/videos/clip.mov" giving the base
    // "/videos/clip". The final step can then be a plain rename, which does not work across file
    // systems.
    const std::filesystem::path wanted(wantedPath);
    // Named after the stem: the name has room for the counter moveToFreeName adds.
    const std::string beside = (wanted.parent_path() / wanted.stem()).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = foundation::hiddenBesideName(beside, foundation::kExportKind);
        // Recorded before the file exists: a kill between the two leaves a record without a file,
        // not a file without a record.
        auto record = recordBeforeMaking(recordsFolder, path);
        // The export is a user's file like any other: the user's mode, not mkstemp's 0600.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, foundation::FileSystem::newFileMode());
        if (fd < 0) {
            // Saved first, because finishing the record may itself change errno.
            const int err = errno;
            if (record) record->finish();
            // O_EXCL refused a name already taken, so the next round asks for another. Other
            // errors would not go away with a new name and end the attempts.
            if (err == EEXIST) continue;
            return outputError(std::strerror(err));
        }
        // Unnoted (the records' disk full), the record names the file only while it is empty.
        if (record)
            if (const auto identity = foundation::FileSystem::identityOf(path)) record->made(*identity);
        auto marked = foundation::FileInUse::adopt(fd);
        if (!marked) {
            ::unlink(path.c_str());
            if (record) record->finish();
            return outputError(marked.error().description);
        }
        return HiddenTempFile{path, std::move(marked).value(), std::move(record)};
    }
    return outputError("no free hidden name");
}

// For "clip.mov" this tries "clip.mov", "clip (1).mov", "clip (2).mov" and so on up to 9999, and
// returns the name that was free. Trying the rename itself, rather than looking for the file
// first, leaves no gap in which another program could take the name.
Result<std::string> moveToFreeName(const std::string& tempPath, const std::string& wantedPath) {
    const std::filesystem::path wanted(wantedPath);
    const std::string stem = wanted.stem().string(), ext = wanted.extension().string();
    for (int n = 0; n < 10000; ++n) {
        const std::string candidate = n == 0 ? wantedPath
                                             : (wanted.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext)).string();
        // Never replaces a file there (EEXIST), also where the folder has no hard links.
        auto renamed = foundation::FileSystem::renameWithoutReplacing(tempPath, candidate);
        if (renamed) return candidate;
        // Only a taken name is worth another number; any other error is returned at once.
        if (renamed.error().code != EEXIST)
            return sessionError(ExportSessionError::output, "Cannot name the output file: " + std::string(std::strerror(renamed.error().code)));
    }
    return sessionError(ExportSessionError::output, "No free name for the output file.");
}

// ---- The pipeline of one run ----

struct ExportSession::Pipeline {
    // Plain references: the pipeline lives on the stack of run, which joins the stage threads
    // before it returns.
    ExportSession& session;
    const ExportSessionConfig& config;
    int64_t frameCount = 0;
    int fps = 60;
    // Built before the stage threads start and only read afterwards, so it needs no lock.
    std::unique_ptr<GifPalette> palette;

    capture::FrameQueue<PictureForFrame> composeQueue;
    // Guards ready, nextToEncode, firstError, picturesEnd, stopping and spareFrames. The frame
    // count, rate, window and compose mode are set before the threads start.
    std::mutex mutex;
    std::condition_variable changed;
    // When nothing is encoded, the entries are null and merely mark a frame as done.
    std::map<int64_t, OwnedFrame> ready;  // composed frames waiting for their turn
    int64_t nextToEncode = 0;
    int64_t window = 8;
    std::optional<Error> firstError;
    std::optional<int64_t> picturesEnd;   // the frame before which the movie's pictures ran out
    bool stopping = false;
    std::vector<OwnedFrame> spareFrames;  // encoded frames whose buffers can be drawn again
    bool composeInYuv = true;             // movies: compose in the encoder's 4:2:0

    Pipeline(ExportSession& s, const ExportSessionConfig& c, size_t queueSize)
        : session(s), config(c), composeQueue(queueSize) {}

    bool shouldStop() {
        std::lock_guard lock(mutex);
        return stopping || session.cancelled_.load();
    }

    // Keeps the first error, since later ones may just follow from it. Threads can be waiting on
    // the condition or on the queue, so both are woken, after the lock is released.
    void fail(Error e) {
        {
            std::lock_guard lock(mutex);
            if (!firstError) firstError = std::move(e);
            stopping = true;
        }
        changed.notify_all();
        composeQueue.close();
    }

    double frameTime(int64_t index) const { return double(index) / fps; }

    // Where the pictures the file holds end; 0 when that cannot be told.
    double trackEnd() const {
        auto end = measureVideoTrackEnd(config.inputPath);
        return end ? end->end : 0.0;
    }

    // Decode thread: the picture shown at each output frame's time, until the last picture
    // has been shown until the track's end (a still picture of a recording lasts several
    // slots), or for as long as the one before it when that is later (a movie may end before
    // its header says).
    void decodeLoop(VideoFrameReader& reader) {
        // The first picture is read apart from the loop, so `current` holds a picture for every
        // output frame, even for times before the first one starts.
        auto first = reader.next();
        if (!first) return fail(first.error());
        if (!*first) return fail(sessionError(ExportSessionError::noPictures, "The movie has no pictures."));
        DecodedVideoFrame current = std::move(**first);
        // One picture is read ahead, because only the start of the next tells how long the current
        // one is shown.
        std::optional<DecodedVideoFrame> upcoming;
        bool ended = false;
        std::optional<double> lastPictureEnd;
        // A starting guess for a movie with a single picture; later it is the gap between the last
        // two pictures.
        double shownFor = reader.frameRate() > 0 ? 1.0 / reader.frameRate() : 1.0 / fps;
        for (int64_t k = 0; k < frameCount; ++k) {
            if (shouldStop()) break;
            // The microsecond absorbs rounding: a picture stamped 0.0333334 still counts for
            // output frame 2 at 60 fps, which falls at 0.0333333.
            const double t = frameTime(k) + 1e-6;
            // Moves on to the last picture that has started by t. Going from 60 to 30 fps, frame 1
            // at 0.0333 passes over the picture at 0.0167 and takes the one at 0.0333; the one at
            // 0.05 stays in `upcoming`.
            while (!ended) {
                if (!upcoming) {
                    auto n = reader.next();
                    if (!n) return fail(n.error());
                    if (!*n) { ended = true; break; }
                    upcoming = std::move(**n);
                }
                if (upcoming->time > t) break;
                // Equal or backward timestamps leave the previous duration in place.
                if (upcoming->time > current.time) shownFor = upcoming->time - current.time;
                current = std::move(*upcoming);
                upcoming.reset();
            }
            // Worked out once, as it measures the file. With a last picture at 9.9 s shown for 0.1
            // s and a track end of 12 s, it stays until 12 s and frame 720 at 60 fps is the first
            // left out. With an unknown track end (0), that is frame 600.
            if (ended && !lastPictureEnd) lastPictureEnd = std::max(current.time + shownFor, trackEnd());
            // Frame 0 is exempt, so a movie with any picture gives at least one output frame.
            if (ended && k > 0 && t >= *lastPictureEnd) {
                endOfPictures(k);
                break;
            }
            if (!composeQueue.push({k, current.image, current.yuv})) break;
        }
        // No more pictures come, which lets the compose threads end. The early returns above reach
        // the same through fail.
        composeQueue.close();
    }

    // The pictures ran out before frame `index`: the run ends there.
    void endOfPictures(int64_t index) {
        {
            // Does not set `stopping`: frames before this index may still be in composition and
            // have to be encoded. takeInOrder ends the run when it reaches the index.
            std::lock_guard lock(mutex);
            picturesEnd = index;
        }
        changed.notify_all();
    }

    // An output frame to draw into: a spare one whose buffers nobody else holds, or a new one.
    OwnedFrame outputFrame() {
        {
            std::lock_guard lock(mutex);
            while (!spareFrames.empty()) {
                OwnedFrame f = std::move(spareFrames.back());
                spareFrames.pop_back();
                // The encoder can hold references to a frame long after it was sent, for lookahead
                // or B-frames. Drawing into it would change pictures not yet encoded, so such a
                // frame is let go; its buffers live until the encoder releases them.
                if (av_frame_is_writable(f.get())) return f;
            }
        }
        return OwnedFrame(ExportMovieWriter::allocVideoFrame(config.writer));
    }

    void recycle(OwnedFrame frame) {
        if (!frame) return;
        std::lock_guard lock(mutex);
        // Keeps at most `window` spares, so recycling does not add to memory without limit; a
        // surplus frame is freed here.
        if (spareFrames.size() < size_t(window)) spareFrames.push_back(std::move(frame));
    }

    // Draws one output frame: movies straight in 4:2:0, GIF in RGBA mapped to its palette.
    bool composeFrame(const PictureForFrame& item, Yuv420Compositor& yuvCompositor, RgbaImage& canvas, AVFrame* frame) {
        const auto& w = config.writer;
        // Called from the compose threads, possibly several at once and not in index order, so the
        // callback must depend only on the index and time it is given.
        const CanvasFrameState state = config.frameState(item.index, frameTime(item.index));
        if (composeInYuv) {
            const Yuv420Planes planes{w.width, w.height, {frame->data[0], frame->data[1], frame->data[2]},
                                      {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
            if (!item.yuv || !yuvCompositor.compose(state, *item.yuv, planes)) return false;
            frame->color_range = AVCOL_RANGE_MPEG;
            frame->colorspace = AVCOL_SPC_BT709;
            return true;
        }
        composeCanvasFrame(state, *item.picture, canvas);
        // The conversions below write into a frame of the writer's size, so a canvas of another
        // size must not reach them.
        if (canvas.width != w.width || canvas.height != w.height) return false;
        if (palette) {
            palette->map(canvas, frame->data[0], frame->linesize[0]);
            // A PAL8 frame carries its colour table in the second plane: 256 entries of 4 bytes.
            std::memcpy(frame->data[1], palette->colours().data(), 256 * 4);
        } else {
            rgbaToYuv420(canvas, frame->data, frame->linesize);
            frame->color_range = AVCOL_RANGE_MPEG;
            frame->colorspace = AVCOL_SPC_BT709;
        }
        return true;
    }

    // Compose threads.
    void composeLoop() {
        // Compositor and canvas belong to this thread and are reused from frame to frame, so
        // drawing needs no lock.
        Yuv420Compositor yuvCompositor;
        RgbaImage canvas;
        OwnedFrame scratch;  // drawn into and dropped when nothing is encoded
        while (auto item = composeQueue.pop()) {
            if (shouldStop()) break;
            // With encoding off, the same frame is drawn over again and again; only the first
            // round allocates it.
            OwnedFrame frame = config.encode || !scratch ? outputFrame() : std::move(scratch);
            if (!frame || !composeFrame(*item, yuvCompositor, canvas, frame.get())) {
                fail(sessionError(ExportSessionError::output, "Cannot prepare an output frame."));
                break;
            }
            session.composed_.fetch_add(1);
            if (!config.encode) {
                scratch = std::move(frame);
                markEncoded(item->index);
                continue;
            }
            std::unique_lock lock(mutex);
            // Bounds the finished frames held in memory while a slow one delays the order. With a
            // window of 4 and frame 10 next, frames 10 to 13 may enter and 14 waits. The frame the
            // encoder needs next passes whatever the others do, so the wait cannot lock up.
            changed.wait(lock, [&] { return stopping || session.cancelled_.load() || item->index < nextToEncode + window; });
            if (stopping || session.cancelled_.load()) break;
            ready.emplace(item->index, std::move(frame));
            changed.notify_all();
        }
    }

    // Stands in for a drawn frame when nothing is encoded. It skips the window, since a null entry
    // holds no picture memory.
    void markEncoded(int64_t index) {
        std::lock_guard lock(mutex);
        ready.emplace(index, nullptr);
        changed.notify_all();
    }

    // The next frame in order; nothing when the run stops.
    std::optional<OwnedFrame> takeInOrder(int64_t index) {
        std::unique_lock lock(mutex);
        while (true) {
            if (stopping) return std::nullopt;
            // A cancel is turned into `stopping` here and announced, because compose threads
            // waiting for the window have no timeout and would not notice the flag by themselves.
            if (session.cancelled_.load()) {
                stopping = true;
                changed.notify_all();
                composeQueue.close();
                return std::nullopt;
            }
            if (picturesEnd && index >= *picturesEnd) return std::nullopt;
            auto it = ready.find(index);
            if (it != ready.end()) {
                OwnedFrame f = std::move(it->second);
                ready.erase(it);
                // Moves the window on by one; the notification lets a waiting compose thread hand
                // in its frame.
                nextToEncode = index + 1;
                changed.notify_all();
                return f;
            }
            // The timeout is needed because cancel sets its flag without notifying; it is noticed
            // within about 50 ms.
            changed.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
};

// ---- Session ----

namespace {

// The cores this process may run on (its CPU affinity), else the machine's.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    // hardware_concurrency may return 0 when the number is unknown, so at least one core is
    // assumed.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// start calls shared_from_this, which needs a session already owned by a shared_ptr. The
// constructor is called directly because make_shared could not reach a private one.
std::shared_ptr<ExportSession> ExportSession::make(ExportSessionConfig config) {
    return std::shared_ptr<ExportSession>(new ExportSession(std::move(config)));
}

ExportSession::ExportSession(ExportSessionConfig config) : config_(std::move(config)) {}

// Returns at once. The detached thread holds its own reference, so the session outlives a caller
// that lets go of it. The completion runs on that thread, after the status is set.
void ExportSession::start(std::function<void(const ExportOutcome&)> completion) {
    status_ = ExportStatus::exporting;
    std::thread([self = shared_from_this(), completion = std::move(completion)] {
        pthread_setname_np(pthread_self(), "pelorin-export");
        ExportOutcome outcome = self->run();
        self->status_ = outcome.status;
        if (completion) completion(outcome);
    }).detach();
}

void ExportSession::cancel() { cancelled_ = true; }

ExportOutcome ExportSession::run() {
    auto finishWith = [&](ExportStatus status, std::optional<Error> error, std::string path = {}) {
        return ExportOutcome{status, std::move(path), std::move(error)};
    };
    // An error that comes up after a cancel is reported as the cancel, since it may only be a
    // result of stopping.
    auto failure = [&](Error e) {
        if (cancelled_.load()) return finishWith(ExportStatus::cancelled, cancelledError());
        return finishWith(ExportStatus::failed, std::move(e));
    };
    if (cancelled_.load()) return finishWith(ExportStatus::cancelled, cancelledError());

    const bool inYuv = config_.writer.container != ExportContainer::gif;
    // The source's size sets how many pictures may be in flight (an unreadable input fails
    // in the reader below with its own error).
    ExportPictureSizes sizes{0, 0, config_.writer.width, config_.writer.height, inYuv,
                             config_.writer.video.codec == ExportVideoCodec::hevc};
    if (auto asset = probeMediaAsset(config_.inputPath); asset && !asset->videoTracks.empty()) {
        sizes.sourceWidth = asset->videoTracks.front().naturalWidth;
        sizes.sourceHeight = asset->videoTracks.front().naturalHeight;
    }
    const ExportMemoryPlan plan = planExportMemory(sizes, usableCores(), config_.composeThreads);
    // Opened before the output is made, so an unreadable input leaves no file to clean up.
    auto reader = VideoFrameReader::open(config_.inputPath,
                                         {.maxLongEdge = 0, .decoderThreads = plan.decoderThreads, .yuv420 = inYuv});
    if (!reader) return failure(reader.error());
    const int threads = plan.composeThreads;
    Pipeline p(*this, config_, plan.queuedPictures);
    p.composeInYuv = inYuv;
    p.fps = std::max(1, config_.writer.frameRate);
    // Rounded to whole frames and at least one: 2.51 s at 60 fps is 150.6 and becomes 151, and a
    // duration of zero or less gives one frame.
    p.frameCount = std::max<int64_t>(1, int64_t(std::llround(std::max(0.0, config_.duration) * p.fps)));
    p.window = plan.reorderWindow;

    // GIF: a palette from pictures across the whole export.
    if (config_.writer.container == ExportContainer::gif && config_.encode) {
        // A reader of its own, because sampling seeks about and the decode thread needs the main
        // one still at the first picture.
        auto sampler = VideoFrameReader::open(config_.inputPath);
        if (!sampler) return failure(sampler.error());
        p.palette = std::make_unique<GifPalette>();
        RgbaImage canvas;
        const int samples = std::max(1, config_.gifPaletteSamples);
        for (int i = 0; i < samples && !cancelled_.load(); ++i) {
            // Takes the middle of equal stretches, away from the very start and end: 100 frames
            // and 4 samples give frames 12, 37, 62 and 87.
            const int64_t k = std::min<int64_t>(p.frameCount - 1, p.frameCount * (2 * i + 1) / (2 * samples));
            if (auto ok = (*sampler)->seek(p.frameTime(k)); !ok) return failure(ok.error());
            auto picture = (*sampler)->next();
            if (!picture) return failure(picture.error());
            // No picture at that time, as when the movie ends earlier than expected; the palette
            // does without this sample.
            if (!*picture) continue;
            composeCanvasFrame(config_.frameState(k, p.frameTime(k)), *(*picture)->image, canvas);
            p.palette->addSample(canvas);
        }
        p.palette->build();
    }
    if (cancelled_.load()) return finishWith(ExportStatus::cancelled, cancelledError());

    // Output: a hidden temporary file beside the wanted one.
    std::string tempPath;
    std::optional<foundation::FileInUse> tempInUse;  // until the file has its final name or is gone
    std::optional<foundation::OwnFileRecord> tempRecord;  // likewise
    std::unique_ptr<ExportMovieWriter> writer;
    AudioTrackMixer mixer;
    const bool withAudio = config_.encode && config_.audio.enabled && !config_.audio.tracks.empty() &&
                           config_.writer.container != ExportContainer::gif;
    // The order matters: the writer goes first, which closes the file, then the file is deleted,
    // and the record is finished last, so that a kill in between still leaves a record of it. It
    // can also be called when no file was made.
    auto removeTemp = [&] {
        writer.reset();
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        if (tempRecord) tempRecord->finish();
    };
    if (config_.encode) {
        auto temp = makeHiddenTempFile(config_.writer.path, config_.outputRecords);
        if (!temp) return failure(temp.error());
        tempPath = temp->path;
        tempInUse = std::move(temp.value().inUse);
        tempRecord = std::move(temp.value().record);
        ExportWriterSettings ws = config_.writer;
        ws.path = tempPath;
        // The plan fills only what the caller left open; an explicit setting wins.
        if (ws.encoderThreads <= 0) ws.encoderThreads = plan.encoderThreads;
        if (ws.encoderLookahead < 0) ws.encoderLookahead = plan.encoderLookahead;
        if (ws.encoderBFrames < 0) ws.encoderBFrames = plan.encoderBFrames;
        ws.audio = withAudio;
        auto created = ExportMovieWriter::create(ws);
        if (!created) {
            removeTemp();
            return failure(created.error());
        }
        writer = std::move(created).value();
        if (withAudio)
            if (auto ok = mixer.open(config_.inputPath, config_.audio.tracks); !ok) {
                removeTemp();
                return failure(ok.error());
            }
    }

    // Run the stages.
    std::thread decoder([&] {
        // Linux allows 15 characters in a thread name and refuses longer ones; this one uses them
        // all.
        pthread_setname_np(pthread_self(), "pelorin-exp-dec");
        p.decodeLoop(**reader);
    });
    std::vector<std::thread> composers;
    for (int i = 0; i < threads; ++i)
        composers.emplace_back([&] {
            pthread_setname_np(pthread_self(), "pelorin-exp-cmp");
            p.composeLoop();
        });

    const int64_t totalAudio = int64_t(std::llround(double(p.frameCount) / p.fps * ExportMovieWriter::kAudioSampleRate));
    int64_t audioDone = 0;
    std::vector<float> mixed;
    // Mixes and writes sound up to an absolute sample position, in pieces of at most 4096 samples,
    // so calling it again with a position already reached does nothing. The process hook changes
    // the interleaved stereo samples in place before they are encoded.
    auto writeAudioUntil = [&](int64_t until) -> Status {
        while (audioDone < until) {
            const int n = int(std::min<int64_t>(4096, until - audioDone));
            if (auto ok = mixer.mix(mixed, n); !ok) return ok;
            if (config_.audio.process) config_.audio.process(mixed.data(), n, 2);
            if (auto ok = writer->writeAudio(mixed.data(), n); !ok) return ok;
            audioDone += n;
        }
        return okStatus();
    };

    int64_t framesWritten = 0;
    // Encoding happens on this thread, so the writer is used by one thread alone. Nothing from
    // takeInOrder means a stop, a cancel or the end of the pictures; which one is sorted out after
    // the joins.
    for (int64_t k = 0; k < p.frameCount; ++k) {
        auto frame = p.takeInOrder(k);
        if (!frame) break;
        framesWritten = k + 1;
        if (writer) {
            if (auto ok = writer->writeVideo(frame->get(), k); !ok) { p.fail(ok.error()); break; }
            p.recycle(std::move(*frame));
            if (withAudio) {
                // Sound follows each picture closely, so the muxer need not hold back many packets
                // to interleave them. The position is computed from the start each time, so
                // rounding does not add up: at 7 fps, seven frames give 48000 samples, where seven
                // steps of 6857 would give 47999.
                const int64_t until = std::min(totalAudio, (k + 1) * ExportMovieWriter::kAudioSampleRate / p.fps);
                if (auto ok = writeAudioUntil(until); !ok) { p.fail(ok.error()); break; }
            }
        }
        // Stops at 0.99, because flushing the encoders and naming the file are still to come.
        progress_ = 0.99 * double(k + 1) / double(p.frameCount);
    }
    {
        // Set on the normal path too. Taking the lock keeps a compose thread from missing the
        // change between testing its condition and going to sleep.
        std::lock_guard lock(p.mutex);
        p.stopping = true;
    }
    p.changed.notify_all();
    p.composeQueue.close();
    // The threads use the reader and the pipeline by reference, so they have to end before any of
    // the returns below.
    decoder.join();
    for (auto& t : composers) t.join();

    std::optional<Error> error;
    {
        std::lock_guard lock(p.mutex);
        error = p.firstError;
    }
    // Checked before the error, so a cancelled run is reported as cancelled even if a stage failed
    // meanwhile.
    if (cancelled_.load()) {
        removeTemp();
        return finishWith(ExportStatus::cancelled, cancelledError());
    }
    if (error) {
        removeTemp();
        return failure(*error);
    }
    if (!writer) return finishWith(ExportStatus::completed, std::nullopt);
    // Sound as long as the pictures (fewer than planned when the movie's pictures ran out).
    const int64_t audioEnd = framesWritten == p.frameCount
                                 ? totalAudio
                                 : std::min(totalAudio, framesWritten * ExportMovieWriter::kAudioSampleRate / p.fps);
    // Adds the sound still missing. If 90 of 150 frames were written at 60 fps, it ends at 72000
    // samples instead of 120000; the max keeps the target from falling behind what is already
    // written.
    if (withAudio)
        if (auto ok = writeAudioUntil(std::max(audioDone, audioEnd)); !ok) {
            removeTemp();
            return failure(ok.error());
        }
    // The file gets its final name only after this has succeeded, so an incomplete movie does not
    // appear under the wanted name.
    if (auto ok = writer->finish(); !ok) {
        removeTemp();
        return failure(ok.error());
    }
    writer.reset();
    // The last point at which a cancel still discards the movie; once the rename below succeeds,
    // the export counts as completed.
    if (cancelled_.load()) {
        removeTemp();
        return finishWith(ExportStatus::cancelled, cancelledError());
    }
    auto final = moveToFreeName(tempPath, config_.writer.path);
    if (!final) {
        removeTemp();
        return failure(final.error());
    }
    // Finished only after the rename, so up to then the record still names the hidden file. The
    // outcome carries the name actually used, which may have a counter.
    if (tempRecord) tempRecord->finish();
    return finishWith(ExportStatus::completed, std::nullopt, *final);
}

}  // namespace pelorin::media
