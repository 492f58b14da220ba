// Screen grabber, movie writer and recording pipeline of Frameworks/Capture, against the
// private Xvfb of the test command.
#include "Frameworks/Capture/FrameQueue.h"
#include "Frameworks/Capture/FrameRatePacer.h"
#include "Frameworks/Capture/MovieAudioAligner.h"
#include "Frameworks/Capture/MovieWriter.h"
#include "Frameworks/Capture/ScreenGrabber.h"
#include "Frameworks/Capture/VideoRecordingPipeline.h"
#include "Frameworks/Foundation/Clock.h"
#include "Frameworks/Foundation/FileInUse.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Graphics/Displays.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Frameworks/Capture/VideoTestSupport.h"
#include "support/EventLoop.h"
#include "support/FreedHeap.h"
#include "support/TempFiles.h"
#include "support/XrandrMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the capture code from the inside out: slot arithmetic, audio placement, clamping and the
// bounded queue with plain numbers, then the grabber against real windows, the writer alone, and
// the pipeline from start to stop. The movie tests share one path: known colours or tones go in,
// the file is finished, and decoding it gives back sizes, picture counts, durations and tone
// strengths to compare. A movie must be finished or stopped before it is decoded; the exception is
// the kill test, which runs this same binary again as a child, follows it through a marker file
// and the growing movie, and kills it midway.
extern char** environ;

using namespace pelorin;
using namespace pelorin::capture;
using pelorin::test::ColourRegion;
using pelorin::test::ColourWindow;
using pelorin::test::decodeMovie;
using pelorin::test::near;

namespace {

// As Pelorin's main does: one arena, set before any thread, so that the trims run.
const bool oneArenaFromTheStart = (pelorin::foundation::useOneArena(), true);

// Written as 0xRRGGBB, the form rgbAt returns. Raw grabs must match these exactly; decoded
// pictures are compared through near(), because the conversion to YUV and the lossy encoding shift
// the values a little.
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff, kYellow = 0xffff00;

std::string tempMovie(const std::string& name) { return pelorin::test::tempFile("video", name); }

// Seconds of video and of the first audio track a movie holds so far, from its packets alone
// (no decoding); zeros while the file cannot be read yet.
struct WrittenSeconds {
    // The end of the furthest packet seen, not a sum of packet lengths, so a gap inside a track
    // counts as time covered.
    double video = 0, audio = 0;
};
// Opens the file afresh on each call, so it can be polled while another process is still appending
// to the movie.
WrittenSeconds writtenSeconds(const std::string& path) {
    WrittenSeconds w;
    AVFormatContext* fmt = nullptr;
    // When opening fails, avformat_open_input frees the context itself and leaves fmt null, so
    // there is nothing to close on this path.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return w;
    {
        // A missing stream gives a negative error code here. No packet carries a negative stream
        // index, so the seconds of that track simply stay at 0.
        const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            // A packet without a presentation time cannot be placed on the time line and is passed
            // over.
            if (pkt->pts != AV_NOPTS_VALUE && (pkt->stream_index == video || pkt->stream_index == audio)) {
                // Times are in ticks of the stream's own time base. For audio at 1/48000, pts
                // 47104 with duration 1024 ends at 48128 ticks, about 1.003 s.
                const double end = double(pkt->pts + pkt->duration) * av_q2d(fmt->streams[pkt->stream_index]->time_base);
                double& seen = pkt->stream_index == video ? w.video : w.audio;
                // Packets come in decoding order, so a later packet may be shown earlier; taking
                // the maximum keeps the end from moving back.
                seen = std::max(seen, end);
            }
            // Needed for skipped packets too: av_read_frame does not release what the packet held
            // before, so its buffer would leak on each turn.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        // The last picture of a fragment lasts until the track's end (the reader guesses one frame).
        if (video >= 0 && fmt->streams[video]->duration > 0)
            w.video = std::max(w.video, fmt->streams[video]->duration * av_q2d(fmt->streams[video]->time_base));
    }
    avformat_close_input(&fmt);
    return w;
}

}  // namespace

// ---------------------------------------------------------------- pure logic

TEST(FrameRatePacer, FirstFrameIsSlotZeroAndLateFramesSkipSlots) {
    FrameRatePacer p(50);  // 20 ms period
    const int64_t t0 = 1'000'000'000;
    EXPECT_EQ(p.place(t0).slot, 0);
    EXPECT_EQ(p.originNanos(), t0);
    // Slots count from the first frame, to the nearest period: 20.4 ms is 1.02 periods and goes to
    // slot 1, while the 29 ms below is 1.45 and falls on slot 1 as well.
    auto d1 = p.place(t0 + 20'400'000);
    EXPECT_FALSE(d1.drop);
    EXPECT_EQ(d1.slot, 1);
    auto d2 = p.place(t0 + 29'000'000);  // rounds to slot 1 again: too early, dropped
    EXPECT_TRUE(d2.drop);
    EXPECT_EQ(p.dropped(), 1);
    // 81 ms is 4.05 periods. The frame dropped before it took no slot, and the slots passed over
    // do not add to the dropped count's cause.
    auto d3 = p.place(t0 + 81'000'000);  // slot 4: slots 2 and 3 stay empty
    EXPECT_EQ(d3.slot, 4);
    // Slot times are computed from the origin, 5 x 20 ms, so they do not drift with the lateness
    // of the frames that were placed.
    EXPECT_EQ(p.slotTime(5), t0 + 100'000'000);
    // The next grab: the first empty slot, even when its time passed less than half a period ago.
    EXPECT_EQ(p.nextSlotToGrab(t0 + 70'000'000), 5);
    // At 70 ms slot 4 is already taken, which leaves 5 as the earliest. 109 ms is 5.45 periods, so
    // slot 5 can still be filled; 111 ms is 5.55 and rounds on to slot 6.
    EXPECT_EQ(p.nextSlotToGrab(t0 + 109'000'000), 5);
    EXPECT_EQ(p.nextSlotToGrab(t0 + 111'000'000), 6);
}

