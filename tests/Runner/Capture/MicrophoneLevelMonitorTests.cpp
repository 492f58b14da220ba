// MicrophoneLevelMonitor: peak measurement, smoothing and throttling, silence, and metering
// of the virtual microphone of the private sound server (quiet, then with a 1 kHz tone).
#include "Runner/Capture/MicrophoneLevelMonitor.h"
#include "Frameworks/Capture/AudioTestSupport.h"
#include "support/EventLoop.h"

#include <QThread>

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using namespace pelorin;
using capture::AudioBufferView;

namespace {

// Measures peaks of hand-built buffers, then the smoothing under a clock the test moves, then live
// levels from the sound server's virtual microphone. The peak tests call a static measurement and
// need neither a monitor nor an event loop. The other tests hand the monitor a LevelLog callback
// and must pump the event loop before they look at the log, because reports are delivered on the
// main thread. Tests that name a device call REQUIRE_SOUND_SERVER first, while the clock test and
// the blank-device test run without it.
template <class T>
AudioBufferView viewOf(const std::vector<T>& v, AudioBufferView::SampleKind kind, int bits) {
    AudioBufferView b;
    // The view holds a pointer into the vector, so the vector must outlive it; the tests keep
    // theirs in named locals.
    b.data = v.data();
    // This counts bytes, not samples: four int16_t values give 8.
    b.byteCount = v.size() * sizeof(T);
    b.kind = kind;
    // The width is passed apart from sizeof(T), so a test can describe a format its elements do
    // not have, such as 24 bits over uint8_t.
    b.bitsPerChannel = bits;
    return b;
}

AudioBufferView floats(const std::vector<float>& v) { return viewOf(v, AudioBufferView::SampleKind::float_, 32); }

// The levels a monitor reported. The log keeps its own state, so a level (the queued silence
// holds the monitor until it has run) delivered after a test gave up and its log is gone
// harms nothing.
struct LevelLog {
    struct State {
        std::vector<MicrophoneLevelSample> samples;
        bool allOnMainThread = true;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    // Members are initialised in the order they are declared, so state has to stay above the
    // references that bind to it.
    std::vector<MicrophoneLevelSample>& samples = state->samples;
    bool& allOnMainThread = state->allOnMainThread;
    MicrophoneLevelMonitor::LevelCallback callback() {
        return [s = state](const MicrophoneLevelSample& sample) {
            // Once false this stays false, so one report on another thread is still seen at the
            // end of a test.
            s->allOnMainThread = s->allOnMainThread && QThread::currentThread() == qApp->thread();
            s->samples.push_back(sample);
        };
    }
};

}  // namespace

TEST(MicrophoneLevelMonitorPeak, Int16MostNegativeIsFullScale) {
    std::vector<int16_t> v{0, 100, -32768, 5};
    auto p = MicrophoneLevelMonitor::peakLevel(viewOf(v, AudioBufferView::SampleKind::signedInteger, 16));
    ASSERT_TRUE(p);
    // The magnitude 32768 does not fit in an int16_t, and over the divisor 32767 used below it
    // would be about 1.00003, so exactly 1.0 is the limited value.
    EXPECT_DOUBLE_EQ(p->linear, 1.0);
    EXPECT_NEAR(p->dbfs, 0.0, 1e-12);
}

TEST(MicrophoneLevelMonitorPeak, Int16AndInt32Scale) {
    std::vector<int16_t> a{0, -16384, 100};
    auto pa = MicrophoneLevelMonitor::peakLevel(viewOf(a, AudioBufferView::SampleKind::signedInteger, 16));
    ASSERT_TRUE(pa);
    // 16384 / 32767 is about 0.500015; the tight tolerance tells it from 16384 / 32768, which is
    // 0.5.
    EXPECT_NEAR(pa->linear, 16384.0 / 32767.0, 1e-12);
    // The magnitude of this minimum does not fit in 32 bits, so it cannot be taken in the sample's
    // own type.
    std::vector<int32_t> b{std::numeric_limits<int32_t>::min(), 0};
    auto pb = MicrophoneLevelMonitor::peakLevel(viewOf(b, AudioBufferView::SampleKind::signedInteger, 32));
    ASSERT_TRUE(pb);
    EXPECT_DOUBLE_EQ(pb->linear, 1.0);
}

TEST(MicrophoneLevelMonitorPeak, FloatHalfIsAboutMinus6) {
    std::vector<float> v{0.1f, -0.5f, 0.25f};
    auto p = MicrophoneLevelMonitor::peakLevel(floats(v));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->linear, 0.5);
    // 20 * log10(0.5) is about -6.0206. The peak comes from the negative sample, so magnitudes are
    // compared.
    EXPECT_NEAR(p->dbfs, -6.0206, 1e-3);
    std::vector<double> d{0.0, -0.5};
    auto pd = MicrophoneLevelMonitor::peakLevel(viewOf(d, AudioBufferView::SampleKind::float_, 64));
    ASSERT_TRUE(pd);
    EXPECT_DOUBLE_EQ(pd->linear, 0.5);
}

