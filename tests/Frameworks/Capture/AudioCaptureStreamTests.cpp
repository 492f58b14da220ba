// AudioCaptureStream against the private sound server: a tone played into the virtual
// microphone's feed sink and into the default sink (system audio) is captured with monotonic
// timestamps; unknown sources and an absent server are errors; a slow consumer loses chunks
// to the bounded buffer.
#include "Frameworks/Capture/AudioCaptureStream.h"
#include "AudioTestSupport.h"
#include "Frameworks/Capture/PulseConnection.h"
#include "Frameworks/Foundation/Clock.h"
#include "support/EventLoop.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace pelorin;
using namespace pelorin::capture;
using namespace std::chrono_literals;

namespace {

struct Recorder {
    std::mutex m;
    std::vector<AudioChunk> chunks;
    std::vector<int64_t> arrivals;
    std::atomic<bool> onMainThread{false};
    std::atomic<int> errors{0};

    AudioCaptureStream::Options options(const std::string& source) {
        AudioCaptureStream::Options o;
        o.sourceName = source;
        o.onChunk = [this](const AudioChunk& c) {
            if (QThread::currentThread() == qApp->thread()) onMainThread = true;
            std::lock_guard l(m);
            chunks.push_back(c);
            arrivals.push_back(foundation::Clock::monotonicNanos());
        };
        o.onError = [this](const Error&) { ++errors; };
        return o;
    }
    size_t frames() {
        std::lock_guard l(m);
        size_t n = 0;
        for (auto& c : chunks) n += c.frameCount();
        return n;
    }
    // The left channel of every chunk, in order.
    std::vector<float> left() {
        std::lock_guard l(m);
        std::vector<float> out;
        for (auto& c : chunks)
            for (size_t i = 0; i < c.frameCount(); ++i) out.push_back(c.samples[i * size_t(c.channels)]);
        return out;
    }
};

// The loudest 0.5 s window of the samples.
std::vector<float> loudestWindow(const std::vector<float>& x) {
    const size_t n = 24000;
    if (x.size() <= n) return x;
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t start = 0; start + n <= x.size(); start += 4800) {
        double e = 0;
        for (size_t i = start; i < start + n; ++i) e += double(x[i]) * x[i];
        if (e > bestEnergy) bestEnergy = e, best = start;
    }
    return {x.begin() + long(best), x.begin() + long(best + n)};
}

void expectTone(Recorder& rec) {
    const auto window = loudestWindow(rec.left());
    ASSERT_GE(window.size(), 24000u);
    EXPECT_GT(test::audio::peakOf(window), 0.2);
    const double at1k = test::audio::goertzelPower(window, 1000);
    const double at3k = test::audio::goertzelPower(window, 3000);
    const double at440 = test::audio::goertzelPower(window, 440);
    EXPECT_GT(at1k, 100 * at3k);
    EXPECT_GT(at1k, 100 * at440);
    // The player can fall behind on a loaded machine and leave a gap of silence in the tone: the
    // pitch is counted over the 10 ms blocks that sound.
    const size_t block = 480;
    std::vector<bool> sounds(window.size() / block);
    for (size_t b = 0; b < sounds.size(); ++b)
        for (size_t i = b * block; i < (b + 1) * block && !sounds[b]; ++i) sounds[b] = std::fabs(window[i]) > 0.1f;
    size_t pairs = 0, crossings = 0;
    for (size_t i = 1; i < sounds.size() * block; ++i) {
        if (!sounds[(i - 1) / block] || !sounds[i / block]) continue;
        ++pairs;
        if ((window[i - 1] < 0) != (window[i] < 0)) ++crossings;
    }
    ASSERT_GE(pairs, window.size() / 2) << "at least half of the loudest half second sounds";
    EXPECT_NEAR(double(crossings) * 48000 / double(pairs), 2000, 100);
}

