// The device controller over the real channels: start-up loading, selection rules, the
// microphone level and refused choices.
#include "App/core/devices/device_controller.h"
#include "tests/App/NativeStub.h"
#include "tests/App/app/home/NativeEventStream.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;
using pelorin::engine::EncodableList;

namespace {

// Position, size and scale are the same for every display, so tests tell them apart by id and
// name. The fields cannot simply be dropped: a display without them makes its list fail, as the
// last test shows.
EncodableValue display(int id, const char* name) {
    return emap({{"id", id}, {"name", name}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"scale", 1.0}});
}
EncodableValue source(const char* id, const char* name) { return emap({{"id", id}, {"name", name}}); }
// A window carries its id under windowId, unlike displays and sources, which use id.
EncodableValue window(int id, const char* app, const char* title) {
    return emap({{"windowId", id}, {"appName", app}, {"title", title}});
}

// The order of the members matters. The event stream and the bridge use the stub's messengers, and
// the controller uses the bridge and the opener, so the controller is declared last and destroyed
// first.
struct Devices {
    NativeStub native;
    NativeEventStream events{kScreenRecorderEventsName, &native.pair.host()};
    NativeBridge bridge{native.uiMessenger()};
    // Each fixture gets a store of its own, so selections saved by one case are not restored in
    // the next.
    StoreOpener opener = storeOpener(freshStorePath(uniqueStoreName("devices")));
    std::unique_ptr<DeviceController> dc;

    // Default answers for a start in which every list loads. A test that needs others replaces
    // them before start().
    Devices() {
        native.answers["getDisplays"] = Answer::of(EncodableList{display(1, "Left"), display(2, "Right")});
        native.answers["getVideoSources"] = Answer::of(EncodableList{source("camA", "Cam A"), source("camB", "Cam B")});
        native.answers["getAudioSources"] = Answer::of(EncodableList{source("micA", "Mic A"), source("micB", "Mic B")});
        native.answers["getAppWindows"] = Answer::of(EncodableList{window(7, "Editor", "notes.txt")});
    }
    // Uses the same opener as the controller, so a test can put values in before start() and
    // afterwards read what the controller has saved.
    std::shared_ptr<PreferenceStore> store() {
        auto t = opener();
        // An expectation, because the ASSERT macros return without a value and so cannot be used
        // in a function that returns one.
        EXPECT_TRUE(await(t));
        return t.result();
    }
    // Stored values and replaced answers must be in place before this call, since the controller
    // loads as soon as it is built. The extra pause lets calls that follow the load reach the
    // stub.
    void start() {
        dc = std::make_unique<DeviceController>(bridge, opener);
        waitComes([&] { return dc->hydrated(); }, "the device controller's load");
        pumpFor(30);
    }
    // Looks at the latest call of the method. The two marker strings keep "not called" and "key
    // absent" apart from a key sent with null, which is how the tests recognise that nothing is
    // selected.
    EncodableValue lastArg(const std::string& method, const char* key) {
        auto calls = native.callsOf(method);
        if (calls.empty()) return EncodableValue("<not called>");
        const EncodableValue* v = calls.back().arguments.find(key);
        return v ? *v : EncodableValue("<absent>");
    }
};

// Without stored values the microphone stays at none, while the first camera and the first display
// are chosen, sent to the native side and saved. The microphone's none is sent but not saved.
TEST(DeviceController, FirstStartWithAnEmptyStore) {
    Devices d;
    d.start();
    EXPECT_EQ(d.lastArg("setAppWindowTarget", "windowId"), EncodableValue());
    EXPECT_EQ(d.dc->selectedAudioSourceId(), "__none__");
    // No microphone is "__none__" inside the controller but null on the channel.
    EXPECT_EQ(d.lastArg("setAudioSource", "id"), EncodableValue());
    EXPECT_EQ(d.dc->selectedCamId(), "camA");
    EXPECT_EQ(d.lastArg("setVideoSource", "id"), EncodableValue("camA"));
    EXPECT_EQ(d.dc->selectedDisplayId(), 1);
    EXPECT_EQ(d.lastArg("setDisplay", "id"), EncodableValue(1)) << "the native side is told the settled display";
    EXPECT_FALSE(d.dc->selectedAppWindowId());
    EXPECT_FALSE(d.dc->errorMessage());
    EXPECT_FALSE(d.dc->loadingAudio() || d.dc->loadingCams() || d.dc->loadingWindows());
    auto store = d.store();
    EXPECT_EQ(store->getString("videoDeviceId"), "camA");
    EXPECT_EQ(store->getInt("selectedDisplayId"), 1);
    EXPECT_FALSE(store->contains("audioDeviceId"));
}

