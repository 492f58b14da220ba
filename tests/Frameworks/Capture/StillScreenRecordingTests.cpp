// A recording of a mostly still screen on the private Xvfb: a picture is encoded only when the
// screen changed (and once a repeat interval), each lasting until the next. The movie must
// still show the screen of every slot, last as long as the slots recorded and keep keyframes
// the interval apart; the exporter must turn it into a constant-rate movie frame-exactly, and
// the preview must know its duration and seek into a long still stretch. A still screen must
// never fill a queue, even with an encoder slower than the slots.
#include "Frameworks/Capture/FrameRatePacer.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Media/ExportSession.h"
#include "Frameworks/Media/Player.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include "Frameworks/Capture/VideoTestSupport.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace pelorin;
using namespace pelorin::capture;
using pelorin::test::ColourWindow;
using pelorin::test::decodeMovie;
using pelorin::test::DecodedFrame;
using pelorin::test::DecodedMovie;
using pelorin::test::near;

namespace {

constexpr int kFps = 30;
constexpr int kKeyframeInterval = 60;  // slots
constexpr int kW = 320, kH = 240;

// A change of the screen's colour, made at some time within [from, to] (seconds after the
// first frame): after `from` it was asked for, by `to` the X server had painted it.
struct Change {
    double from, to;
    uint32_t rgb;
};

// A grab the recording made: its stamp (by which the recording places it in a slot), when it
// returned (its pixels were read in between), and whether the recording gave it up (handed it
// back, so its changes came with a later grab).
struct Grab {
    int64_t stampNanos, returnedNanos;
    bool lost = false;
};

struct Recording {
    std::string path;
    VideoRecordingStats stats;
    std::vector<Change> changes;  // the first one is the colour at the start
    std::vector<Grab> grabs;
    int64_t originNanos = 0;      // the first frame's stamp
    DecodedMovie movie;
    int64_t slotCount = 0;
};

Recording* recording = nullptr;

std::vector<int64_t> everyIndex() {
    std::vector<int64_t> all(2000);
    for (size_t i = 0; i < all.size(); ++i) all[i] = int64_t(i);
    return all;
}

// The picture shown at `t`: the last one starting at or before it.
const DecodedFrame* shownAt(const DecodedMovie& m, double t) {
    const DecodedFrame* shown = nullptr;
    for (const auto& f : m.keptFrames)
        if (f.time <= t + 1e-6 && (!shown || f.time > shown->time)) shown = &f;
    return shown;
}

// The colour on screen all through [from, to]; none when a change may have come within.
std::optional<uint32_t> screenDuring(const std::vector<Change>& changes, double from, double to) {
    uint32_t rgb = changes.front().rgb;
    for (size_t i = 1; i < changes.size(); ++i) {
        if (changes[i].from <= to && changes[i].to >= from) return std::nullopt;
        if (changes[i].to < from) rgb = changes[i].rgb;
    }
    return rgb;
}

// The real screen grabber, logging the grabs a recording makes on its grab thread (read once
// the recording stopped). A recording that falls behind (a busy machine) grabs fewer slots, and
// each slot shows the screen of the last grab it kept up to it, however late that was.
class LoggedGrabber : public FrameSource {
public:
    LoggedGrabber(std::unique_ptr<FrameSource> real, std::vector<Grab>* log) : real_(std::move(real)), log_(log) {}
    void setChangeTracking(ChangeTracking tracking) override { real_->setChangeTracking(tracking); }
    void invalidate() override { real_->invalidate(); }
    void carryOver(const VideoFrame& frame) override {
        if (!log_->empty()) log_->back().lost = true;
        real_->carryOver(frame);
    }
    bool waitForChange(int64_t untilNanos) override { return real_->waitForChange(untilNanos); }
    Result<VideoFrame> grab() override {
        auto r = real_->grab();
        if (r) log_->push_back({r.value().timestampNanos, foundation::Clock::monotonicNanos()});
        return r;
    }
    Status setRect(const ScreenRect& rect) override { return real_->setRect(rect); }
    ScreenRect currentRect() const override { return real_->currentRect(); }
    const char* methodName() const override { return real_->methodName(); }

private:
    std::unique_ptr<FrameSource> real_;
    std::vector<Grab>* log_;
};

// The colour slot `k` must show: the screen's at the last grab kept for a slot up to it; none
// when a change may have come while that grab ran.
std::optional<uint32_t> colourOfSlot(const Recording& r, int64_t k) {
    FrameRatePacer pacer(kFps);
    pacer.place(r.originNanos);
    const Grab* shown = nullptr;
    for (const auto& g : r.grabs)
        if (!g.lost && pacer.slotOf(g.stampNanos) <= k) shown = &g;
    if (!shown) return std::nullopt;
    return screenDuring(r.changes, double(shown->stampNanos - r.originNanos) / 1e9,
                        double(shown->returnedNanos - r.originNanos) / 1e9);
}

class StillScreenRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        auto* r = new Recording;
        ColourWindow window(200, 150, kW, kH, 0x2060c0, {});
        if (!window.ok()) return;
        VideoRecordingSettings s;
        s.rect = {200, 150, kW, kH};
        s.frameRate = kFps;
        s.keyframeInterval = kKeyframeInterval;
        s.fragmentSeconds = 1.0;
        s.preset = "ultrafast";
        s.path = r->path = test::tempFile("still", "still.mov");
        s.makeSource = [r, rect = s.rect]() -> Result<std::unique_ptr<FrameSource>> {
            auto real = ScreenGrabber::open(rect);
            if (!real) return real.error();
            return std::unique_ptr<FrameSource>(new LoggedGrabber(std::move(real).value(), &r->grabs));
        };
        auto p = VideoRecordingPipeline::start(s);
        if (!p) return;
        for (int i = 0; i < 12000 && !p.value()->firstFrameNanos(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!p.value()->firstFrameNanos()) return;  // the changes below are timed from it
        const int64_t origin = r->originNanos = *p.value()->firstFrameNanos();
        const auto sinceOrigin = [origin] { return double(foundation::Clock::monotonicNanos() - origin) / 1e9; };
        r->changes.push_back({0, 0, 0x2060c0});
        // Short stretches, then one of several repeat intervals, then a still end.
        for (auto [at, rgb] : {std::pair{0.6, 0xe0c020u}, {1.0, 0x20c040u}, {3.6, 0xc02080u}}) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(origin + int64_t(at * 1e9))));
            const double from = sinceOrigin();
            window.setBackground(rgb);  // returns once the X server has painted it
            r->changes.push_back({from, sinceOrigin(), rgb});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        r->stats = p.value()->stop().stats;
        r->movie = decodeMovie(r->path, everyIndex(), false, false);
        r->slotCount = std::llround(r->stats.durationSeconds * kFps);
        recording = r;
    }
    static void TearDownTestSuite() {
        delete recording;
        recording = nullptr;
    }
    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NE(recording, nullptr) << "the recording failed";
        ASSERT_TRUE(recording->movie.opened);
    }
};