void expectMonotonicTimeline(Recorder& rec) {
    std::lock_guard l(rec.m);
    ASSERT_GT(rec.chunks.size(), 10u);
    for (size_t i = 0; i < rec.chunks.size(); ++i) {
        const auto& c = rec.chunks[i];
        EXPECT_EQ(c.sampleRate, 48000);
        EXPECT_EQ(c.channels, 2);
        // Captured before it arrived (give or take the jitter of the sample-count time line),
        // and not long before.
        EXPECT_LE(c.firstFrameNanos, rec.arrivals[i] + 20'000'000LL);
        EXPECT_GT(c.firstFrameNanos, rec.arrivals[i] - 3'000'000'000LL);
        if (i > 0) {
            const auto& p = rec.chunks[i - 1];
            // Nothing was lost: each chunk follows the previous one exactly (no re-anchoring
            // steps that would leave holes of silence in a movie).
            EXPECT_NEAR(double(c.firstFrameNanos), double(p.firstFrameNanos + p.durationNanos()), 1000.0) << "chunk " << i;
            EXPECT_EQ(c.firstFrameIndex, p.firstFrameIndex + p.frameCount()) << "chunk " << i;
        }
    }
    EXPECT_EQ(rec.chunks.front().firstFrameIndex, 0u);
}

}  // namespace

TEST(AudioCaptureStream, CapturesAToneFromTheVirtualMicrophone) {
    REQUIRE_SOUND_SERVER();
    Recorder rec;
    AudioCaptureStream stream(rec.options("pelorin_mic"));
    const int64_t beforeStart = foundation::Clock::monotonicNanos();
    auto started = stream.start();
    ASSERT_TRUE(started) << started.error().description;
    EXPECT_TRUE(stream.isRunning());
    EXPECT_EQ(stream.sourceName(), "pelorin_mic");
    {
        test::audio::TonePlayer tone("pelorin_mic_sink", 1000, 1.5);
        ASSERT_TRUE(tone.started());
        EXPECT_TRUE(tone.waitFinished(15000));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 48000 * 2; }, 15000));
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
    const size_t framesAtStop = rec.frames();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rec.frames(), framesAtStop) << "no chunk after stop() returned";

    EXPECT_FALSE(rec.onMainThread);
    EXPECT_EQ(rec.errors, 0);
    expectTone(rec);
    expectMonotonicTimeline(rec);
    {
        std::lock_guard l(rec.m);
        EXPECT_GE(rec.chunks.front().firstFrameNanos, beforeStart - 1'000'000'000LL);
        // The server's pieces go down to a frame; a level meter must never see one alone (only
        // an overrun, which starts a new time line, hands over a shorter one).
        if (stream.stats().serverOverruns == 0)
            for (size_t i = 0; i + 1 < rec.chunks.size(); ++i)
                if (!rec.chunks[i].startFill || rec.chunks[i + 1].startFill)  // the start fill's last may be shorter
                    ASSERT_GE(rec.chunks[i].frameCount(), 480u) << "chunk " << i << " is shorter than a fragment";
    }
    EXPECT_EQ(stream.stats().droppedFrames, 0u);
    EXPECT_EQ(stream.stats().deliveredFrames, framesAtStop);
}