// A stored selection is kept only if its device is still listed. Otherwise the microphone goes to
// none, the camera and the display go to the first in their list, and the window is left
// unselected.
TEST(DeviceController, StoredSelectionsAreRestoredWhenStillListed) {
    struct Case {
        const char* why;
        const char* mic;
        const char* cam;
        int display;
        int window;
        std::string wantMic;
        std::string wantCam;
        int64_t wantDisplay;
        std::optional<int64_t> wantWindow;
    };
    const Case cases[] = {
        {"all still listed", "micB", "camB", 2, 7, "micB", "camB", 2, 7},
        {"microphone gone", "micGone", "camB", 2, 7, "__none__", "camB", 2, 7},
        {"camera off chosen in the bar", "micA", "none", 1, 7, "micA", "camA", 1, 7},
        {"display gone, window id below one", "micA", "camA", 9, 0, "micA", "camA", 1, std::nullopt},
        {"window closed since", "micA", "camA", 1, 8, "micA", "camA", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new fixture for each row, as the stored values are read when the controller starts.
        Devices d;
        auto store = d.store();
        ASSERT_TRUE(await(store->setString("audioDeviceId", c.mic)));
        ASSERT_TRUE(await(store->setString("videoDeviceId", c.cam)));
        ASSERT_TRUE(await(store->setInt("selectedDisplayId", c.display)));
        ASSERT_TRUE(await(store->setInt("selectedAppWindowId", c.window)));
        d.start();
        EXPECT_EQ(d.dc->selectedAudioSourceId(), c.wantMic);
        EXPECT_EQ(d.dc->selectedCamId(), c.wantCam);
        EXPECT_EQ(d.dc->selectedDisplayId(), c.wantDisplay);
        EXPECT_EQ(d.dc->selectedAppWindowId(), c.wantWindow);
        // The camera fallback is written back: a stored "none" has become "camA" after the start.
        EXPECT_EQ(store->getString("videoDeviceId"), c.wantCam);
        // A window that cannot be restored, like 8 or 0 here, is not selected, yet its id is left
        // in the store.
        EXPECT_EQ(store->getInt("selectedAppWindowId"), c.window) << "the stored window stays";
    }
}

TEST(DeviceController, MicrophoneLevelFollowsThresholds) {
    Devices d;
    // A microphone has to be selected first, because levels are ignored without one, as the end of
    // this test shows.
    ASSERT_TRUE(await(d.store()->setString("audioDeviceId", "micA")));
    d.start();
    // Attached after the start, so the notifications of the load are not counted.
    QSignalSpy spy(d.dc.get(), &ChangeNotifier::changed);
    struct Case {
        const char* why;
        EncodableValue event;
        bool notifies;
        double linear;
        bool low;
    };
    // The rows run on one controller, so whether a row notifies depends on the values left by the
    // row before. From 0.5 to 0.505 and from -50.0 to -50.3 is stored in silence. Without an isLow
    // key the loudness decides: -50 is low, while -130 and -20 are not. A given isLow wins, so -10
    // counts as low, and a linear value of 3.0 is cut to 1.0.
    const Case cases[] = {
        {"first level", emap({{"type", "microphoneLevel"}, {"linear", 0.5}, {"dbfs", -50.0}}), true, 0.5, true},
        {"tiny change is silent", emap({{"type", "microphoneLevel"}, {"linear", 0.505}, {"dbfs", -50.3}}), false, 0.505,
         true},
        {"very quiet is not low", emap({{"type", "microphoneLevel"}, {"linear", 0.505}, {"dbfs", -130.0}}), true, 0.505,
         false},
        {"loud is not low", emap({{"type", "microphoneLevel"}, {"linear", 0.9}, {"dbfs", -20.0}}), true, 0.9, false},
        {"linear clamped, isLow given", emap({{"type", "microphoneLevel"}, {"linear", 3.0}, {"dbfs", -10.0}, {"isLow", true}}),
         true, 1.0, true},
        {"measured silence flagged low is low", emap({{"type", "microphoneLevel"}, {"linear", 0.0}, {"dbfs", -180.0},
                                                       {"isLow", true}}),
         true, 0.0, true},
        {"silence not flagged is not low", emap({{"type", "microphoneLevel"}, {"linear", 0.0}, {"dbfs", -160.0},
                                                 {"isLow", false}}),
         true, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int before = spy.count();
        d.events.send(c.event);
        pumpFor(40);
        // Asks only whether there was any notification, so several for one event are accepted.
        EXPECT_EQ(spy.count() > before, c.notifies);
        EXPECT_DOUBLE_EQ(d.dc->micLevelLinear(), c.linear);
        EXPECT_EQ(d.dc->micIsLow(), c.low);
    }
    {
        SCOPED_TRACE("no microphone: levels are ignored");
        // The task is left to run by itself, and the pause gives it time to finish before the next
        // level is sent.
        d.dc->setAudioSource(std::string("__none__")).detach();
        pumpFor(40);
        d.events.send(emap({{"type", "microphoneLevel"}, {"linear", 0.7}}));
        pumpFor(40);
        EXPECT_EQ(d.dc->micLevelLinear(), 0.0);
    }
}

TEST(DeviceController, ChoosingMicrophonesAndCameras) {
    Devices d;
    d.start();
    auto store = d.store();
    ASSERT_TRUE(await(d.dc->setAudioSource(std::string("micB"))));
    EXPECT_EQ(store->getString("audioDeviceId"), "micB");
    // The marker and the empty string both mean none: null goes out and the stored key is removed.
    // Each pass ends by choosing "micB" again, so the next one has a key to remove and the refusal
    // below has a previous choice to return to.
    for (const char* none : {"__none__", ""}) {
        SCOPED_TRACE(std::string("none as '") + none + "'");
        ASSERT_TRUE(await(d.dc->setAudioSource(std::string(none))));
        EXPECT_EQ(d.lastArg("setAudioSource", "id"), EncodableValue());
        EXPECT_FALSE(store->contains("audioDeviceId"));
        ASSERT_TRUE(await(d.dc->setAudioSource(std::string("micB"))));
    }
    {
        SCOPED_TRACE("a refused microphone puts back the previous one");
        // The task still finishes when the native side refuses. The refusal shows in the error
        // message, while the selection and the stored value are both "micB" again.
        d.native.answers["setAudioSource"] = Answer::fail("UNKNOWN_AUDIO_DEVICE");
        ASSERT_TRUE(await(d.dc->setAudioSource(std::string("micA"))));
        EXPECT_EQ(d.dc->selectedAudioSourceId(), "micB");
        EXPECT_EQ(d.dc->errorMessage(), "UNKNOWN_AUDIO_DEVICE");
        EXPECT_EQ(store->getString("audioDeviceId"), "micB");
    }
    {
        SCOPED_TRACE("a refused camera puts back the previous one");
        d.native.answers["setVideoSource"] = Answer::fail("CAMERA_PERMISSION_DENIED");
        ASSERT_TRUE(await(d.dc->setCamSource(std::string("camB"))));
        EXPECT_EQ(d.dc->selectedCamId(), "camA");
        // The camera's code replaces the microphone's, which had not been cleared: only the latest
        // error is kept.
        EXPECT_EQ(d.dc->errorMessage(), "CAMERA_PERMISSION_DENIED");
        d.dc->clearError();
        EXPECT_FALSE(d.dc->errorMessage());
    }
}

TEST(DeviceController, DeviceEventsReloadTheirList) {
    Devices d;
    d.start();
    // The event carries no list, so the controller has to ask again. The new answer must therefore
    // be in place before the event is sent.
    d.native.answers["getAudioSources"] = Answer::of(EncodableList{source("micC", "Mic C")});
    d.events.send(emap({{"type", "audioSourcesChanged"}}));
    d.events.send("not a map");
    // The start loaded two microphones, so a size of one proves that the list was fetched again.
    ASSERT_TRUE(pumpUntil([&] { return d.dc->audioSources().size() == 1; }));
    EXPECT_EQ(d.dc->audioSources().front().name, "Mic C");
}

TEST(DeviceController, MalformedListsFailTheStartUpButItStillEnds) {
    Devices d;
    // The display lacks its position, size and scale, and the window below lacks its id. Either
    // makes its list unusable.
    d.native.answers["getDisplays"] = Answer::of(EncodableList{emap({{"id", 1}, {"name", "No size"}})});
    d.native.answers["getAppWindows"] = Answer::of(EncodableList{emap({{"title", "no id"}})});
    // Returns only once the load has ended, so a failed list must not keep the controller from
    // becoming hydrated.
    d.start();
    EXPECT_TRUE(d.dc->hydrated());
    EXPECT_TRUE(d.dc->errorMessage());
    EXPECT_TRUE(d.dc->displays().empty());
    EXPECT_TRUE(d.dc->appWindows().empty());
    EXPECT_EQ(d.dc->selectedCamId(), "camA") << "the other lists still load";
}

}  // namespace
