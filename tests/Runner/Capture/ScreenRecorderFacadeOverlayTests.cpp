// The camera overlay in a real window recording through the facade: the overlay keeps its place
// in the picture when its window is rebuilt mid-recording.
#include "Runner/Capture/FacadeFixture.h"

#include "Frameworks/Capture/CaptureBackendSelection.h"
#include "Frameworks/Graphics/Windows.h"
#include "Frameworks/Graphics/XConnection.h"
#include "Runner/Overlays/Camera/CameraOverlay.h"
#include "Runner/Preferences/PreferenceKeys.h"

#include "Frameworks/Media/VideoTrackEnd.h"
#include "Runner/Platform/LogCapture.h"

#include <chrono>
#include <filesystem>

#include "Frameworks/Capture/VideoTestSupport.h"  // X headers last

using namespace pelorin;
using namespace pelorin::test;
namespace keys = prefkeys;

namespace {

// Pixels of the screen as X shows them, read through a connection of its own.
class ScreenPixels {
public:
    ScreenPixels() : dpy_(XOpenDisplay(nullptr)) {}
    ~ScreenPixels() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    uint32_t pixel(int x, int y) const {
        if (!dpy_) return 0;
        XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        const uint32_t rgb = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return rgb;
    }

private:
    Display* dpy_;
};

// The recording's filter was replaced by one that draws the overlay window `id`.
bool overlayUpdatedTo(const LogCapture& logs, uint32_t id) {
    for (const auto& r : logs.find("SCKBackend", "Overlay updated mid-recording")) {
        const engine::EncodableValue record(r);
        const auto* context = record.find("context");
        const auto* window = context ? context->find("windowID") : nullptr;
        if (window && window->asInt() == int64_t(id)) return true;
    }
    return false;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The movie being recorded holds pictures past `seconds` of its time.
bool movieOnDiskEndsAfter(double seconds) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(AppPaths::tempDirectory(), ec)) {
        if (e.path().string().ends_with(".inprogress.mov")) {
            auto end = media::measureVideoTrackEnd(e.path().string());
            return end.ok() && end->end > seconds;
        }
    }
    return false;
}

}  // namespace

TEST_F(FacadeTest, TheCameraOverlayStaysInAWindowRecordingWhenItsWindowIsRebuilt) {
    capture::CaptureBackendSelection::setForcedBackend(capture::CaptureBackendKind::full);
    if (!CaptureBackendFactory::fullBackendAvailable() || !capture::CaptureBackendSelection::fullCaptureSupported())
        GTEST_SKIP() << "no compositing on this X server";
    constexpr uint32_t kBlue = 0x0000ff, kRed = 0xff0000;
    cameras->cameras = {{"cam-1", "First Camera", "/dev/video-test-1"}, {"cam-2", "Second Camera", "/dev/video-test-2"}};
    cameras->picture = capture::CameraFrame::filled(64, 48, 0, 0, 255);  // red
    auto conn = gfx::XConnection::open();
    ASSERT_TRUE(conn);
    const ScreenPixels screen;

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
        // Always on: a linked overlay leaves the picture when the stop begins, so the movie's
        // last pictures would lack it by design.
        ud->setBool(keys::kOverlayLinked, false);
        ud->setBool(keys::kOverlayEnabled, true);
        // The recorded window covers the display, so the overlay lies inside it.
        ColourWindow target(0, 0, 1920, 1080, kBlue, {});
        ASSERT_TRUE(target.ok());
        Answer mode(events, "mode"), window(events, "window");
        facade->setDisplayTargetMode(2, mode.reply);
        facade->setAppWindowTarget(double(target.id()), window.reply);

        LogCapture logs;
        const auto startedAt = std::chrono::steady_clock::now();  // no later than the movie's time 0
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
        // A loaded machine takes its time over each step: the recording takes in the new window,
        // the window shows the camera's picture, and a picture grabbed after that is in the movie.
        ASSERT_TRUE(pumpUntil([&] { return overlayUpdatedTo(logs, *after); }, 60000)) << "the recording takes in the new window";
        auto bounds = gfx::windowByID(*conn.value(), *after);
        ASSERT_TRUE(bounds);
        const int cx = int(bounds.value().bounds.x + bounds.value().bounds.width / 2);
        const int cy = int(bounds.value().bounds.y + bounds.value().bounds.height / 2);
        ASSERT_TRUE(pumpUntil([&] { return near(screen.pixel(cx, cy), kRed, 40); }, 60000))
            << "the new overlay window shows the camera's picture: " << std::hex << screen.pixel(cx, cy);
        const double shownAt = secondsSince(startedAt);
        ASSERT_TRUE(pumpUntil([&] { return movieOnDiskEndsAfter(shownAt); }, 60000)) << "pictures after it reach the movie";
        auto stopped = stop();
        ASSERT_TRUE(pumpUntil([&] { return stopped->answered(); }, 30000));
        ASSERT_FALSE(stopped->error) << stopped->code();

        auto movie = decodeMovie(stopped->text(), {0}, true, false);
        ASSERT_FALSE(movie.keptFrames.empty());
        const auto& last = movie.keptFrames.back();
        EXPECT_TRUE(near(last.at(cx, cy), kRed, 40)) << "the new overlay window is in the picture: " << std::hex << last.at(cx, cy);
        EXPECT_TRUE(near(last.at(20, 20), kBlue)) << std::hex << last.at(20, 20);
    }
    capture::CaptureBackendSelection::setForcedBackend(std::nullopt);
}