// A new stream's leading exact zeros are marked as the server's fill, and nothing else is: a
// meter skips them, so a healthy microphone never reads silent at a start, while a silent one
// reads silent once the limit has passed.
TEST(AudioCaptureStream, MarksOnlyANewStreamsLeadingZerosAsItsStartFill) {
    REQUIRE_SOUND_SERVER();
    for (const bool sounding : {false, true}) {
        SCOPED_TRACE(sounding ? "a tone plays" : "a silent microphone");
        std::optional<test::audio::TonePlayer> tone;
        if (sounding) {  // playing before the stream starts: the player needs a moment to begin
            tone.emplace("pelorin_mic_sink", 1000, 60.0, 0.5);
            ASSERT_TRUE(tone->started());
            Recorder probe;
            AudioCaptureStream listening(probe.options("pelorin_mic"));
            ASSERT_TRUE(listening.start());
            ASSERT_TRUE(test::pumpUntil(
                [&] {
                    const auto left = probe.left();
                    return std::any_of(left.begin(), left.end(), [](float v) { return std::fabs(v) > 0.2f; });
                },
                60000))
                << "the tone is heard";
        }
        Recorder rec;
        AudioCaptureStream stream(rec.options("pelorin_mic"));
        ASSERT_TRUE(stream.start());
        ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() >= 2 * kStartFillLimitFrames; }, 60000)) << "400 ms of audio";
        stream.stop();
        ASSERT_EQ(stream.stats().serverOverruns, 0u) << "a lost piece would end the fill early";

        std::lock_guard l(rec.m);
        uint64_t fillFrames = 0;
        size_t i = 0;
        for (; i < rec.chunks.size() && rec.chunks[i].startFill; ++i) {
            for (float v : rec.chunks[i].samples) ASSERT_EQ(v, 0.0f) << "chunk " << i << " is marked but holds sound";
            fillFrames += rec.chunks[i].frameCount();
        }
        for (size_t j = i; j < rec.chunks.size(); ++j) ASSERT_FALSE(rec.chunks[j].startFill) << "chunk " << j << " follows other samples";
        ASSERT_LT(i, rec.chunks.size());
        const auto& first = rec.chunks[i];
        if (sounding) {
            EXPECT_LT(fillFrames, kStartFillLimitFrames);
            EXPECT_TRUE(first.samples[0] != 0.0f || first.samples[1] != 0.0f) << "the fill ends at the first sound";
        } else {
            EXPECT_EQ(fillFrames, kStartFillLimitFrames) << "a silent microphone reads silent once the limit passed";
        }
    }
}

TEST(AudioCaptureStream, CapturesSystemAudioFromTheDefaultSinkMonitor) {
    REQUIRE_SOUND_SERVER();
    Recorder rec;
    AudioCaptureStream stream(rec.options(AudioCaptureStream::kSystemAudioSource));
    auto started = stream.start();
    ASSERT_TRUE(started) << started.error().description;
    EXPECT_EQ(stream.sourceName(), "pelorin_null.monitor");
    {
        test::audio::TonePlayer tone("pelorin_null", 1000, 1.5);
        ASSERT_TRUE(tone.started());
        EXPECT_TRUE(tone.waitFinished(15000));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 48000 * 2; }, 15000));
    stream.stop();
    expectTone(rec);
    expectMonotonicTimeline(rec);
}

TEST(AudioCaptureStream, RecordsMonoOnRequest) {
    REQUIRE_SOUND_SERVER();
    Recorder rec;
    auto options = rec.options("pelorin_null.monitor");
    options.channels = 1;
    AudioCaptureStream stream(options);
    ASSERT_TRUE(stream.start());
    ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 4800; }, 10000));
    stream.stop();
    std::lock_guard l(rec.m);
    EXPECT_EQ(rec.chunks.front().channels, 1);
    EXPECT_EQ(rec.chunks.front().samples.size(), rec.chunks.front().frameCount());
}

TEST(AudioCaptureStream, UnknownSourceIsAnError) {
    REQUIRE_SOUND_SERVER();
    Recorder rec;
    AudioCaptureStream stream(rec.options("no_such_source_anywhere"));
    auto started = stream.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().domain, "PulseAudio");
    EXPECT_EQ(started.error().code, pulse::unknownSource);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(rec.errors, 0);
    stream.stop();  // harmless
}

TEST(AudioCaptureStream, StartTwiceIsAnErrorAndRestartWorks) {
    REQUIRE_SOUND_SERVER();
    Recorder rec;
    AudioCaptureStream stream(rec.options("pelorin_mic"));
    ASSERT_TRUE(stream.start());
    auto again = stream.start();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, pulse::invalidState);
    stream.stop();
    const size_t first = rec.frames();
    ASSERT_TRUE(stream.start());
    ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > first + 4800; }, 10000));
    stream.stop();
}

