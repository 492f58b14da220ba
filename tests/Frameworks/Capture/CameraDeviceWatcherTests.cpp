// Camera hot-plug over a temporary device folder: node changes that change no camera stay
// quiet, a camera that comes or goes gives one report with the new list.
#include "Frameworks/Capture/CameraDeviceWatcher.h"
#include "Frameworks/Capture/V4L2CameraSystem.h"
#include "support/EventLoop.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pelorin::capture {
namespace {

namespace fs = std::filesystem;

// Cameras as the test lists them, their nodes in a folder of its own.
class ListedCameras : public CameraSystem {
public:
    explicit ListedCameras(std::string folder) : folder_(std::move(folder)) {}
    std::vector<CameraDevice> list;
    std::vector<CameraDevice> devices() override { return list; }
    Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice&) override {
        return cameraError(CameraErrorCode::cannotOpen, "none");
    }
    std::string deviceFolder() const override { return folder_; }

private:
    std::string folder_;
};

fs::path freshFolder(const char* name) {
    auto folder = fs::path(test::tempFile("camera", name));
    fs::create_directories(folder);
    return folder;
}

TEST(CameraDeviceWatcher, ReportsOnceWhenACameraComesAndOnceWhenItGoes) {
    const auto folder = freshFolder("watched");
    auto cameras = std::make_shared<ListedCameras>(folder.string());
    std::vector<std::vector<CameraDevice>> reports;
    CameraDeviceWatcher watcher(cameras, [&](const auto& list) { reports.push_back(list); });

    std::ofstream(folder / "unrelated") << "x";  // a node change that changes no camera
    test::pumpFor(500);
    EXPECT_TRUE(reports.empty());

    cameras->list = {{"uvcvideo:usb-1", "Cam", (folder / "video0").string()}};
    std::ofstream(folder / "video0") << "x";  // one camera, two nodes: one report
    std::ofstream(folder / "video1") << "x";
    ASSERT_TRUE(test::pumpUntil([&] { return !reports.empty(); }, 3000));
    test::pumpFor(400);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].front().uniqueID, "uvcvideo:usb-1");

    cameras->list.clear();
    fs::remove(folder / "video0");
    ASSERT_TRUE(test::pumpUntil([&] { return reports.size() == 2; }, 3000));
    EXPECT_TRUE(reports[1].empty());
}

// With the shipped V4L2 system: a node named like a camera that is no capture device (as a
// camera's metadata node) changes no camera list and is not reported.
TEST(CameraDeviceWatcher, AVideoNodeThatIsNoCameraIsNotReported) {
    const auto folder = freshFolder("v4l2");
    auto cameras = std::make_shared<V4L2CameraSystem>(folder.string());
    int reports = 0;
    CameraDeviceWatcher watcher(cameras, [&](const auto&) { ++reports; });
    std::ofstream(folder / "video3") << "";
    test::pumpFor(600);
    fs::remove(folder / "video3");
    test::pumpFor(600);
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace pelorin::capture
