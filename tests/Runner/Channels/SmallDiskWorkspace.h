#pragma once
// A workspace whose data and cache folders (Recordings and Temp) are on a small disk of their
// own, which a test can fill. Skipped without a display, a sound server or the disk.
#include "Runner/Services/WorkspaceFixture.h"
#include "support/SmallDisk.h"

#include <memory>

namespace pelorin::test {

class SmallDiskWorkspaceTest : public WorkspaceTest {
public:
    void SetUp() override {
        WorkspaceTest::SetUp();
        REQUIRE_DISPLAY();
        REQUIRE_SOUND_SERVER();
        disk = std::make_unique<SmallDisk>(root + "/disk", 15);
        if (!disk->mounted()) GTEST_SKIP() << disk->why();
        setenv("XDG_DATA_HOME", (disk->folder() + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (disk->folder() + "/cache").c_str(), 1);
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        disk.reset();
    }

    std::unique_ptr<SmallDisk> disk;
};

}  // namespace pelorin::test
