// The cursor journal on a full disk: the failed writes are said once, not once a sample.
#include "Runner/Capture/Cursor/CursorJournal.h"

#include "Runner/Logging/NativeLogger.h"
#include "Runner/Platform/LogCapture.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::test;

TEST(CursorJournal, WritesThatFailAreLoggedOnce) {
    LogCapture logs;
    auto journal = CursorJournal::create("/dev/full", 0);  // every write fails as on a full disk
    ASSERT_TRUE(journal);
    journal->timeZero(1);
    for (int i = 0; i < 60; ++i) journal->frame(i, CursorFrame{0, 0.5, 0.5, 0});
    NativeLogger::info("Test", "journal written");
    ASSERT_TRUE(pumpUntil([&] { return !logs.find("Test", "journal written").empty(); }, 10000));
    EXPECT_EQ(logs.find("CursorRecorder", "Cannot write the cursor journal").size(), 1u);
}