TEST(MovieAudioAligner, DropsAudioBeforeTimeZeroAndFillsGaps) {
    // The arguments of placeAudioChunk are the movie's time zero, the frames the track already
    // holds, the time of the chunk's first frame, and the chunk's length in frames. At 48 kHz,
    // 4800 frames are 0.1 s.
    const int64_t origin = 5'000'000'000;
    // 0.1 s before the first video frame, 0.2 s long: the first 4800 samples are dropped.
    auto a = placeAudioChunk(origin, 0, origin - 100'000'000, 9600);
    EXPECT_EQ(a.skipFrames, 4800);
    EXPECT_EQ(a.keepFrames, 4800);
    EXPECT_EQ(a.silenceFrames, 0);
    // Entirely before time zero: nothing kept.
    auto b = placeAudioChunk(origin, 0, origin - 1'000'000'000, 4800);
    // The chunk covers -1.0 s to -0.9 s, so it ends before the movie begins.
    EXPECT_EQ(b.keepFrames, 0);
    // A chunk 0.5 s after what was written: silence fills the gap.
    auto c = placeAudioChunk(origin, 48000, origin + 1'500'000'000, 480);
    // The chunk belongs at 1.5 s, which is frame 72000. The track holds 48000, so 24000 frames of
    // silence come first.
    EXPECT_EQ(c.silenceFrames, 24000);
    EXPECT_EQ(c.keepFrames, 480);
    // Jitter within the tolerance is absorbed.
    auto d = placeAudioChunk(origin, 48000, origin + 1'005'000'000, 480);
    // 1.005 s is frame 48240, only 240 past the end of the track. The chunk is joined straight on,
    // since filling or cutting at each small wobble of the capture times would be audible.
    EXPECT_EQ(d.silenceFrames, 0);
    EXPECT_EQ(d.skipFrames, 0);
    // Overlap beyond the tolerance is skipped.
    auto e = placeAudioChunk(origin, 48000, origin + 900'000'000, 9600);
    // 0.9 s is frame 43200, so the first 4800 frames cover time the track already holds; the other
    // 4800 continue from frame 48000.
    EXPECT_EQ(e.skipFrames, 4800);
    EXPECT_EQ(e.keepFrames, 4800);
}

TEST(ScreenGrabber, ClampsTheRectangleToTheScreen) {
    // The part outside is cut off, the rectangle is not shifted inwards: 100 wide from -10 leaves
    // 90, 100 high from -20 leaves 80.
    EXPECT_EQ(clampToScreen({-10, -20, 100, 100}, 1920, 1080), (ScreenRect{0, 0, 90, 80}));
    EXPECT_EQ(clampToScreen({1900, 1000, 100, 100}, 1920, 1080), (ScreenRect{1900, 1000, 20, 80}));
    EXPECT_TRUE(clampToScreen({2000, 0, 100, 100}, 1920, 1080).empty());
    EXPECT_EQ(evenDown(101), 100);
    EXPECT_EQ(evenDown(100), 100);
    // Rounding down stops at 2, because 0 would be no picture at all. Sizes have to be even since
    // the colour planes of a video frame hold half the width and half the height.
    EXPECT_EQ(evenDown(1), 2);
}

TEST(FrameQueue, TryPushDropsWhenFullAndCloseDrains) {
    FrameQueue<int> q(2);
    EXPECT_TRUE(q.tryPush(1));
    EXPECT_TRUE(q.tryPush(2));
    // A full queue refuses the new item at once and counts it; the two older items stay untouched.
    EXPECT_FALSE(q.tryPush(3));
    EXPECT_EQ(q.dropped(), 1u);
    // Closing does not discard what waits: both items still come out in order, and only then does
    // pop report the end by an empty value. New items are refused from here on.
    q.close();
    EXPECT_EQ(q.pop().value(), 1);
    EXPECT_EQ(q.pop().value(), 2);
    EXPECT_FALSE(q.pop().has_value());
    EXPECT_FALSE(q.push(4));
}

TEST(FrameQueue, AFullQueueTakesAnItemInPlaceOfALastOneItSupersedes) {
    // Negative items stand for unchanged grabs: one may stand in for another, never for a picture.
    FrameQueue<int> q(2);
    // Takes the new item and returns the test that the queue applies to its last one. For -3
    // against a last item of -2 it says yes; for 4 against -3 it says no.
    auto stillSupersedes = [](int item) { return [item](int last) { return item < 0 && last < 0; }; };
    EXPECT_TRUE(q.tryPushOrReplaceLast(1, stillSupersedes(1)));
    EXPECT_TRUE(q.tryPushOrReplaceLast(-2, stillSupersedes(-2)));
    // The queue is full with 1 and -2. The new -3 takes the place of -2, and this does not count
    // as a drop.
    EXPECT_TRUE(q.tryPushOrReplaceLast(-3, stillSupersedes(-3)));
    EXPECT_FALSE(q.tryPushOrReplaceLast(4, stillSupersedes(4)));
    EXPECT_EQ(q.dropped(), 1u) << "only the picture was dropped";
    EXPECT_EQ(q.pop().value(), 1);
    // The pop made room, so 5 is appended behind -3 and nothing is replaced.
    EXPECT_TRUE(q.tryPushOrReplaceLast(5, stillSupersedes(5)));
    // The queue is full with -3 and 5. Only the last item is considered, so the -3 at the front
    // does not help.
    EXPECT_FALSE(q.tryPushOrReplaceLast(-6, stillSupersedes(-6))) << "a picture at the end is never replaced";
    EXPECT_EQ(q.dropped(), 2u);
    q.close();
    EXPECT_EQ(q.pop().value(), -3);
    EXPECT_EQ(q.pop().value(), 5);
    EXPECT_FALSE(q.tryPushOrReplaceLast(-7, stillSupersedes(-7))) << "a closed queue takes nothing";
}

// ---------------------------------------------------------------- grabber

class ScreenGrabberMethods : public ::testing::TestWithParam<bool> {};

// Runs once for each way of reading the screen, so both must give the same picture, size and
// colours.
TEST_P(ScreenGrabberMethods, GrabsTheColoursOfAWindow) {
    REQUIRE_DISPLAY();
    ColourWindow w(200, 150, 300, 200, kWhite, {{0, 0, 150, 100, kRed}, {150, 0, 150, 100, kGreen}, {0, 100, 300, 100, kBlue}});
    ASSERT_TRUE(w.ok());
    ScreenGrabber::Options o;
    o.allowSharedMemory = GetParam();
    // The grabbed rectangle is exactly the window's, so positions in the frame are positions in
    // the window: (160, 10) lies in the right-hand green part, (100, 150) in the blue lower half.
    auto g = ScreenGrabber::open({200, 150, 300, 200}, o);
    ASSERT_TRUE(g) << g.error().description;
    // The shared memory case demands MIT-SHM from the server and fails without it, unlike the
    // buffer test below, which skips.
    EXPECT_EQ((*g)->method(), GetParam() ? ScreenGrabber::Method::sharedMemory : ScreenGrabber::Method::getImage);
    auto f = (*g)->grab();
    ASSERT_TRUE(f) << f.error().description;
    const VideoFrame& fr = f.value();
    EXPECT_EQ(fr.width, 300);
    EXPECT_EQ(fr.height, 200);
    EXPECT_GT(fr.timestampNanos, 0);
    EXPECT_EQ(fr.rgbAt(10, 10), kRed);
    EXPECT_EQ(fr.rgbAt(160, 10), kGreen);
    EXPECT_EQ(fr.rgbAt(100, 150), kBlue);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndGetImage, ScreenGrabberMethods, ::testing::Values(true, false));

TEST(ScreenGrabber, BusyBuffersAreReportedAndReturnWhenFramesGo) {
    REQUIRE_DISPLAY();
    ScreenGrabber::Options o;
    // Two buffers make the limit easy to reach: a and b each hold one, so the third grab finds
    // none.
    o.bufferCount = 2;
    auto g = ScreenGrabber::open({0, 0, 64, 64}, o);
    ASSERT_TRUE(g);
    // The limit on buffers is tested for shared memory only, so another method has nothing to show
    // here.
    if ((*g)->method() != ScreenGrabber::Method::sharedMemory) GTEST_SKIP() << "no MIT-SHM";
    auto a = (*g)->grab();
    auto b = (*g)->grab();
    ASSERT_TRUE(a && b);
    auto c = (*g)->grab();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().code, ScreenGrabber::noFreeBuffer);
    { auto drop = std::move(a).value(); }
    // The block above moved the frame out of a and destroyed it, which gave its buffer back. The
    // other one is still held by b, so this grab depends on that return.
    EXPECT_TRUE((*g)->grab());
}

TEST(ScreenGrabber, RectanglesOutsideTheScreenOrThinnerThanTwoPixelsAreRefused) {
    REQUIRE_DISPLAY();
    // Opened only to learn the size of the screen, from which the cases at its edges are built.
    auto screen = ScreenGrabber::open({0, 0, 16, 16});
    ASSERT_TRUE(screen);
    const int w = (*screen)->screenWidth(), h = (*screen)->screenHeight();
    struct Case {
        const char* why;
        ScreenRect rect;
    };
    // The last two cases begin on the screen but keep a single column or row after clamping: x = w
    // - 1 leaves 1 of 300 pixels. The size must therefore be judged after the clamping, not
    // before.
    for (const Case& c : {Case{"outside the screen", {5000, 5000, 10, 10}},
                          Case{"one pixel wide", {10, 10, 1, 100}},
                          Case{"one pixel high", {10, 10, 100, 1}},
                          Case{"one column left on the screen", {w - 1, 10, 300, 200}},
                          Case{"one row left on the screen", {10, h - 1, 300, 200}}}) {
        SCOPED_TRACE(c.why);
        auto g = ScreenGrabber::open(c.rect);
        ASSERT_FALSE(g);
        EXPECT_EQ(g.error().domain, "ScreenGrabber");
        EXPECT_EQ(g.error().code, ScreenGrabber::emptyRect);
        // A running grabber keeps its rectangle when asked to move to such a one.
        ScreenGrabber::Options o;
        // Changes are allowed here so that the refusal below is about the rectangle and not about
        // the option.
        o.allowRectChanges = true;
        auto moving = ScreenGrabber::open({0, 0, 64, 64}, o);
        ASSERT_TRUE(moving);
        EXPECT_FALSE((*moving)->setRect(c.rect));
        // A refused move must leave no half-applied state: the old rectangle stays and the next
        // grab still works.
        EXPECT_EQ((*moving)->rect(), (ScreenRect{0, 0, 64, 64}));
        EXPECT_TRUE((*moving)->grab());
    }
    // Two pixels is the smallest picture.
    auto two = ScreenGrabber::open({w - 2, h - 2, 50, 50});
    ASSERT_TRUE(two);
    // 50 x 50 asked for in the bottom right corner is clamped to the 2 x 2 pixels that are left.
    EXPECT_EQ((*two)->rect(), (ScreenRect{w - 2, h - 2, 2, 2}));
    EXPECT_TRUE((*two)->grab());
}

// ---------------------------------------------------------------- writer

namespace {
// Gives a one-colour picture in a frame made by the writer, so its size and layout are what
// encodeVideo takes. Brightness y fills the first plane, u and v the two colour planes.
AVFramePtr solidFrame(MovieWriter& w, uint8_t y, uint8_t u, uint8_t v) {
    auto f = w.makeVideoFrame();
    EXPECT_TRUE(f);
    AVFrame* fr = f.value().get();
    // Filled row by row, because linesize is the distance between rows and may be larger than the
    // visible width.
    for (int r = 0; r < fr->height; ++r) memset(fr->data[0] + r * fr->linesize[0], y, static_cast<size_t>(fr->width));
    // The colour planes have half the rows and half the columns of the brightness plane, which is
    // why the writer keeps both sizes even.
    for (int r = 0; r < fr->height / 2; ++r) {
        memset(fr->data[1] + r * fr->linesize[1], u, static_cast<size_t>(fr->width / 2));
        memset(fr->data[2] + r * fr->linesize[2], v, static_cast<size_t>(fr->width / 2));
    }
    return std::move(f).value();
}

// Interleaved samples with the same tone in each channel, at 48 kHz and half of full scale.
// startFrame carries the phase on, so chunks written one after another join without a jump that
// would add other frequencies.
std::vector<float> sine(double freq, int frames, int channels, int64_t startFrame = 0) {
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i * channels + c)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * freq * double(startFrame + i) / 48000));
    return s;
}
}  // namespace

