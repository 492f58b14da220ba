// The player's sound output against the private sound server: the clock follows what is
// heard, stops when paused, restarts at the flush point, and stale writes are refused.
#include "Frameworks/Media/AudioOutput.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace pelorin::media {
namespace {

using namespace std::chrono_literals;

std::vector<float> tone(double seconds, int rate = 48000) {
    std::vector<float> s(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) s[2 * i] = s[2 * i + 1] = 0.2f * std::sin(2 * M_PI * 440 * i / rate);
    return s;
}

// Feeds a long tone on its own thread, as the player's audio thread does.
struct Feeder {
    AudioOutput& out;
    std::atomic<uint64_t> gen;
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread thread;
    Feeder(AudioOutput& o, uint64_t g) : out(o), gen(g) {
        thread = std::thread([this] {
            const auto chunk = tone(0.05);
            while (!stop) {
                if (!out.write(chunk, gen)) {
                    ++refused;
                    std::this_thread::sleep_for(5ms);
                }
            }
        });
    }
    ~Feeder() {
        stop = true;
        out.close();
        thread.join();
    }
};

TEST(PlayerAudioOutputTest, ClockFollowsPlayPauseAndFlush) {
    REQUIRE_SOUND_SERVER();
    auto opened = AudioOutput::open({48000, 2});
    ASSERT_TRUE(opened) << opened.error().description;
    auto& out = *opened.value();
    Feeder feeder(out, out.generation());

    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(out.position(), 0.0, 0.01) << "corked: nothing is heard yet";

    out.play();
    // The sound reaches the clock after the output's latency (about a second on the null sink).
    const double start = out.position();
    ASSERT_TRUE(test::pumpUntil([&] { return out.position() > start + 0.05; }, 3000));
    std::this_thread::sleep_for(500ms);  // past the start-up of the sink
    const double p0 = out.position();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1000ms);
    const double p1 = out.position();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Loose enough for a busy machine, whose sound server reports its timing late.
    EXPECT_NEAR(p1 - p0, wall, 0.25) << "the clock runs at the speed of the sound";

    out.pause();
    std::this_thread::sleep_for(100ms);
    const double paused = out.position();
    std::this_thread::sleep_for(400ms);
    EXPECT_NEAR(out.position(), paused, 0.02) << "paused: the clock stands";

    const uint64_t stale = feeder.gen;
    feeder.gen = out.flush(10.0);
    EXPECT_NE(stale, feeder.gen.load());
    EXPECT_FALSE(out.write(tone(0.01), stale)) << "audio of an older generation is refused";
    EXPECT_NEAR(out.position(), 10.0, 0.001) << "after a flush the clock starts at the new point";
    out.play();
    ASSERT_TRUE(test::pumpUntil([&] { return out.position() > 10.1; }, 3000));
    EXPECT_LT(out.position(), 10.35) << "the clock moves on from the flush point, not from the old position";
}

TEST(PlayerAudioOutputTest, ShortTailPlaysOutAndDrains) {
    REQUIRE_SOUND_SERVER();
    auto opened = AudioOutput::open({48000, 2});
    ASSERT_TRUE(opened) << opened.error().description;
    auto& out = *opened.value();
    const auto gen = out.generation();
    ASSERT_TRUE(out.write(tone(0.05), gen)) << "less than the start threshold";
    out.play();
    out.finishWriting(gen);
    ASSERT_TRUE(test::pumpUntil([&] { return out.drained(); }, 3000));
    EXPECT_NEAR(out.position(), 0.05, 0.02);
}

}  // namespace
}  // namespace pelorin::media