TEST(AudioCaptureStream, AbsentServerIsAnError) {
    test::audio::ScopedEnv env("PULSE_SERVER", "unix:/nonexistent/pelorin/native");
    Recorder rec;
    AudioCaptureStream stream(rec.options("pelorin_mic"));
    const auto t0 = std::chrono::steady_clock::now();
    auto started = stream.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, pulse::serverUnavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3000ms);
}

TEST(AudioCaptureStream, ASlowConsumerLosesChunksToTheBoundedBuffer) {
    REQUIRE_SOUND_SERVER();
    std::mutex m;
    std::vector<AudioChunk> chunks;
    AudioCaptureStream::Options o;
    o.sourceName = "pelorin_mic";
    o.maxBuffered = 50ms;
    o.onChunk = [&](const AudioChunk& c) {
        {
            std::lock_guard l(m);
            chunks.push_back(c);
        }
        if (chunks.size() == 1) std::this_thread::sleep_for(400ms);
    };
    AudioCaptureStream stream(o);
    ASSERT_TRUE(stream.start());
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            std::lock_guard l(m);
            return chunks.size() > 20;
        },
        10000));
    stream.stop();
    EXPECT_GT(stream.stats().droppedFrames, 0u);
    EXPECT_GT(stream.stats().droppedChunks, 0u);
    // The frame index of later chunks counts the dropped frames.
    std::lock_guard l(m);
    uint64_t gaps = 0;
    for (size_t i = 1; i < chunks.size(); ++i)
        gaps += chunks[i].firstFrameIndex - (chunks[i - 1].firstFrameIndex + chunks[i - 1].frameCount());
    EXPECT_EQ(gaps, stream.stats().droppedFrames);
}

namespace {

// A callback that stops its own stream and then goes on for a while, as an owner's handler
// that tidies up after stopping does: the owner's own stop must not return before it ended.
struct StopFromInside {
    AudioCaptureStream* stream = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> stoppedInside{false};
    std::atomic<bool> ownerStops{false};
    std::atomic<bool> callbackEnded{false};

    void stopAndGoOn() {
        if (++calls != 1) return;
        stream->stop();
        stoppedInside = true;
        const auto cap = std::chrono::steady_clock::now() + 60s;
        while (!ownerStops && std::chrono::steady_clock::now() < cap) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);  // still inside while the owner stops
        callbackEnded = true;
    }
};

}  // namespace

// The owner stops from inside a callback (on a chunk, or on the error of a source that went
// away, as a microphone unplugged mid-recording): the stream stops without waiting on itself,
// and the owner's later stop joins the delivery thread, so no callback outlives it.
TEST(AudioCaptureStream, AStopFromInsideItsCallbackIsJoinedByTheOwnersStop) {
    REQUIRE_SOUND_SERVER();
    for (const bool sourceGoesAway : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(sourceGoesAway ? "the source goes away" : "on a chunk") + ", round " +
                         std::to_string(round));
            std::string module;
            std::string source = "pelorin_mic";
            if (sourceGoesAway) {
                bool loaded = false;
                module = test::audio::pactl({"load-module", "module-null-sink", "sink_name=pelorin_unplugged"}, &loaded);
                ASSERT_TRUE(loaded);
                source = "pelorin_unplugged.monitor";
            }
            StopFromInside inside;
            std::atomic<int> errorCode{0};
            AudioCaptureStream::Options o;
            o.sourceName = source;
            if (sourceGoesAway) {
                o.onError = [&](const Error& e) {
                    errorCode = e.code;
                    inside.stopAndGoOn();
                };
            } else {
                o.onChunk = [&](const AudioChunk&) { inside.stopAndGoOn(); };
            }
            AudioCaptureStream stream(o);
            inside.stream = &stream;
            const auto started = stream.start();
            EXPECT_TRUE(started) << (started ? "" : started.error().description);
            bool unloaded = true;
            if (sourceGoesAway) test::audio::pactl({"unload-module", QString::fromStdString(module)}, &unloaded);
            const bool stoppedInside = test::pumpUntil([&] { return inside.stoppedInside.load(); }, test::kMinuteMs);
            inside.ownerStops = true;
            stream.stop();
            EXPECT_TRUE(inside.callbackEnded || !inside.stoppedInside) << "a callback still ran after the owner's stop";
            EXPECT_TRUE(unloaded);
            ASSERT_TRUE(stoppedInside) << "the callback did not stop the stream";
            EXPECT_FALSE(stream.isRunning());
            if (sourceGoesAway) {
                EXPECT_EQ(errorCode, pulse::streamFailed);
            }
        }
    }
}