TEST(MovieWriter, WritesAFragmentedMovieWithEvenSizeKeyframesAndAudioTracksInOrder) {
    auto path = tempMovie("writer.mov");
    MovieSettings s;
    s.path = path;
    s.video.width = 101;
    // Odd on purpose: the writer has to bring 101 x 75 down to 100 x 74.
    s.video.height = 75;
    s.video.frameRate = 30;
    s.video.keyframeInterval = 200;  // asked for more than 2 s: kept at 2 s
    s.audioTracks = {{"System Audio", 2, 128000}, {"Microphone", 1, 96000}};
    auto w = MovieWriter::create(s);
    ASSERT_TRUE(w) << w.error().description;
    MovieWriter& wr = *w.value();
    EXPECT_EQ(wr.width(), 100);
    EXPECT_EQ(wr.height(), 74);
    auto frame = solidFrame(wr, 81, 90, 240);  // red-ish
    // 150 pictures at 30 per second are 5 s, as long as the five 1 s chunks written to each audio
    // track. The second argument is the picture's slot on the time line.
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(wr.encodeVideo(frame.get(), i));
    for (int i = 0; i < 5; ++i) {
        auto a = sine(440, 48000, 2, int64_t(i) * 48000);
        ASSERT_TRUE(wr.writeAudio(0, a.data(), 48000, 2));
        auto m = sine(1000, 48000, 1, int64_t(i) * 48000);
        ASSERT_TRUE(wr.writeAudio(1, m.data(), 48000, 1));
    }
    // Counts frames, not samples: a stereo chunk of 96000 floats adds 48000.
    EXPECT_EQ(wr.audioFramesWritten(0), 5 * 48000);
    ASSERT_TRUE(wr.finish());
    EXPECT_TRUE(wr.finish());  // idempotent

    EXPECT_TRUE(pelorin::test::hasMovieFragments(path));
    auto m = decodeMovie(path);
    ASSERT_TRUE(m.opened) << m.error;
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.width, 100);
    EXPECT_EQ(m.height, 74);
    EXPECT_EQ(m.videoFrames, 150);
    // Five seconds with at most 2 s between keyframes need at least three, for example at 0, 2 and
    // 4 s.
    ASSERT_GE(m.keyframeTimes.size(), 3u);
    for (size_t i = 1; i < m.keyframeTimes.size(); ++i) EXPECT_LE(m.keyframeTimes[i] - m.keyframeTimes[i - 1], 2.0 + 1e-6);
    ASSERT_EQ(m.audioCodecs.size(), 2u);
    EXPECT_EQ(m.audioCodecs[0], "aac");
    EXPECT_EQ(m.audioSampleRates[0], 48000);
    // The handler list includes the video track at index 0, so the audio names begin at 1, while
    // audioCodecs and audioMono count audio tracks from 0.
    EXPECT_EQ(m.trackHandlers[1], "System Audio");
    EXPECT_EQ(m.trackHandlers[2], "Microphone");
    // The last two arguments are the first sample and the number of samples: 1 s to 3 s, away from
    // both ends of the track. The 1000 Hz check that follows shows that the microphone's tone did
    // not land in this track.
    EXPECT_GT(pelorin::test::toneStrength(m.audioMono[0], 440, 48000, 48000, 96000), 0.5);
    EXPECT_LT(pelorin::test::toneStrength(m.audioMono[0], 1000, 48000, 48000, 96000), 0.1);
    EXPECT_GT(pelorin::test::toneStrength(m.audioMono[1], 1000, 48000, 48000, 96000), 0.5);
    ASSERT_FALSE(m.keptFrames.empty());
    // The centre of the 100 x 74 picture. The wide tolerance allows for the conversion from YUV,
    // where 81, 90, 240 is red only approximately.
    EXPECT_TRUE(near(m.keptFrames[0].at(50, 37), kRed, 40)) << std::hex << m.keptFrames[0].at(50, 37);
}