TEST(MicrophoneLevelMonitorPeak, AboveFullScaleClampsAndZerosGiveMinus180) {
    std::vector<float> loud{0.2f, 1.7f};
    EXPECT_DOUBLE_EQ(MicrophoneLevelMonitor::peakLevel(floats(loud))->linear, 1.0);
    std::vector<float> zeros(480, 0.0f);
    auto p = MicrophoneLevelMonitor::peakLevel(floats(zeros));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->linear, 0.0);
    // log10(0) would be minus infinity, so a measured zero gets a finite floor. It differs from
    // the -160 expected below when nothing was measured.
    EXPECT_NEAR(p->dbfs, -180.0, 1e-9);
}

TEST(MicrophoneLevelMonitorPeak, UnsupportedFormatsAndUnreadyBuffersGiveNothing) {
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(MicrophoneLevelMonitor::peakLevel(viewOf(bytes, AudioBufferView::SampleKind::signedInteger, 8)));
    // Three bytes make one whole 24-bit sample, so it is the format that is refused and not a
    // short buffer.
    EXPECT_FALSE(MicrophoneLevelMonitor::peakLevel(viewOf(bytes, AudioBufferView::SampleKind::signedInteger, 24)));
    std::vector<uint16_t> u{1, 2};
    EXPECT_FALSE(MicrophoneLevelMonitor::peakLevel(viewOf(u, AudioBufferView::SampleKind::unsignedInteger, 16)));
    EXPECT_FALSE(MicrophoneLevelMonitor::peakLevel(viewOf(u, AudioBufferView::SampleKind::float_, 16)));
    std::vector<float> v{0.5f};
    auto notReady = floats(v);
    // The same kind of buffer is measured in the tests above, so this flag alone accounts for the
    // missing result.
    notReady.dataReady = false;
    EXPECT_FALSE(MicrophoneLevelMonitor::peakLevel(notReady));
}

TEST(MicrophoneLevelMonitorPeak, ChunksAreMeasured) {
    capture::AudioChunk chunk;
    chunk.channels = 2;
    chunk.samples = {0.1f, -0.25f, 0.0f, 0.2f};
    // The peak is taken over both channels together: the largest magnitude of the four samples is
    // that of -0.25.
    EXPECT_DOUBLE_EQ(MicrophoneLevelMonitor::peakLevel(chunk)->linear, 0.25);
    chunk.samples.assign(4, 0.0f);
    chunk.startFill = true;  // a new stream's fill is not the microphone's silence
    EXPECT_FALSE(MicrophoneLevelMonitor::peakLevel(chunk));
}