TEST_F(StillScreenRecording, EncodesChangesOnlyYetShowsTheScreenOfEverySlot) {
    const Recording& r = *recording;
    const DecodedMovie& m = r.movie;
    EXPECT_GE(r.slotCount, 5 * kFps);
    // A few repeats follow the first picture and each due repeat (the encoder holds pictures).
    EXPECT_LT(m.videoFrames, r.slotCount / 2) << "a still picture is not encoded again for every slot";
    EXPECT_EQ(r.stats.framesEncoded, m.videoFrames);
    EXPECT_EQ(r.stats.framesEncoded + r.stats.framesRepeated, r.slotCount);
    EXPECT_NEAR(m.videoDuration, r.stats.durationSeconds, 1e-3) << "the last picture lasts until the last slot";

    int checked = 0;
    std::set<uint32_t> coloursChecked;
    for (int64_t k = 0; k < r.slotCount; ++k) {
        const auto expected = colourOfSlot(r, k);
        if (!expected) continue;
        const DecodedFrame* f = shownAt(m, double(k) / kFps);
        ASSERT_NE(f, nullptr) << "slot " << k;
        EXPECT_TRUE(near(f->at(kW / 2, kH / 2), *expected))
            << "slot " << k << std::hex << " shows " << f->at(kW / 2, kH / 2) << ", the screen was " << *expected;
        ++checked;
        coloursChecked.insert(*expected);
    }
    EXPECT_GT(checked, r.slotCount * 3 / 4);
    EXPECT_EQ(coloursChecked.size(), r.changes.size()) << "each colour was grabbed and checked";

    ASSERT_FALSE(m.keyframeTimes.empty());
    EXPECT_DOUBLE_EQ(m.keyframeTimes.front(), 0.0);
    // The first picture in each keyframe interval is a keyframe.
    std::vector<const DecodedFrame*> pictures;
    for (const auto& f : m.keptFrames) pictures.push_back(&f);
    std::sort(pictures.begin(), pictures.end(), [](auto* a, auto* b) { return a->time < b->time; });
    int64_t interval = -1;
    for (const DecodedFrame* f : pictures) {
        const int64_t slot = std::llround(f->time * kFps);
        if (slot / kKeyframeInterval == interval) continue;
        interval = slot / kKeyframeInterval;
        EXPECT_TRUE(std::any_of(m.keyframeTimes.begin(), m.keyframeTimes.end(), [&](double k) { return std::abs(k - f->time) < 1e-6; }))
            << "the picture at slot " << slot << " is the first of its interval";
    }
    // A still screen gets a picture at each multiple of the interval, or later while the
    // recording is held up (a busy machine), but never half an interval later.
    std::vector<double> keys = m.keyframeTimes;
    keys.push_back(r.stats.durationSeconds);
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], double(kKeyframeInterval * 3 / 2) / kFps + 1e-6) << "keyframe " << i;
}