TEST(MovieWriter, WritesHevc) {
    auto path = tempMovie("writer-hevc.mov");
    MovieSettings s;
    s.path = path;
    s.video = {128, 96, 30, VideoCodecKind::hevc, "ultrafast", 28, 0, 0};
    auto w = MovieWriter::create(s);
    ASSERT_TRUE(w) << w.error().description;
    auto frame = solidFrame(*w.value(), 145, 54, 34);  // green-ish
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(w.value()->encodeVideo(frame.get(), i));
    ASSERT_TRUE(w.value()->finish());
    auto m = decodeMovie(path);
    EXPECT_EQ(m.videoCodec, "hevc");
    // The encoder may hold pictures back, so finish has to drain it before closing the file;
    // otherwise the last ones would be missing from the count.
    EXPECT_EQ(m.videoFrames, 20);
}

TEST(MovieWriter, ItsFileIsMarkedInUseWhileTheWriterLives) {
    auto path = tempMovie("writer-in-use.mov");
    MovieSettings s;
    s.path = path;
    s.video = {64, 64, 30, VideoCodecKind::h264, "ultrafast", 30, 0, 0};
    auto w = MovieWriter::create(s);
    ASSERT_TRUE(w) << w.error().description;
    // The mark is there as soon as the writer exists, before any picture is encoded.
    EXPECT_EQ(pelorin::foundation::FileInUse::use(path), pelorin::foundation::FileUse::inUse);
    auto frame = solidFrame(*w.value(), 81, 90, 240);
    ASSERT_TRUE(w.value()->encodeVideo(frame.get(), 0));
    ASSERT_TRUE(w.value()->finish());
    EXPECT_EQ(pelorin::foundation::FileInUse::use(path), pelorin::foundation::FileUse::inUse) << "finished, but still the writer's";
    // Assigning an error replaces the value in the result and so destroys the writer. The mark
    // ends with the writer's life, not with finish.
    w = pelorin::Error{};
    EXPECT_EQ(pelorin::foundation::FileInUse::use(path), pelorin::foundation::FileUse::free);
}

TEST(MovieWriter, AnUnwritablePathIsAnErrorValue) {
    MovieSettings s;
    s.path = "/nonexistent-folder/x/y.mov";
    s.video.width = 64;
    s.video.height = 64;
    // The file is opened during create, so a bad path shows up here as a returned error rather
    // than at the first write.
    auto w = MovieWriter::create(s);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().domain, "MovieWriter");
    EXPECT_FALSE(w.error().description.empty());
}

// ---------------------------------------------------------------- pipeline