TEST(MicrophoneLevelMonitorSmoothing, RisesAndFallsAndReportsAtMostFifteenTimesASecond) {
    auto monitor = MicrophoneLevelMonitor::create();
    double now = 1000.0;
    // The clock reads now by reference, so adding to it moves the monitor's time without any
    // sleeping.
    monitor->setClockForTesting([&now] { return now; });
    LevelLog log;
    monitor->start(std::nullopt, log.callback());  // no device: silence, no stream
    ASSERT_TRUE(test::pumpUntil([&] { return !log.samples.empty(); }));
    // The silence reported by start is dropped, so that the count below covers processed buffers
    // alone.
    log.samples.clear();

    std::vector<float> full(480, 1.0f), quiet(480, 0.0f);
    monitor->processSampleBuffer(floats(full));  // the first buffer is reported at once
    // A rise covers 35 % of the remaining distance: 0 + 0.35 * 1 = 0.35, then 0.35 + 0.35 * 0.65 =
    // 0.5775, then 0.5775 + 0.35 * 0.4225 = 0.725375.
    EXPECT_NEAR(monitor->smoothedLinear(), 0.35, 1e-12);
    now += 0.040;  // within 1/15 s: smoothing only
    monitor->processSampleBuffer(floats(full));
    EXPECT_NEAR(monitor->smoothedLinear(), 0.5775, 1e-12);
    now += 0.020;
    monitor->processSampleBuffer(floats(full));
    EXPECT_NEAR(monitor->smoothedLinear(), 0.725375, 1e-12);
    now += 0.005;  // 65 ms after the report: still within the interval
    monitor->processSampleBuffer(floats(quiet));
    // A fall to zero keeps 82 % of the level, so it is slower than a rise.
    EXPECT_NEAR(monitor->smoothedLinear(), 0.82 * 0.725375, 1e-12);

    // This waits in real time for reports already queued; the monitor's own clock stands still
    // meanwhile.
    test::pumpFor(100);
    ASSERT_EQ(log.samples.size(), 1u);  // the first buffer only
    EXPECT_NEAR(log.samples[0].linear, 0.35, 1e-12);
    // The decibels follow the smoothed 0.35, about -9.1; the raw peak of 1.0 would give 0.
    EXPECT_NEAR(log.samples[0].dbfs, 20 * std::log10(0.35), 1e-9);
    EXPECT_TRUE(log.allOnMainThread);

    // A buffer once the interval has passed is reported again, with the smoothed value.
    now += 0.002;
    // Now 67 ms have passed since the report, against an interval of about 66.7 ms.
    monitor->processSampleBuffer(floats(quiet));
    ASSERT_TRUE(test::pumpUntil([&] { return log.samples.size() == 2; }));
    // Two falls are in this value, so the buffer that was not reported still took part in the
    // smoothing.
    EXPECT_NEAR(log.samples[1].linear, 0.82 * 0.82 * 0.725375, 1e-12);
}

TEST(MicrophoneLevelMonitor, BlankDeviceReportsSilenceOnTheMainThread) {
    auto monitor = MicrophoneLevelMonitor::create();
    LevelLog log;
    // An id of nothing but white space counts as no device.
    monitor->start(std::string("   \n\t"), log.callback());
    ASSERT_TRUE(test::pumpUntil([&] { return !log.samples.empty(); }));
    EXPECT_EQ(log.samples[0].linear, 0.0);
    EXPECT_EQ(log.samples[0].dbfs, -160.0);
    EXPECT_FALSE(log.samples[0].measured) << "nothing was measured: no low input";
    EXPECT_TRUE(log.allOnMainThread);
    EXPECT_FALSE(monitor->currentDeviceIDForTesting());
}

