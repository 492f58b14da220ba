// The facade's camera hot-plug: a camera that comes or goes reaches onVideoDevicesChanged once,
// and the camera list it answers follows.
#include "Runner/Capture/FacadeFixture.h"

#include <filesystem>
#include <fstream>

using namespace pelorin;
using namespace pelorin::test;

TEST_F(FacadeTest, ACameraComingAndGoingCallsOnVideoDevicesChangedOnce) {
    // A facade whose cameras' nodes live in a folder of the test's own.
    facade.reset();
    const std::string nodes = root + "/dev";
    std::filesystem::create_directories(nodes);
    cameras->nodeFolder = nodes;
    facade = ScreenRecorderFacade::create(*ud, cameras);
    int videoChanges = 0;
    facade->onVideoDevicesChanged = [&] { ++videoChanges; };
    facade->onDevicesChanged = [this] { ++devicesChanged; };
    auto listed = [&] {
        Answer a(events, "videoSources");
        facade->getVideoSources(a.reply);
        return a.value && a.value->asList() ? a.value->asList()->size() : size_t(99);
    };

    cameras->cameras = {{"uvcvideo:usb-1", "Desk Cam", nodes + "/video0"}};
    std::ofstream(nodes + "/video0") << "";
    std::ofstream(nodes + "/video1") << "";
    ASSERT_TRUE(pumpUntil([&] { return videoChanges == 1; }, 3000));
    pumpFor(400);
    EXPECT_EQ(videoChanges, 1) << "one camera with two nodes is one change";
    EXPECT_EQ(listed(), 1u);

    cameras->cameras.clear();
    std::filesystem::remove(nodes + "/video0");
    ASSERT_TRUE(pumpUntil([&] { return videoChanges == 2; }, 3000));
    EXPECT_EQ(listed(), 0u);
    EXPECT_EQ(devicesChanged, 0) << "a camera is no audio device";
}