TEST(VideoRecordingPipeline, RecordsAWindowOfKnownColoursAtAConstantRate) {
    REQUIRE_DISPLAY();
    ColourWindow w(300, 200, 400, 300, kWhite, {{0, 0, 200, 150, kRed}, {200, 0, 200, 150, kGreen}, {0, 150, 400, 150, kBlue}});
    ASSERT_TRUE(w.ok());
    VideoRecordingSettings s;
    s.rect = {300, 200, 400, 300};
    s.frameRate = 30;
    s.path = tempMovie("pipeline.mov");
    // Atomic because the callback may run on a thread of the pipeline. Declared before the
    // pipeline, so that it outlives the callback, which holds a reference to it.
    std::atomic<int64_t> first{0};
    auto p = VideoRecordingPipeline::start(s, [&](int64_t t) { first = t; });
    ASSERT_TRUE(p) << p.error().description;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto out = p.value()->stop();
    ASSERT_FALSE(out.error) << out.error->description;
    EXPECT_GT(first.load(), 0);
    EXPECT_EQ(p.value()->firstFrameNanos().value(), first.load());
    const auto& st = out.stats;
    EXPECT_GT(st.framesEncoded, 0);
    // Not an equality: on a still screen a grab that was not dropped may end up as a repeat
    // instead of an encoded picture.
    EXPECT_LE(st.framesEncoded, st.framesGrabbed - st.framesDroppedLate - st.framesDroppedQueue);
    // Asks to keep picture 0; the last picture is kept as well, hence two below. Comparing both
    // shows that the colours held until the end.
    auto m = decodeMovie(s.path, {0});
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.videoFrames, st.framesEncoded);
    EXPECT_NEAR(m.videoDuration, st.durationSeconds, 1e-3);
    // Each slot of the movie is either an encoded picture or a repeat of the one before. 45 slots
    // at 30 per second make 1.5 s, however few of them were encoded.
    EXPECT_DOUBLE_EQ(st.durationSeconds * 30, double(st.framesEncoded + st.framesRepeated));
    EXPECT_EQ(m.width, 400);
    EXPECT_EQ(m.height, 300);
    ASSERT_EQ(m.keptFrames.size(), 2u);
    for (const auto& f : m.keptFrames) {
        // The points are the centres of the red and green blocks and a point deep inside the blue
        // one, away from the edges where reduced colour resolution mixes neighbours.
        EXPECT_TRUE(near(f.at(100, 75), kRed)) << std::hex << f.at(100, 75);
        EXPECT_TRUE(near(f.at(300, 75), kGreen)) << std::hex << f.at(300, 75);
        EXPECT_TRUE(near(f.at(200, 225), kBlue)) << std::hex << f.at(200, 225);
    }
    EXPECT_TRUE(pelorin::test::hasMovieFragments(s.path));
}

// A stop that comes before the grab thread has taken its first picture (a loaded machine, a
// stop pressed at once) still leaves a movie that plays that picture.
TEST(VideoRecordingPipeline, AStopRightAfterTheStartKeepsTheFirstPicture) {
    REQUIRE_DISPLAY();
    ColourWindow w(0, 0, 320, 240, kRed, {{160, 0, 160, 240, kBlue}});
    ASSERT_TRUE(w.ok());
    // Whether the stop overtakes the first grab depends on thread timing, so the attempt is
    // repeated, each time with its own file.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        VideoRecordingSettings s;
        s.rect = {0, 0, 320, 240};
        s.frameRate = 30;
        s.path = tempMovie("stopped-at-once-" + std::to_string(i) + ".mov");
        auto p = VideoRecordingPipeline::start(s);
        ASSERT_TRUE(p) << p.error().description;
        auto out = p.value()->stop();
        ASSERT_FALSE(out.error) << out.error->description;
        // At least one, not exactly one: the grab thread may have got further before the stop
        // reached it.
        EXPECT_GE(out.stats.framesEncoded, 1);
        auto m = decodeMovie(s.path);
        ASSERT_TRUE(m.opened);
        EXPECT_GE(m.videoFrames, 1);
        ASSERT_FALSE(m.keptFrames.empty());
        pelorin::test::expectRedBlueHalves(m.keptFrames[0]);
    }
}

// A source whose first grab comes back a second after it began, as from an X server that a
// busy machine gives no core; later grabs find the picture unchanged at once.
class LateFirstPicture : public FrameSource {
public:
    // Tells the test's thread that the first grab is under way, so that it can stop the pipeline
    // during that grab.
    std::atomic<bool> began{false};
    // The time stamp is taken before the wait, so the first frame comes back a second late but
    // belongs to the moment its grab began. Later frames carry no pixels, only the word that
    // nothing changed.
    Result<VideoFrame> grab() override {
        VideoFrame f;
        f.timestampNanos = foundation::Clock::monotonicNanos();
        f.width = 64;
        f.height = 64;
        f.content = first_ ? VideoFrame::Content::whole : VideoFrame::Content::unchanged;
        if (first_) {
            began = true;
            // The frame only points at the source's pixels and does not own them, so the source
            // has to live as long as this frame is in use.
            f.data = pixels_.data();
            f.stride = 64 * 4;
            // Uses the stamp as a point on steady_clock, which holds only while both clocks count
            // from the same start.
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(f.timestampNanos)) +
                                          std::chrono::seconds(1));
        }
        first_ = false;
        return f;
    }
    Status setRect(const ScreenRect&) override { return okStatus(); }
    ScreenRect currentRect() const override { return {0, 0, 64, 64}; }
    const char* methodName() const override { return "late"; }

private:
    bool first_ = true;
    // 64 x 64 pixels of 4 bytes, 16384 in all, matching the stride of 256 given with the frame.
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(64 * 64 * 4, 0x80);
};