TEST(MicrophoneLevelMonitor, UnknownDeviceReportsSilence) {
    REQUIRE_SOUND_SERVER();
    auto monitor = MicrophoneLevelMonitor::create();
    LevelLog log;
    monitor->start(std::string("no_such_microphone"), log.callback());
    ASSERT_TRUE(test::pumpUntil([&] { return !log.samples.empty(); }, 10000));
    EXPECT_EQ(log.samples[0].dbfs, -160.0);
    EXPECT_FALSE(log.samples[0].measured);
    EXPECT_FALSE(monitor->currentDeviceIDForTesting());
}

TEST(MicrophoneLevelMonitor, MetersTheVirtualMicrophone) {
    REQUIRE_SOUND_SERVER();
    auto monitor = MicrophoneLevelMonitor::create();
    LevelLog log;
    monitor->start(std::string(" pelorin_mic "), log.callback());

    // Without sound: near silence.
    ASSERT_TRUE(test::pumpUntil([&] { return log.samples.size() >= 5; }, 10000));
    // The id was given with spaces around it and is kept trimmed, which is why the second start
    // below counts as the same device.
    EXPECT_EQ(monitor->currentDeviceIDForTesting().value_or(""), "pelorin_mic");
    for (const auto& s : log.samples) {
        EXPECT_LT(s.dbfs, -60.0);
        EXPECT_TRUE(s.measured) << "a measured silence is low input";
    }
    EXPECT_TRUE(log.allOnMainThread);

    // The same id again builds nothing new; levels keep coming.
    monitor->start(std::string("pelorin_mic"), log.callback());
    EXPECT_EQ(monitor->currentDeviceIDForTesting().value_or(""), "pelorin_mic");

    // With a 1 kHz tone at half scale: a high level.
    log.samples.clear();
    {
        test::audio::TonePlayer tone("pelorin_mic_sink", 1000, 2.0, 0.5);
        ASSERT_TRUE(tone.started());
        EXPECT_TRUE(test::pumpUntil(
            [&] {
                // With peaks of 0.5 the smoothed level goes from 0 to 0.175, 0.289 and 0.363, so
                // it takes a few buffers to pass 0.3.
                for (const auto& s : log.samples)
                    if (s.linear > 0.3) return true;
                return false;
            },
            15000));
    }
    double loudest = -1000;
    for (const auto& s : log.samples) loudest = std::max(loudest, s.dbfs);
    // The tone's own peak is about -6 dB; the bound leaves room for a level that has not fully
    // risen.
    EXPECT_GT(loudest, -12.0);
    EXPECT_LT(loudest, 0.01);
    EXPECT_TRUE(log.allOnMainThread);

    // Levels keep coming while the monitor runs.
    log.samples.clear();
    EXPECT_TRUE(test::pumpUntil([&] { return log.samples.size() > 3; }, 10000));

    // Stop with silence: the last report is silence and nothing follows.
    monitor->stop(true);
    // The log still holds measured levels, and more may be queued when stop is called, so the wait
    // looks at the last sample and not the first.
    ASSERT_TRUE(test::pumpUntil([&] { return !log.samples.empty() && log.samples.back().dbfs == -160.0; }, 10000));
    EXPECT_FALSE(log.samples.back().measured);
    const size_t count = log.samples.size();
    test::pumpFor(300);
    EXPECT_EQ(log.samples.size(), count);
    EXPECT_FALSE(monitor->currentDeviceIDForTesting());
}

TEST(MicrophoneLevelMonitor, ReportsNothingOnceTheMonitorIsGone) {
    REQUIRE_SOUND_SERVER();
    LevelLog log;
    {
        auto monitor = MicrophoneLevelMonitor::create();
        monitor->start(std::string("pelorin_mic"), log.callback());
        // A first report shows that levels were arriving; without it the quiet afterwards would
        // prove nothing.
        ASSERT_TRUE(test::pumpUntil([&] { return !log.samples.empty(); }, 10000));
    }
    // The count is taken before the event loop runs again, so a report left in the queue would
    // show up as growth.
    const size_t count = log.samples.size();
    test::pumpFor(300);
    EXPECT_EQ(log.samples.size(), count);
}