// Started again from inside the callback that stopped it, then stopped by its owner: both
// delivery threads are joined.
TEST(AudioCaptureStream, ARestartFromInsideItsCallbackIsJoinedByTheOwnersStop) {
    REQUIRE_SOUND_SERVER();
    std::atomic<int> calls{0};
    std::atomic<bool> restarted{false};
    AudioCaptureStream* self = nullptr;
    AudioCaptureStream::Options o;
    o.sourceName = "pelorin_mic";
    o.onChunk = [&](const AudioChunk&) {
        if (++calls != 1) return;
        self->stop();
        restarted = static_cast<bool>(self->start());
    };
    AudioCaptureStream stream(o);
    self = &stream;
    ASSERT_TRUE(stream.start());
    const bool again = test::pumpUntil([&] { return restarted && calls > 1; }, test::kMinuteMs);
    stream.stop();
    EXPECT_TRUE(again) << "the restarted stream delivered nothing";
    EXPECT_FALSE(stream.isRunning());
}

namespace {

int threadsOfThisProcess() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator{}));
}

}  // namespace

// Destroyed from inside its own callback, the stream's threads end by themselves.
TEST(AudioCaptureStream, DestroyedFromInsideItsCallbackItsThreadsEnd) {
    REQUIRE_SOUND_SERVER();
    const int threadsBefore = threadsOfThisProcess();
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    std::unique_ptr<AudioCaptureStream> owned;
    AudioCaptureStream::Options o;
    o.sourceName = "pelorin_mic";
    o.onChunk = [&](const AudioChunk&) {
        if (++calls != 1) return;
        owned.reset();
        destroyed = true;
    };
    owned = std::make_unique<AudioCaptureStream>(o);
    ASSERT_TRUE(owned->start());
    // Only the callback may destroy it now: a wait that gives up still waits for it.
    ASSERT_TRUE(test::pumpUntilThenWaitOut([&] { return destroyed.load(); }, test::kMinuteMs)) << "no chunk came";
    EXPECT_TRUE(test::pumpUntil([&] { return threadsOfThisProcess() <= threadsBefore; }, test::kMinuteMs))
        << "the stream's threads are still there";
    EXPECT_EQ(calls, 1) << "a chunk was delivered after the stream was destroyed";
}

TEST(AudioCaptureStream, ASourceThatGoesAwayEndsTheStreamWithAnError) {
    REQUIRE_SOUND_SERVER();
    bool ok = false;
    const std::string module =
        test::audio::pactl({"load-module", "module-null-sink", "sink_name=pelorin_vanishing"}, &ok);
    ASSERT_TRUE(ok);
    Recorder rec;
    std::atomic<int> code{0};
    auto options = rec.options("pelorin_vanishing.monitor");
    options.onError = [&](const Error& e) {
        code = e.code;
        ++rec.errors;
    };
    AudioCaptureStream stream(options);
    auto started = stream.start();
    EXPECT_TRUE(started) << (started ? "" : started.error().description);
    test::audio::pactl({"unload-module", QString::fromStdString(module)}, &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(test::pumpUntil([&] { return rec.errors > 0; }, 10000));
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(code, pulse::streamFailed);
    EXPECT_EQ(rec.errors, 1);
    stream.stop();
}