// The movie covers the time from its first picture to the stop, also when that picture's grab
// comes back only after the stop.
TEST(VideoRecordingPipeline, AFirstPictureThatComesBackAfterTheStopLastsUntilTheStop) {
    // Not an owner: the pipeline owns the source. The pointer is set when makeSource runs, so it
    // is read only after a successful start and while the pipeline lives.
    LateFirstPicture* source = nullptr;
    VideoRecordingSettings s;
    s.frameRate = 30;
    s.preset = "ultrafast";
    s.path = tempMovie("late-first-picture.mov");
    // Replaces the screen as the origin of the pictures, so this test needs no display.
    s.makeSource = [&source]() -> Result<std::unique_ptr<FrameSource>> {
        auto made = std::make_unique<LateFirstPicture>();
        source = made.get();
        return std::unique_ptr<FrameSource>(std::move(made));
    };
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p) << p.error().description;
    ASSERT_TRUE(pelorin::test::waitComes([&] { return source->began.load(); }, "the first grab"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // stopped while that grab is out
    // Read before stop is called, because stop has to wait for the grab that is still out, which
    // takes up to another 0.7 s.
    const int64_t stopAskedAt = foundation::Clock::monotonicNanos();
    const auto out = p.value()->stop();
    ASSERT_FALSE(out.error) << out.error->description;
    ASSERT_TRUE(p.value()->firstFrameNanos());
    const double untilStop = double(stopAskedAt - *p.value()->firstFrameNanos()) / 1e9;
    const auto m = decodeMovie(s.path, {}, false, false);
    ASSERT_TRUE(m.opened) << m.error;
    EXPECT_EQ(m.videoFrames, 1);
    // The end may fall up to one slot early, since durations are whole slots. At 30 per second a
    // stop 0.31 s after the first picture needs a movie of at least 0.277 s.
    EXPECT_GE(m.videoDuration, untilStop - 1.0 / s.frameRate) << "the movie ends before the stop, " << untilStop << " s after its first picture";
    EXPECT_NEAR(m.videoDuration, out.stats.durationSeconds, 1e-3);
}

// A trim would stall the recording's threads' allocations: the pipeline holds the trims from
// its start until its movie is finished, and when it goes, what was freed comes back.
TEST(VideoRecordingPipeline, HoldsTheMemoryTrimsWhileItRecordsAndReturnsFreedMemoryWhenItGoes) {
    REQUIRE_DISPLAY();
    REQUIRE_GLIBC_HEAP();
    // The first flag only records that the call was made; usesOneArena tells whether the setting
    // is in force, and the heap checks below depend on that.
    ASSERT_TRUE(oneArenaFromTheStart && pelorin::foundation::usesOneArena());
    ColourWindow w(0, 0, 320, 240, kRed, {{160, 0, 160, 240, kBlue}});
    ASSERT_TRUE(w.ok());
    VideoRecordingSettings s;
    s.rect = {0, 0, 320, 240};
    s.frameRate = 30;
    s.path = tempMovie("trims.mov");
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p) << p.error().description;

    pelorin::test::FreedHeap whileRecording;
    // Freeing hands the memory to the allocator, which may keep the pages. The resident share
    // shows whether a trim has given them back to the system.
    whileRecording.free();
    pelorin::foundation::returnFreedMemory();
    // The share is read only after the queue has answered; otherwise a high value could just mean
    // that the trim had not had its turn yet.
    ASSERT_TRUE(pelorin::test::waitForAskedTrims(pelorin::test::kMinuteMs)) << "the trim queue did not answer";
    EXPECT_GT(whileRecording.residentShare(), 0.9) << "a trim ran while the pipeline recorded";
    ASSERT_FALSE(p.value()->stop().error);
    // The trim asked for during the recording was put off, not lost, so it has to run now without
    // a second request.
    EXPECT_TRUE(whileRecording.waitUntilGivenBack(pelorin::test::kMinuteMs)) << "the trim asked for waited past the stop";

    pelorin::test::FreedHeap atTheEnd;
    atTheEnd.free();
    ASSERT_TRUE(pelorin::test::waitForAskedTrims(pelorin::test::kMinuteMs)) << "the trim queue did not answer";
    // A fresh block, freed after the stop and still resident. Only then can its later return be
    // put down to the pipeline's destruction.
    ASSERT_GT(atTheEnd.residentShare(), 0.9) << "a trim no one asked for";
    // Destroys the pipeline by replacing it with an error; stopping alone already happened above
    // and is not what is tested here.
    p = pelorin::Error{};
    EXPECT_TRUE(atTheEnd.waitUntilGivenBack(pelorin::test::kMinuteMs)) << "the pipeline went without returning freed memory";
}

TEST(VideoRecordingPipeline, ScalesDownToTheOutputSize) {
    REQUIRE_DISPLAY();
    ColourWindow w(0, 0, 640, 480, kYellow, {{320, 0, 320, 480, kBlue}});
    VideoRecordingSettings s;
    s.rect = {0, 0, 640, 480};
    // Odd sizes again, brought down to 320 x 240. That is half the grabbed area, so the colour
    // border moves from x = 320 to 160, and the points at 80 and 240 lie in the middle of each
    // side.
    s.outputWidth = 321;
    s.outputHeight = 241;
    s.frameRate = 20;
    s.path = tempMovie("pipeline-scaled.mov");
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto out = p.value()->stop();
    ASSERT_FALSE(out.error);
    auto m = decodeMovie(s.path);
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    ASSERT_FALSE(m.keptFrames.empty());
    EXPECT_TRUE(near(m.keptFrames[0].at(80, 120), kYellow));
    EXPECT_TRUE(near(m.keptFrames[0].at(240, 120), kBlue));
}

TEST(VideoRecordingPipeline, AlignsAudioToTheFirstVideoFrame) {
    REQUIRE_DISPLAY();
    VideoRecordingSettings s;
    s.rect = {0, 0, 320, 240};
    s.frameRate = 30;
    s.path = tempMovie("pipeline-audio.mov");
    s.audioTracks = {{"Microphone", 2, 128000}};
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p);
    auto& pipe = *p.value();
    // Waits up to 200 x 10 ms, 2 s. The time of the first picture is the movie's time zero, and
    // the audio below is stamped relative to it.
    for (int i = 0; i < 200 && !pipe.firstFrameNanos(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pipe.firstFrameNanos());
    const int64_t t0 = *pipe.firstFrameNanos();
    // 0.5 s of 300 Hz before the first frame: dropped.
    AudioChunk before;
    // 24000 frames are 0.5 s, so this chunk ends exactly at time zero and must vanish whole. Its
    // own pitch of 300 Hz makes any remainder detectable.
    before.samples = sine(300, 24000, 2);
    before.firstFrameNanos = t0 - 500'000'000;
    pipe.pushAudio(0, before);
    // 1 kHz from 0.3 s to 1.3 s: 0..0.3 s is silence.
    for (int i = 0; i < 10; ++i) {
        AudioChunk c;
        c.samples = sine(1000, 4800, 2, int64_t(i) * 4800);
        // Ten chunks of 0.1 s, stamped without gaps from 0.3 s on. They are pushed at once, ahead
        // of real time, so their place must come from the stamps and not from their arrival.
        c.firstFrameNanos = t0 + 300'000'000 + int64_t(i) * 100'000'000;
        pipe.pushAudio(0, c);
    }
    // Lets the video run past the end of the tone at 1.3 s, so that there is a stretch left for
    // the silence at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    auto out = pipe.stop();
    ASSERT_FALSE(out.error);
    EXPECT_GE(out.stats.audioSkippedFrames.at(0), 24000);
    auto m = decodeMovie(s.path);
    ASSERT_EQ(m.audioMono.size(), 1u);
    const auto& a = m.audioMono[0];
    // 62400 samples, 1.3 s: as far as the longest of the checks below reads.
    ASSERT_GT(a.size(), 48000u * 13 / 10);
    EXPECT_LT(pelorin::test::rms(a, 2400, 9600), 0.01);                       // 0.05..0.25 s: silence
    EXPECT_GT(pelorin::test::toneStrength(a, 1000, 48000, 19200, 38400), 0.5);  // 0.4..1.2 s: the tone
    // Searches the whole stretch from the start to the end of the tone for traces of the chunk
    // from before time zero.
    EXPECT_LT(pelorin::test::toneStrength(a, 300, 48000, 0, 48000 * 13 / 10), 0.01);
    // Padded with silence to the end of the video.
    EXPECT_GE(static_cast<double>(a.size()) / 48000, m.videoDuration - 0.1);
}

