// The camera overlay in a real window recording through the facade: the overlay keeps its place
// in the picture when its window is rebuilt mid-recording.
#include "Runner/Capture/FacadeFixture.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Preferences/PreferenceKeys.h"

#include "Frameworks/Capture/VideoTestSupport.h"  // X headers last

using namespace pelorin;
using namespace pelorin::test;
namespace keys = prefkeys;

TEST_F(FacadeTest, TheCameraOverlayStaysInAWindowRecordingWhenItsWindowIsRebuilt) {
    capture::CaptureBackendSelection::setForcedBackend(capture::CaptureBackendKind::full);
    if (!CaptureBackendFactory::fullBackendAvailable() || !capture::CaptureBackendSelection::fullCaptureSupported())
        GTEST_SKIP() << "no compositing on this X server";
    constexpr uint32_t kBlue = 0x0000ff, kRed = 0xff0000;
    cameras->cameras = {{"cam-1", "First Camera", "/dev/video-test-1"}, {"cam-2", "Second Camera", "/dev/video-test-2"}};
    cameras->picture = capture::CameraFrame::filled(64, 48, 0, 0, 255);  // red
    auto conn = gfx::XConnection::open();
    ASSERT_TRUE(conn);

    struct Case {
        const char* why;
        std::function<void()> rebuild;
    };
    const Case cases[] = {
        {"another camera", [&] { facade->setVideoSource(std::string("cam-2"), nullptr); }},
        {"the colour key turned on", [&] { facade->setChromaKeyEnabled(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        facade->setVideoSource(std::string("cam-1"), nullptr);
        facade->setChromaKeyEnabled(false);
        ud->setBool(keys::kOverlayEnabled, true);  // linked: shown while recording
        // The recorded window covers the display, so the overlay lies inside it.
        ColourWindow target(0, 0, 1920, 1080, kBlue, {});
        ASSERT_TRUE(target.ok());
        Answer mode(events, "mode"), window(events, "window");
        facade->setDisplayTargetMode(2, mode.reply);
        facade->setAppWindowTarget(double(target.id()), window.reply);

        auto started = start({{"sessionId", "overlay"}, {"frameRate", 30}});
        ASSERT_TRUE(pumpUntil([&] { return started->answered(); }, 20000));
        ASSERT_FALSE(started->error) << started->code();
        const auto before = facade->camera().windowNumber();
        ASSERT_TRUE(before);
        pumpFor(600);
        c.rebuild();
        const auto after = facade->camera().windowNumber();
        ASSERT_TRUE(after);
        ASSERT_NE(*after, *before) << "the overlay has a new X window";
        // A loaded machine maps the new window late: record on for a while once it is on screen.
        ASSERT_TRUE(pumpUntil([&] {
            auto w = gfx::windowByID(*conn.value(), *after);
            return w && w.value().onScreen;
        }, 10000)) << "the new overlay window is not on screen";
        pumpFor(1500);
        auto bounds = gfx::windowByID(*conn.value(), *after);
        ASSERT_TRUE(bounds);
        auto stopped = stop();
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered(); }, 30000));
        ASSERT_FALSE(stopped->error) << stopped->code();

        auto movie = decodeMovie(stopped->text(), {0}, true, false);
        ASSERT_FALSE(movie.keptFrames.empty());
        const auto& last = movie.keptFrames.back();
        const int cx = int(bounds.value().bounds.x + bounds.value().bounds.width / 2);
        const int cy = int(bounds.value().bounds.y + bounds.value().bounds.height / 2);
        EXPECT_TRUE(near(last.at(cx, cy), kRed, 40)) << "the new overlay window is in the picture: " << std::hex << last.at(cx, cy);
        EXPECT_TRUE(near(last.at(20, 20), kBlue)) << std::hex << last.at(20, 20);
    }
    capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
}