TEST_F(StillScreenRecording, ExportsToAConstantRateMovieFrameExactly) {
    const Recording& r = *recording;
    media::ExportSessionConfig config;
    config.inputPath = r.path;
    config.writer.path = test::tempFile("still", "export.mp4");
    config.writer.container = media::ExportContainer::mpeg4;
    config.writer.width = kW;
    config.writer.height = kH;
    config.writer.frameRate = kFps;
    config.writer.video.speedPreset = "ultrafast";
    config.duration = r.stats.durationSeconds;
    config.frameState = [](int64_t, double) { return media::CanvasFrameState::unzoomed(kW, kH, {0, 0, kW, kH}); };
    std::mutex mu;
    std::condition_variable cv;
    std::optional<media::ExportOutcome> outcome;
    media::ExportSession::make(std::move(config))->start([&](const media::ExportOutcome& o) {
        std::lock_guard lock(mu);
        outcome = o;
        cv.notify_all();
    });
    {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::minutes(2), [&] { return outcome.has_value(); });
    }
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->status, media::ExportStatus::completed) << (outcome->error ? outcome->error->description : "");

    const DecodedMovie out = decodeMovie(outcome->path, everyIndex(), false, false);
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.videoFrames, r.slotCount) << "one picture for every output frame";
    ASSERT_EQ(out.keptFrames.size(), size_t(out.videoFrames));
    for (const auto& f : out.keptFrames) {
        ASSERT_NEAR(f.time, double(f.index) / kFps, 1e-3) << "frame " << f.index;
        const DecodedFrame* source = shownAt(r.movie, f.time);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(near(f.at(kW / 2, kH / 2), source->at(kW / 2, kH / 2))) << "frame " << f.index;
    }
}

TEST_F(StillScreenRecording, ThePreviewKnowsTheDurationAndSeeksIntoAStillStretch) {
    const Recording& r = *recording;
    media::Player player;
    player.replaceItem(r.path);
    ASSERT_TRUE(test::pumpUntil([&] { return player.itemStatus() != media::PlayerItemStatus::unknown; }, 5000));
    ASSERT_EQ(player.itemStatus(), media::PlayerItemStatus::readyToPlay) << player.itemError().value_or("");
    EXPECT_NEAR(player.duration(), r.stats.durationSeconds, 1e-3);
    // Inside the long stretch between the third and the last change, and inside the still end.
    for (double target : {(r.changes[2].to + r.changes[3].from) / 2, r.stats.durationSeconds - 0.2}) {
        const DecodedFrame* expected = shownAt(r.movie, target);
        ASSERT_NE(expected, nullptr);
        player.seek(target);
        EXPECT_TRUE(test::pumpUntil([&] { return std::abs(player.displayedFrameTime() - expected->time) < 1e-6; }, 5000))
            << "at " << target << " shown " << player.displayedFrameTime() << ", wanted " << expected->time;
    }
}