TEST(VideoRecordingPipeline, RecordsAnAreaOfASecondMonitor) {
    REQUIRE_DISPLAY();
    const std::string name = "PELVIDEO2";
    // Size in pixels and millimetres for each direction, then the position: 800 x 600 pixels at
    // (1000, 400). The frame expected below repeats these numbers.
    pelorin::test::ScopedXrandrMonitor monitor(name, "800/211x600/158+1000+400");
    ASSERT_TRUE(monitor.ok());
    auto conn = gfx::XConnection::open();
    ASSERT_TRUE(conn);
    auto displays = gfx::queryDisplays(*conn.value());
    ASSERT_TRUE(displays);
    // Picked by name, because the query can list other monitors too.
    std::optional<gfx::DisplayInfo> mon;
    for (const auto& d : displays.value())
        if (d.name == name) mon = d;
    ASSERT_TRUE(mon);
    EXPECT_EQ(mon->frame, (gfx::Rect{1000, 400, 800, 600}));

    // Green everywhere on the monitor, red and blue inside the area (display-local 100,50 300x200).
    ColourWindow w(1000, 400, 800, 600, kGreen, {{100, 50, 150, 200, kRed}, {250, 50, 150, 200, kBlue}});
    VideoRecordingSettings s;
    // The recorder takes screen coordinates, so the monitor's origin is added: (100, 50) on the
    // monitor is (1100, 450) on the screen. The border between red and blue then falls at half of
    // the 300 pixels.
    s.rect = {static_cast<int>(mon->frame.x) + 100, static_cast<int>(mon->frame.y) + 50, 300, 200};
    s.frameRate = 30;
    s.path = tempMovie("pipeline-monitor2.mov");
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_FALSE(p.value()->stop().error);
    auto m = decodeMovie(s.path);
    EXPECT_EQ(m.width, 300);
    EXPECT_EQ(m.height, 200);
    ASSERT_FALSE(m.keptFrames.empty());
    pelorin::test::expectRedBlueHalves(m.keptFrames[0]);
}

TEST(VideoRecordingPipeline, RefusesAFrameRateBelowOne) {
    VideoRecordingSettings s;
    // No display is required by this test, so the frame rate has to be refused before the screen
    // is needed.
    s.frameRate = 0;
    s.rect = {0, 0, 100, 100};
    s.path = tempMovie("never.mov");
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().description, "Invalid frame rate");
}

TEST(VideoRecordingPipeline, AnUnwritableMovieIsAWriterError) {
    REQUIRE_DISPLAY();
    VideoRecordingSettings s;
    s.rect = {0, 0, 100, 100};
    s.path = "/nonexistent-folder/never.mov";
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_FALSE(p);
    // The rectangle is valid, so the failure is the writer's, and start must pass its error on
    // with the domain unchanged.
    EXPECT_EQ(p.error().domain, "MovieWriter");
}

