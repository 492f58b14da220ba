// Device models read from the native list maps.
#include "App/core/models/device_models.h"
#include "tests/App/NativeStub.h"

#include <gtest/gtest.h>

using namespace pelorin::app;
using namespace pelorin::test;

// A row without a label expects fromMap to give nothing; the others compare label(). The id may
// arrive as a whole or a real number, but it must be there. Bounds holding only x still decode,
// while an x that is text rejects the whole window, not just its bounds.
TEST(DeviceModels, WindowsFromMaps) {
    struct Case {
        const char* why;
        EncodableValue map;
        std::optional<QString> label;  // none: rejected
    };
    const Case cases[] = {
        {"title trimmed", emap({{"windowId", 3}, {"appName", "Term"}, {"title", "  ~/src  "}}), "Term — ~/src"},
        {"blank title", emap({{"windowId", 3}, {"appName", "Term"}, {"title", "   "}}), "Term"},
        {"blank app name", emap({{"windowId", 3}, {"appName", "  "}}), "App"},
        {"real-valued id", emap({{"windowId", 3.0}, {"appName", "A"}}), "A"},
        {"missing id", emap({{"appName", "A"}}), std::nullopt},
        {"bounds with a text", emap({{"windowId", 3}, {"bounds", emap({{"x", "left"}})}}), std::nullopt},
        {"bounds partly absent", emap({{"windowId", 3}, {"bounds", emap({{"x", 1}})}}), "App"},
        {"not a map", EncodableValue("w"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto w = AppWindowInfo::fromMap(c.map);
        // Ends the test on a mismatch, so past this point a decoded window means the row has a
        // label to dereference.
        ASSERT_EQ(w.has_value(), c.label.has_value());
        if (w) {
            EXPECT_EQ(w->label(), *c.label);
        }
    }
}

TEST(DeviceModels, DisplaysNeedEveryFieldAndSourcesHaveDefaults) {
    EXPECT_TRUE(DisplayInfo::fromMap(emap(
        {{"id", 2}, {"name", "B"}, {"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}, {"scale", 2.0}})));
    // Without x and y the display is rejected; neither falls back to 0.
    EXPECT_FALSE(DisplayInfo::fromMap(emap({{"id", 2}, {"name", "B"}, {"width", 800}, {"height", 600}, {"scale", 2.0}})));
    // An id sent as the text "2" is not converted to a number.
    EXPECT_FALSE(DisplayInfo::fromMap(
        emap({{"id", "2"}, {"name", "B"}, {"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}, {"scale", 2.0}})));
    // The results are dereferenced unchecked, so an empty map has to decode here.
    EXPECT_EQ(CamSource::fromMap(emap({}))->name, "Camera");
    EXPECT_EQ(AudioSource::fromMap(emap({}))->name, "Unknown");
    EXPECT_EQ(AudioSource::fromMap(emap({}))->id, "");
}
