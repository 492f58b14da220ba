// The display list over a given screen list: order kept, screens without a number left out
// but counted for the names after them.
#include "Runner/Platform/DisplayList.h"
#include "Runner/Platform/DisplayService.h"

#include <gtest/gtest.h>

using namespace pelorin;

TEST(DisplayList, ScreensWithoutANumberStillCountForNames) {
    gfx::DisplayInfo a{11, "A", {0, 0, 1920, 1080}, true, 1.0, {11}};
    gfx::DisplayInfo noNumber{0, "B", {1920, 0, 1280, 1024}, false, 1.0, {}};
    gfx::DisplayInfo c{33, "C", {3200, 0, 800, 600}, false, 2.0, {33}};
    DisplayService service;
    auto list = displayList(service, {a, noNumber, c});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[0].find("name")->asString(), "Screen 1");
    EXPECT_EQ(*list[0].find("id")->asInt(), 11);
    EXPECT_EQ(*list[1].find("name")->asString(), "Screen 3");
    EXPECT_EQ(*list[1].find("id")->asInt(), 33);
    EXPECT_TRUE(displayList(service, {}).empty());
}