// The child of the kill test (disabled, run only by it): records the screen until it is killed.
TEST(VideoRecordingKillHelper, DISABLED_RecordsUntilKilled) {
    // The parent names the output file through the environment, since the command line belongs to
    // gtest.
    const char* out = std::getenv("PELORIN_VIDEO_KILL_HELPER_OUT");
    ASSERT_NE(out, nullptr) << "only run as the child of KilledRecordingStillPlays";
    VideoRecordingSettings s;
    s.rect = {0, 0, 1920, 1080};
    s.frameRate = 30;
    s.path = out;
    s.audioTracks = {{"Microphone", 2, 128000}};
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p);
    while (!p.value()->firstFrameNanos()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Tells the parent that recording has really begun; it appears only after the first picture
    // has a time.
    std::ofstream(std::string(out) + ".started") << "1";
    int64_t t0 = *p.value()->firstFrameNanos();
    // 6000 turns of 10 ms are about a minute, so a child whose parent has died still comes to an
    // end by itself.
    for (int i = 0; i < 6000; ++i) {  // silence on the audio track, like a quiet microphone
        AudioChunk c;
        // 960 samples are 480 frames of two channels, exactly the 10 ms by which the stamps
        // advance, so the track has no gaps to fill.
        c.samples.assign(960, 0.0f);
        c.firstFrameNanos = t0 + int64_t(i) * 10'000'000;
        p.value()->pushAudio(0, c);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(VideoRecordingPipeline, AKilledRecordingStillPlays) {
    REQUIRE_DISPLAY();
    auto path = tempMovie("killed.mov");
    // A marker left by an earlier run would be taken for the start of this child.
    std::filesystem::remove(path + ".started");
    std::string envOut = "PELORIN_VIDEO_KILL_HELPER_OUT=" + path;
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back(envOut);
    std::vector<char*> envp;
    // The pointers are taken only once envs is complete: adding another string could move the
    // earlier ones and leave dangling pointers.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Resolved to the real path first, so the child runs the same binary as this test.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=VideoRecordingKillHelper.DISABLED_RecordsUntilKilled";
    // Needed besides the filter, because gtest skips tests whose name starts with DISABLED_ even
    // when the filter selects them.
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), alsoDisabled.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // A loaded machine starts the child and encodes slower than real time: wait for what the
    // file holds, not for a fixed time, before the kill.
    bool started = false;
    // Up to 30 s for the child to load, open the screen and take its first picture.
    for (int i = 0; i < 3000 && !started; ++i) {
        started = std::filesystem::exists(path + ".started");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Up to 120 pauses of 250 ms, 30 s plus the time for reading. Running out is no failure here;
    // the checks on the movie decide.
    for (int i = 0; started && i < 120; ++i) {
        const WrittenSeconds w = writtenSeconds(path);
        // More than the checks below ask for (1.0 s of video, 0.5 s of audio), so decoding has
        // some margin. Both tracks must have got that far.
        if (w.video >= 1.5 && w.audio >= 1.0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // SIGKILL cannot be caught, so the child gets no chance to finish its movie; what plays
    // afterwards is what was already written.
    kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child before any assertion can leave the test, so no process stays behind when it
    // never started recording.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    // Shows that the kill ended the child. Had it exited by itself, the movie would say nothing
    // about an interrupted recording.
    EXPECT_TRUE(WIFSIGNALED(status));
    auto m = decodeMovie(path, {}, true, true);
    ASSERT_TRUE(m.opened) << m.error;
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1080);
    // The screen is still: few pictures, each lasting until the next, the fragments up to the
    // kill written all the same.
    EXPECT_GE(m.videoDuration, 1.0);
    EXPECT_GE(m.videoFrames, 2);
    ASSERT_EQ(m.audioMono.size(), 1u);
    EXPECT_GE(m.audioMono[0].size(), 48000u / 2);
}

TEST(VideoRecordingPipeline, FollowsAMovedAndResizedRectangle) {
    REQUIRE_DISPLAY();
    ColourWindow red(0, 0, 400, 300, kRed, {});
    ColourWindow blue(800, 500, 300, 300, kBlue, {});
    VideoRecordingSettings s;
    s.rect = {0, 0, 400, 300};
    s.frameRate = 30;
    // Has to be set before the start, since it decides whether the rectangle may change while
    // recording.
    s.allowRectChanges = true;
    s.path = tempMovie("pipeline-follow.mov");
    auto p = VideoRecordingPipeline::start(s);
    ASSERT_TRUE(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The movie keeps its 400 x 300 size. The 300 x 300 square fits at full height and leaves (400
    // - 300) / 2 = 50 pixels on each side, so x = 10 and x = 390 lie in the bars.
    p.value()->setGrabRect({800, 500, 300, 300});  // another place, a square: fitted with bars
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(p.value()->grabRect(), (ScreenRect{800, 500, 300, 300}));
    ASSERT_FALSE(p.value()->stop().error);
    auto m = decodeMovie(s.path, {0});
    EXPECT_EQ(m.width, 400);
    EXPECT_EQ(m.height, 300);
    ASSERT_EQ(m.keptFrames.size(), 2u);
    EXPECT_TRUE(near(m.keptFrames[0].at(200, 150), kRed));
    const auto& last = m.keptFrames[1];
    EXPECT_TRUE(near(last.at(200, 150), kBlue)) << std::hex << last.at(200, 150);
    EXPECT_TRUE(near(last.at(10, 150), 0x000000)) << std::hex << last.at(10, 150);   // left bar
    EXPECT_TRUE(near(last.at(390, 150), 0x000000)) << std::hex << last.at(390, 150); // right bar
}

TEST(MovieWriter, AudioPlaysAtItsPlaceOnTheTimeLine) {
    // 0.1 s of silence, then a tone: the decoded tone starts at 0.1 s (the encoder's priming
    // samples do not push it later).
    auto path = tempMovie("writer-audio-place.mov");
    MovieSettings s;
    s.path = path;
    s.video.width = 64;
    s.video.height = 64;
    s.video.frameRate = 10;
    s.audioTracks = {{"Microphone", 1, 96000}};
    auto w = MovieWriter::create(s);
    ASSERT_TRUE(w);
    auto frame = solidFrame(*w.value(), 16, 128, 128);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.value()->encodeVideo(frame.get(), i));
    // 4800 frames of silence and 43200 of tone make 1 s, the same length as the ten pictures at 10
    // per second.
    ASSERT_TRUE(w.value()->writeSilence(0, 4800));
    auto tone = sine(1000, 43200, 1);
    ASSERT_TRUE(w.value()->writeAudio(0, tone.data(), 43200, 1));
    ASSERT_TRUE(w.value()->finish());
    auto m = decodeMovie(path, {}, false, true);
    ASSERT_EQ(m.audioMono.size(), 1u);
    const auto& a = m.audioMono[0];
    // Finds the first sample above a tenth of the tone's peak. A 1 kHz sine at half scale reaches
    // 0.065 on its second sample, so the threshold barely delays the find.
    size_t first = 0;
    while (first < a.size() && std::fabs(a[first]) < 0.05f) ++first;
    // 100 samples are about 2 ms. A shift by a single AAC frame of 1024 samples would already
    // fail.
    EXPECT_NEAR(static_cast<double>(first), 4800.0, 100.0);
}

namespace {
// The presentation times of each stream's packets, in seconds, as the demuxer reads them.
std::vector<std::vector<double>> packetTimes(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    std::vector<std::vector<double>> times;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return times;
    avformat_find_stream_info(fmt, nullptr);
    // One list per stream, made before reading, so a track without packets still shows up as an
    // empty list.
    times.resize(fmt->nb_streams);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->pts != AV_NOPTS_VALUE)
            times[static_cast<size_t>(pkt->stream_index)].push_back(pkt->pts * av_q2d(fmt->streams[pkt->stream_index]->time_base));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return times;
}
}  // namespace

TEST(MovieWriter, VideoAndEveryAudioTrackStartAtTimeZeroWhateverComesFirst) {
    struct Case {
        const char* why;
        bool audioFirst;
    };
    for (const Case& c : {Case{"video packets reach the muxer first", false}, Case{"audio packets reach the muxer first", true}}) {
        SCOPED_TRACE(c.why);
        // Both cases write to the same path; the first writer is gone at the end of its turn,
        // before the second creates the file anew.
        auto path = tempMovie("writer-time-zero.mov");
        MovieSettings s;
        s.path = path;
        s.video.width = 64;
        s.video.height = 64;
        s.video.frameRate = 10;
        s.audioTracks = {{"System Audio", 2, 128000}, {"Microphone", 1, 96000}};
        auto w = MovieWriter::create(s);
        ASSERT_TRUE(w);
        auto frame = solidFrame(*w.value(), 16, 128, 128);
        auto tone = sine(1000, 48000, 2);
        auto writeAudio = [&] {
            ASSERT_TRUE(w.value()->writeAudio(0, tone.data(), 48000, 2));
            // The channel count describes the data, not the track: stereo samples go into a track
            // with one channel, so the writer has to mix them down.
            ASSERT_TRUE(w.value()->writeAudio(1, tone.data(), 48000, 2));
        };
        // The order of the calls decides which packets the muxer sees first. Time zero must not
        // depend on it.
        if (c.audioFirst) writeAudio();
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.value()->encodeVideo(frame.get(), i));
        if (!c.audioFirst) writeAudio();
        ASSERT_TRUE(w.value()->finish());
        auto times = packetTimes(path);
        ASSERT_EQ(times.size(), 3u);
        ASSERT_EQ(times[0].size(), 10u);
        // Packets are listed in the order of the file, so this also requires that the pictures are
        // stored in the order they are shown.
        for (size_t i = 0; i < times[0].size(); ++i) EXPECT_NEAR(times[0][i], i * 0.1, 1e-6) << "video frame " << i;
        for (size_t t = 1; t < 3; ++t) {
            ASSERT_GE(times[t].size(), 2u);
            EXPECT_DOUBLE_EQ(times[t][0], 0.0) << "audio track " << t;
            // An AAC packet holds 1024 samples, about 21.3 ms at 48 kHz. The second packet's time
            // shows that the first was not merely moved to zero while the rest stayed late.
            EXPECT_NEAR(times[t][1], 1024.0 / 48000, 1e-6) << "audio track " << t;
        }
    }
}