// The keyframes of the video track in the fragments on disk so far (packets read, not decoded).
size_t keyframesOnDisk(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return 0;
    size_t keyframes = 0;
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (video >= 0 && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == video && (pkt->flags & AV_PKT_FLAG_KEY)) ++keyframes;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return keyframes;
}

// A still picture of its own: whole at the first grab (and after invalidate()), unchanged after.
class StillSource : public FrameSource {
public:
    StillSource(int w, int h) : w_(w), h_(h), pixels_(size_t(w) * size_t(h) * 4) {
        // Noise, so that the encoder has real work at each keyframe.
        uint32_t x = 12345;
        for (auto& b : pixels_) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
    }
    Result<VideoFrame> grab() override {
        VideoFrame f;
        f.timestampNanos = foundation::Clock::monotonicNanos();
        f.width = w_;
        f.height = h_;
        f.content = whole_ ? VideoFrame::Content::whole : VideoFrame::Content::unchanged;
        if (whole_) {
            f.data = pixels_.data();
            f.stride = w_ * 4;
        }
        whole_ = false;
        return f;
    }
    void invalidate() override { whole_ = true; }
    Status setRect(const ScreenRect&) override { return okStatus(); }
    ScreenRect currentRect() const override { return {0, 0, w_, h_}; }
    const char* methodName() const override { return "still"; }

private:
    int w_, h_;
    std::vector<uint8_t> pixels_;
    bool whole_ = true;
};

TEST(StillScreenQueues, AnEncoderSlowerThanTheSlotsNeverFillsAQueue) {
    constexpr int kFastFps = 60;
    VideoRecordingSettings s;
    s.frameRate = kFastFps;
    s.codec = VideoCodecKind::hevc;
    s.preset = "medium";
    s.crf = 26;
    s.makeSource = [] { return Result<std::unique_ptr<FrameSource>>(std::unique_ptr<FrameSource>(new StillSource(1280, 720))); };
    s.path = test::tempFile("still", "slow-encoder.mov");
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p) << p.error().description;
    // A busy machine gives the slow encoder no fixed time: wait until the movie on disk holds the
    // due repeat, which the writer makes the second keyframe.
    bool dueRepeatOnDisk = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
         !dueRepeatOnDisk && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dueRepeatOnDisk = keyframesOnDisk(s.path) >= 2;
    }
    EXPECT_TRUE(dueRepeatOnDisk) << "a due repeat reaches the movie as its second keyframe";
    const VideoRecordingOutcome out = p.value()->stop();
    ASSERT_FALSE(out.error) << out.error->description;
    const VideoRecordingStats& st = out.stats;
    const double slot = 1.0 / kFastFps;
    ASSERT_GT(st.encodedChanges.longestSeconds + st.encodedDueRepeats.longestSeconds + st.encodedFlushRepeats.longestSeconds, 2 * slot)
        << "the encoder must be slower than the slots for this test to mean something";
    EXPECT_EQ(st.framesDroppedQueue, 0) << "grabs dropped at the grab queue";
    EXPECT_EQ(st.framesDroppedLate, 0);
    EXPECT_EQ(st.encodedChanges.calls, 1);
    EXPECT_GE(st.encodedDueRepeats.calls, 1);

    const DecodedMovie m = decodeMovie(s.path, {}, false, false);
    ASSERT_TRUE(m.opened) << m.error;
    EXPECT_EQ(m.videoFrames, st.framesEncoded);
    EXPECT_NEAR(m.videoDuration, st.durationSeconds, 1e-3);
    // The due repeats still make keyframes (later than their slot while the encoder is busy).
    EXPECT_GE(m.keyframeTimes.size(), 2u);
}

}  // namespace
