// AudioDevices against the private sound server of the test command: microphones, defaults,
// system audio, hot-plug notifications and an absent server.
#include "Frameworks/Capture/AudioDevices.h"
#include "AudioTestSupport.h"
#include "support/EventLoop.h"

#include <QThread>

#include <algorithm>
#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::capture;
using namespace std::chrono_literals;

namespace {

// Checks AudioDevices by comparing its answers with the fixed devices the tests expect: a default
// source pelorin_mic and a default sink pelorin_null, whose monitor is the system audio source.
// The plain queries go through the shared instance. The hot-plug and absent-server tests build
// their own, so their observer and environment stay apart from it. Hot-plug is driven from outside
// by loading and unloading null sinks with pactl, then pumping the event loop until the observer
// has counted a call.
bool listed(const std::vector<AudioDevice>& mics, const std::string& id) {
    return std::any_of(mics.begin(), mics.end(), [&](const AudioDevice& d) { return d.uniqueID == id; });
}

}  // namespace

TEST(AudioDevices, ListsTheVirtualMicrophoneWithItsDescription) {
    REQUIRE_SOUND_SERVER();
    auto mics = AudioDevices::shared()->microphones();
    auto it = std::find_if(mics.begin(), mics.end(), [](const AudioDevice& d) { return d.uniqueID == "pelorin_mic"; });
    // Fatal on purpose, because the next line dereferences the iterator.
    ASSERT_NE(it, mics.end());
    EXPECT_EQ(it->localizedName, "Virtual_Microphone");
}

TEST(AudioDevices, LeavesMonitorSourcesOutOfTheMicrophones) {
    REQUIRE_SOUND_SERVER();
    auto mics = AudioDevices::shared()->microphones();
    for (const auto& d : mics) EXPECT_EQ(d.uniqueID.find(".monitor"), std::string::npos) << d.uniqueID;
    // Lookup by exact ID must apply the same filter as the list, so a monitor can't be reached by
    // naming it.
    EXPECT_FALSE(AudioDevices::shared()->microphone("pelorin_null.monitor"));
}

TEST(AudioDevices, DefaultMicrophoneAndSystemAudio) {
    REQUIRE_SOUND_SERVER();
    auto devices = AudioDevices::shared();
    auto def = devices->defaultMicrophone();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->uniqueID, "pelorin_mic");
    EXPECT_EQ(def->localizedName, "Virtual_Microphone");
    // A missing name becomes "" and fails the comparison, rather than dereferencing an empty
    // result.
    EXPECT_EQ(devices->systemAudioSourceName().value_or(""), "pelorin_null.monitor");
    auto snap = devices->snapshot();
    ASSERT_TRUE(snap) << snap.error().description;
    EXPECT_EQ(snap->defaultSourceName, "pelorin_mic");
    EXPECT_EQ(snap->defaultSinkName, "pelorin_null");
}

TEST(AudioDevices, LooksMicrophonesUpByUniqueID) {
    REQUIRE_SOUND_SERVER();
    auto devices = AudioDevices::shared();
    auto mic = devices->microphone("pelorin_mic");
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->localizedName, "Virtual_Microphone");
    EXPECT_FALSE(devices->microphone("no_such_microphone"));
    EXPECT_FALSE(devices->microphone(""));
}

TEST(AudioDevices, RefreshAsksTheServerAgain) {
    REQUIRE_SOUND_SERVER();
    auto snap = AudioDevices::shared()->refresh();
    ASSERT_TRUE(snap) << snap.error().description;
    EXPECT_TRUE(listed(snap->microphones, "pelorin_mic"));
}

TEST(AudioDevices, ReportsHotPlugOnTheMainThread) {
    REQUIRE_SOUND_SERVER();
    auto devices = std::make_shared<AudioDevices>();
    // Shows that the server answers before anything is observed, so a later timeout points at the
    // notifications.
    ASSERT_TRUE(devices->snapshot());

    int calls = 0;
    bool onMainThread = true;
    AudioDeviceChange seen;
    // The lambda writes to locals by reference. The token is declared after them and so is
    // destroyed first, even when an ASSERT returns early.
    auto token = devices->observe([&](const AudioDeviceChange& change) {
        ++calls;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        // Flags are OR-ed together because one module load may be reported over several callbacks.
        seen.sources |= change.sources;
        seen.sinks |= change.sinks;
        seen.server |= change.server;
    });

    bool ok = false;
    // pactl prints the new module's index, which is kept as the handle for unloading it.
    const std::string module =
        test::audio::pactl({"load-module", "module-null-sink", "sink_name=pelorin_hotplug_x"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(test::pumpUntil([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(seen.sinks);
    EXPECT_TRUE(seen.sources);  // the new sink's monitor
    // The snapshot is current when the callback runs; the new monitor is no microphone.
    EXPECT_FALSE(listed(devices->microphones(), "pelorin_hotplug_x.monitor"));

    const int before = calls;
    test::audio::pactl({"unload-module", QString::fromStdString(module)}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(test::pumpUntil([&] { return calls > before; }, 10000));
    EXPECT_TRUE(onMainThread);

    // Dropping the token unregisters.
    token.reset();
    // Silence can't be awaited, so the count is frozen here and must be unchanged after a fixed
    // 500 ms of pumping.
    const int afterDrop = calls;
    const std::string again =
        test::audio::pactl({"load-module", "module-null-sink", "sink_name=pelorin_hotplug_y"}, &ok);
    test::pumpFor(500);
    EXPECT_EQ(calls, afterDrop);
    test::audio::pactl({"unload-module", QString::fromStdString(again)});
}

TEST(AudioDevices, FailsFastWithoutAServer) {
    // Must precede the construction of the devices object, which is also destroyed before the old
    // value is restored.
    test::audio::ScopedEnv env("PULSE_SERVER", "unix:/nonexistent/pelorin/native");
    const auto t0 = std::chrono::steady_clock::now();
    AudioDevices devices;
    auto snap = devices.snapshot(5000ms);
    EXPECT_FALSE(snap);
    // The limit is below the 5000 ms passed to snapshot, so merely sitting out that timeout fails
    // the test.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4000ms);
    EXPECT_TRUE(devices.microphones(100ms).empty());
    EXPECT_FALSE(devices.defaultMicrophone(100ms));
    EXPECT_FALSE(devices.systemAudioSourceName(100ms));
    EXPECT_FALSE(devices.refresh(100ms));
}
